// DoorPrint over any text, for any caller, on a line that may drop at any
// moment; the keys its pause and selection macros wait for come from the
// input too. The text is the door's own or a caller's (DoorPrintCallersText).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fuzz/fuzz_input.h"
#include "platform/screen_model.h"

namespace quipwall::fuzz {
namespace {

// A generous bound: with no key at all every pause ends at the idle time-out,
// a few hundred waits of one fake second each.
constexpr long kMaxWaits = 5000;

/// The caller and line a case runs with, from the input's first bytes.
struct Caller {
  bool remote = false;
  bool carrier_down_at_start = false;
  bool keys_typed_locally = false;
  bool callers_text = false;
  std::int16_t ansi_mode = 0;
  std::int16_t color_mode = 0;
  std::int16_t local_display = 0;
  std::int16_t local_sound = 0;
  std::int16_t direction = 0;
  std::int16_t fore_color = 0;
  std::int16_t back_color = 0;
  /// The carrier drops once this many texts were sent; -1 never.
  long drop_after_sends = -1;
  std::int16_t line_ends = 0;
};

Caller ReadCaller(FuzzInput& input) {
  const std::uint8_t modes = input.Byte();
  Caller caller;
  caller.ansi_mode = modes & 1;
  caller.color_mode = (modes >> 1) & 1;
  caller.local_display = (modes >> 2) & 1;
  caller.local_sound = (modes >> 3) & 1;
  caller.remote = ((modes >> 4) & 1) != 0;
  caller.carrier_down_at_start = ((modes >> 5) & 1) != 0;
  caller.keys_typed_locally = ((modes >> 6) & 1) != 0;
  caller.callers_text = ((modes >> 7) & 1) != 0;
  const std::uint8_t colors = input.Byte();
  caller.fore_color = static_cast<std::int16_t>(colors & 31);
  caller.back_color = static_cast<std::int16_t>((colors >> 5) & 7);
  const std::uint8_t shape = input.Byte();
  caller.direction = static_cast<std::int16_t>(shape % 9);
  caller.line_ends = static_cast<std::int16_t>((shape / 9) % 5);
  const std::uint16_t drop = input.Word();
  caller.drop_after_sends = (drop & 0x8000) != 0 ? -1 : drop;
  return caller;
}

/// True when `text` may hold a macro that treats the two sides differently
/// on purpose: the clear screen, the saved position, the selection prompt,
/// the erase, the writing direction and the cursor position.
bool MayTreatSidesApart(const std::string& text) {
  for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at + 1)) {
    if (at + 1 < text.size() &&
        std::string_view("ZsrG{#L").find(text[at + 1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

/// True when every byte of `sent` below 32 is one the colour macros make
/// for a plain caller (CR, LF, BS, BEL), and no byte is DEL; with `ansi`,
/// ESC too, but only as the start of a control sequence (ESC [).
bool OnlyTheMacrosControlBytes(std::string_view sent, bool ansi) {
  for (std::size_t at = 0; at < sent.size(); ++at) {
    const auto byte = static_cast<unsigned char>(sent[at]);
    if (byte == 0x1b && ansi && at + 1 < sent.size() && sent[at + 1] == '[') continue;
    if (byte == 127) return false;
    if (byte < 32 && std::string_view("\r\n\b\a").find(sent[at]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

/// The characters of every row of `screen`.
std::string ScreenText(const ScreenModel& screen) {
  std::string text;
  for (int row = 1; row <= ScreenModel::kRows; ++row) text += screen.RowText(row);
  return text;
}

void RunCase(FuzzInput& input) {
  const Caller caller = ReadCaller(input);
  const std::string keys = input.ShortText();
  const std::string text = input.Rest();

  testing::NoFiles files;
  testing::FakePlatform fakes(files);
  fakes.key_wait.max_waits = kMaxWaits;
  DoorKit kit(fakes.platform());
  DoorInit(kit);
  DoorState& state = kit.state;
  state.LastMinute = ClockMinutes(kit);
  state.AnsiMode = caller.ansi_mode;
  state.ColorMode = caller.color_mode;
  state.LocalDisplay = caller.local_display;
  state.LocalSound = caller.local_sound;
  state.Direction = caller.direction;
  state.ForeColor = caller.fore_color;
  state.BackColor = caller.back_color;
  if (caller.remote) {
    state.PortNumber = 1;
    std::int16_t irq = 0;
    fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    kit.port_opened = true;
    fakes.serial.carrier = !caller.carrier_down_at_start;
    fakes.serial.drop_carrier_after_sends = caller.drop_after_sends;
  }
  if (caller.keys_typed_locally || !caller.remote) {
    fakes.console.Type(keys);
  } else {
    fakes.serial.Type(keys);
  }
  fakes.console.input_ended = true;

  bool ended = false;
  try {
    if (caller.callers_text) {
      DoorPrintCallersText(kit, text, caller.line_ends);
    } else {
      DoorPrint(kit, text, caller.line_ends);
    }
  } catch (const ProgramEnd&) {
    // A local caller's pause found the keyboard at its end: a clean end.
    ended = true;
  } catch (const testing::FakeKeyWait::TooManyWaits&) {
    Check(false, "DoorPrint keeps waiting after every key wait should have ended");
  }

  Check(state.ForeColor >= 0 && state.ForeColor <= 31, "ForeColor stays in 0..31");
  Check(state.BackColor >= 0 && state.BackColor <= 7, "BackColor stays in 0..7");
  Check(state.Direction >= 1 && state.Direction <= 8, "Direction stays in 1..8");
  Check((state.ExitFlags & ~15) == 0, "ExitFlags holds only its four bits");
  const ScreenModel& screen = fakes.console.Screen();
  Check(screen.CursorRow() >= 1 && screen.CursorRow() <= ScreenModel::kRows &&
            screen.CursorColumn() >= 1 && screen.CursorColumn() <= ScreenModel::kColumns,
        "the local cursor stays on the screen");

  if (caller.local_display == 0 && !ended) {
    Check(fakes.console.printed.empty() && fakes.console.clears == 0 &&
              fakes.console.fore_color == -1 && screen == ScreenModel(),
          "with LocalDisplay 0 the local screen is never touched");
  }
  if (caller.callers_text) {
    Check(OnlyTheMacrosControlBytes(fakes.serial.sent, caller.ansi_mode == 1),
          "a caller's text sends no control byte but those its colour macros make");
  }
  if (caller.ansi_mode == 0 && !Holds(text, '\x1b')) {
    Check(!Holds(fakes.serial.sent, '\x1b'), "a plain caller gets no escape sequence");
  }
  if (caller.remote && caller.carrier_down_at_start) {
    Check(fakes.serial.sent.empty() && fakes.console.printed.empty(),
          "nothing is shown once the carrier is down");
    Check((state.ExitFlags & exit_flag::kCarrierLost) != 0, "a lost carrier sets bit 1");
  }
  if (caller.remote && !fakes.serial.carrier && !ended) {
    Check((state.ExitFlags & exit_flag::kCarrierLost) != 0,
          "a carrier lost during the output sets bit 1");
  }
  // A plain caller's terminal knows only BS, CR, LF and BEL, as the local
  // screen's teletype rules do: fed what was sent, it shows what the local
  // screen shows.
  if (caller.remote && caller.ansi_mode == 0 && caller.local_display != 0 && !ended &&
      fakes.serial.carrier && caller.direction <= 1 && !MayTreatSidesApart(text)) {
    ScreenModel terminal;
    terminal.Write(fakes.serial.sent);
    Check(ScreenText(terminal) == ScreenText(screen) &&
              terminal.CursorRow() == screen.CursorRow() &&
              terminal.CursorColumn() == screen.CursorColumn(),
          "a plain caller sees what the local screen shows");
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
