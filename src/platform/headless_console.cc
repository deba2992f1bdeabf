/*
 * Backs the console interface with a screen model alone. Output calls change the model, while
 * input reports its end at once, so a loop that checks InputEnded after an empty key stops.
 */
#include "platform/headless_console.h"

namespace quipwall {

void HeadlessConsole::Clear() { screen_.Clear(); }

void HeadlessConsole::SetColors(int fore, int back) { screen_.SetColors(fore, back); }

void HeadlessConsole::SetCursor(int row, int column) { screen_.SetCursor(row, column); }

void HeadlessConsole::ShowCursor() {}

void HeadlessConsole::Print(std::string_view text) { screen_.Write(text); }

void HeadlessConsole::Beep() {}

std::string HeadlessConsole::ReadKey() { return {}; }

bool HeadlessConsole::InputEnded() const { return true; }

int HeadlessConsole::InputDescriptor() const { return -1; }

void HeadlessConsole::Flush() {}

}  // namespace quipwall
