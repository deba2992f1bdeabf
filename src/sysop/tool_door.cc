#include "sysop/tool_door.h"

#include <cstdint>
#include <utility>

#include "door/door_files.h"
#include "door/records.h"
#include "doorkit/ansi_codes.h"
#include "doorkit/door_init.h"
#include "platform/cp437.h"
#include "platform/result.h"

namespace quipwall {

namespace {

/// Bytes a terminal may get as they are: printable ASCII, the line ends
/// and the backspace the door's plain codes use.
bool PassesToTerminal(unsigned char byte) {
  return (byte >= 32 && byte < 127) || byte == '\r' || byte == '\n' || byte == '\b';
}

constexpr std::string_view kColorReset = "\x1b[0m";

/// Whether the file at `dos_path` holds a signed record of `size` bytes:
/// nullopt when it does, else what is wrong, for the sysop.
std::optional<std::string> RecordProblem(DosFiles& files, std::string_view dos_path,
                                         std::size_t size) {
  const Result<std::optional<std::string>> bytes = files.ReadFileUpTo(dos_path, size);
  if (!bytes.ok()) {
    const RunTimeFailure failure = bytes.failure();
    return std::string(dos_path) + " cannot be read: run-time error " +
           RunTimeErrorText(failure.code) + (failure.reason.empty() ? "" : ": " + failure.reason);
  }
  if (!bytes->has_value()) return std::string(dos_path) + " is missing";
  // Only a short file is refused here; a longer one passes if its first six bytes are the
  // signature.
  if ((*bytes)->size() < size || !SignatureMatches(std::string_view(**bytes).substr(0, 6))) {
    return std::string(dos_path) + " holds no set-up board";
  }
  return std::nullopt;
}

}  // namespace

void Showing::Text(std::string_view bytes) { bytes_ += ForStandardOutput(bytes, terminal_); }

void Showing::Colors(int fore, int back) {
  if (!terminal_) return;
  bytes_ += AnsiColorSequence(fore, back);
  colored_ = true;
}

// The flag is cleared with the bytes, so a later showing without colours gets no stray reset.
std::string Showing::Take() {
  if (colored_) bytes_ += kColorReset;
  colored_ = false;
  return std::exchange(bytes_, {});
}

// On a terminal an escape byte (27) in a post comes out as a glyph. Colors adds its sequences to
// the bytes directly, not through here, or they would be turned into glyphs as well.
std::string ForStandardOutput(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (PassesToTerminal(byte)) {
      shown.push_back(c);
    } else {
      AppendUtf8(Cp437Glyph(byte), shown);
    }
  }
  return shown;
}

void ToolDoor::ColorConsole::SetColors(int fore, int back) {
  HeadlessConsole::SetColors(fore, back);
  showing_.Colors(fore, back);
}

// The console and the line keep references to showing_, and the trap writes stopped_by_, so the
// order of the members in the class matters: what is referred to is declared first and destroyed
// last.
ToolDoor::ToolDoor(DosFiles& files, Clock& clock, bool terminal, std::size_t history_limit,
                   ToolAccess access, Console* screen)
    : showing_(terminal),
      console_(showing_),
      line_(showing_),
      looking_files_(files),
      door_(Platform{screen != nullptr ? *screen : console_, line_,
                     access == ToolAccess::kLook ? looking_files_ : files, clock, key_wait_}),
      trap_(door_.traps, [this](const RunTimeFailure& failure) -> TrapAction {
        // Noted before the program end, because Run passes on an end that has no failure noted.
        stopped_by_ = failure;
        EndProgram(door_.kit);
      }) {
  door_.history_limit = history_limit;
  DoorInit(door_.kit);
}

void ToolDoor::LogChange(const std::optional<std::string>& log_setting, long process_id,
                         std::string_view event) {
  door_.log.Configure(log_setting, process_id);
  door_.log.Write(event);
}

Result<std::optional<std::string>> ToolDoor::LoadBoard() {
  DosFiles& files = door_.kit.platform.files;
  if (std::optional<std::string> post = RecordProblem(files, kPostFileName, PostRecord::kSize)) {
    return post;
  }
  if (std::optional<std::string> setup = LoadSetUp()) return setup;
  return Run([this]() -> std::optional<std::string> {
    LoadedRecords loaded = LoadRecords(door_);
    // Both files passed their checks a moment ago, so a set-up missing now means they changed in
    // between.
    if (!loaded.set_up) return std::string("the records changed while they were read");
    post_ = std::move(loaded.post);
    return std::nullopt;
  });
}

std::optional<std::string> ToolDoor::LoadSetUp() {
  return RecordProblem(door_.kit.platform.files, kConfigFileName, ConfigRecord::kSize);
}

// The settings follow DoorInit so that they have the last word over the state it sets up.
void ToolDoor::PrepareShowing() {
  DoorState& state = door_.kit.state;
  DoorInit(door_.kit);
  state.AnsiMode = false;
  state.ColorMode = showing_.terminal();
  // The colours reach the showing through the local side; a plain caller's
  // line gets none.
  state.LocalDisplay = showing_.terminal();
  state.LocalSound = false;
  state.PortNumber = 0;
  door_.kit.nobody_to_wait_for = true;
}

}  // namespace quipwall
