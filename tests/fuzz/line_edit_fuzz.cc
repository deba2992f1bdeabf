// LineEdit over any key stream, in the message editor's mode (macro keys
// and word wrap, 75 characters, carry starting as "~7") and in the
// recipient prompt's (no macros, no wrap, 30 characters), several lines in
// a row handing the carry on as the message entry does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/line_edit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fuzz/fuzz_input.h"
#include "platform/screen_model.h"

namespace quipwall::fuzz {
namespace {

constexpr int kEnter = 13;
constexpr long kMaxWaits = 20000;
constexpr int kMaxLines = 8;

/// One of the two ways the door calls the editor.
struct EditorMode {
  std::int16_t mode_flags = 0;
  int max_len = 0;
  const char* first_carry = "";
};

constexpr EditorMode kMessageLine{mode_flag::kMacroKeys | mode_flag::kWordWrap, 75, "~7"};
constexpr EditorMode kRecipientName{0, 30, ""};

bool IsColorDigit(char c) {
  return (c >= '1' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// A byte a caller's key may leave in a line: 32..126 and the code page's
/// characters from 128 up, never ESC or any other control byte (a later
/// reader's terminal would get it raw), never the grave accent (DoorPrint
/// would take it for a macro).
bool IsStorableByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 128 || (byte >= 32 && byte <= 126 && c != '`');
}

/// Checks that `text` holds only storable bytes and, in the message mode,
/// "~" only as the start of a colour macro ("~1".."~F"); returns the
/// characters it shows, macros left out.
std::string VisibleText(const std::string& text, bool macro_keys, const char* what) {
  std::string visible;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Check(IsStorableByte(text[i]), what);
    if (text[i] != '~') {
      visible += text[i];
      continue;
    }
    Check(macro_keys && i + 1 < text.size() && IsColorDigit(text[i + 1]),
          "a \"~\" in an edited line always starts a colour macro");
    ++i;
  }
  return visible;
}

/// The keys of a case: bytes from the caller, or local keys where a NUL
/// and the byte after it make one extended key.
void QueueKeys(testing::FakePlatform& fakes, const std::string& keys, bool local) {
  if (!local) {
    fakes.serial.Type(keys);
    return;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0' && i + 1 < keys.size()) {
      fakes.console.PressExtended(static_cast<unsigned char>(keys[++i]));
    } else {
      fakes.console.keys.emplace_back(1, keys[i]);
    }
  }
}

void RunCase(FuzzInput& input) {
  const std::uint8_t modes = input.Byte();
  const EditorMode& mode = (modes & 1) != 0 ? kMessageLine : kRecipientName;
  const bool local = (modes & 2) != 0;
  const bool macro_keys = (mode.mode_flags & mode_flag::kMacroKeys) != 0;
  const std::uint8_t shape = input.Byte();
  const int lines = 1 + shape % kMaxLines;
  const int min_len = (shape / kMaxLines) % 4 == 3 ? (shape >> 5) : 0;
  const std::uint16_t drop = input.Word();
  const std::string keys = input.Rest();

  testing::NoFiles files;
  testing::FakePlatform fakes(files);
  fakes.key_wait.max_waits = kMaxWaits;
  DoorKit kit(fakes.platform());
  DoorInit(kit);
  DoorState& state = kit.state;
  state.LastMinute = ClockMinutes(kit);
  state.ModeFlags = mode.mode_flags;
  state.AnsiMode = (modes >> 2) & 1;
  state.ColorMode = state.AnsiMode;
  state.LocalDisplay = (modes >> 3) & 1;
  state.IdleMinutes = static_cast<std::int16_t>(((modes >> 4) & 7) - 1);
  if (!local) {
    state.PortNumber = 1;
    std::int16_t irq = 0;
    fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    kit.port_opened = true;
    fakes.serial.drop_carrier_after_sends = (drop & 0x8000) != 0 ? -1 : drop;
  }
  QueueKeys(fakes, keys, local);
  fakes.console.input_ended = true;

  std::string carry = mode.first_carry;
  for (int number = 0; number < lines && state.ExitFlags == 0; ++number) {
    fakes.console.Clear();
    const std::string carry_before = carry;
    const std::size_t sent_before = fakes.serial.sent.size();
    std::string line = "left from the line before";
    try {
      LineEdit(kit, line, kEnter, mode.max_len, min_len, carry);
    } catch (const ProgramEnd&) {
      return;  // a local caller's keyboard ran out: a clean end
    } catch (const testing::FakeKeyWait::TooManyWaits&) {
      Check(false, "LineEdit keeps waiting after its idle time-out");
    }

    const std::string visible = VisibleText(line, macro_keys, "a line holds only typed bytes");
    Check(static_cast<int>(visible.size()) <= mode.max_len,
          "a line never shows more than max_len characters");
    if (macro_keys) {
      const std::string carried =
          VisibleText(carry, macro_keys, "the carry holds only typed bytes");
      Check(static_cast<int>(carried.size()) <= mode.max_len, "the carry fits on the next line");
    } else {
      Check(carry == carry_before, "without word wrap the carry is left unchanged");
    }
    Check((state.ExitFlags & ~15) == 0, "ExitFlags holds only its four bits");

    const ScreenModel& screen = fakes.console.Screen();
    Check(screen.CursorRow() >= 1 && screen.CursorRow() <= ScreenModel::kRows &&
              screen.CursorColumn() >= 1 && screen.CursorColumn() <= ScreenModel::kColumns,
          "the local cursor stays on the screen");
    // A lost carrier stops the echo while the line still takes the key.
    if (state.LocalDisplay != 0 && (state.ExitFlags & exit_flag::kCarrierLost) == 0) {
      const std::string row = screen.RowText(1);
      Check(row.compare(0, visible.size(), visible) == 0,
            "the local screen shows the line as it is stored");
      Check(row.find_first_not_of(' ', visible.size()) == std::string::npos,
            "nothing is left on the screen after the line");
      Check(screen.CursorColumn() == static_cast<int>(visible.size()) + 1,
            "the local cursor stands right after the line");
    }
    // A plain caller's terminal, which only knows BS, CR, LF and BEL, shows
    // the same line from the echo it was sent.
    if (!local && state.AnsiMode == 0 && (state.ExitFlags & exit_flag::kCarrierLost) == 0) {
      ScreenModel terminal;
      terminal.Write(std::string_view(fakes.serial.sent).substr(sent_before));
      const std::string row = terminal.RowText(1);
      Check(row.compare(0, visible.size(), visible) == 0 &&
                row.find_first_not_of(' ', visible.size()) == std::string::npos &&
                terminal.CursorRow() == 1,
            "the caller's screen shows the line as it is stored");
    }
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
