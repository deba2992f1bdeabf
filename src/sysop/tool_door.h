#ifndef QUIPWALL_SYSOP_TOOL_DOOR_H_
#define QUIPWALL_SYSOP_TOOL_DOOR_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "door/door.h"
#include "door/error_traps.h"
#include "doorkit/program_end.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/forwarding_dos_files.h"
#include "platform/headless_console.h"
#include "platform/key_wait.h"
#include "platform/result.h"
#include "platform/serial_kit.h"

// The door as a sysop's tool runs it: the board's real files and clock, no
// caller's line and no local screen. What the door would show a caller is
// collected instead, for the tool to print at the sysop's shell.
namespace quipwall {

/// What a tool does with the board: only looks (every record file opened
/// for reading, so a folder the sysop may only read will do), or changes it.
enum class ToolAccess { kLook, kChange };

/// What the door shows while a tool runs it, made ready for a standard
/// output: exactly the bytes a plain caller would get, or, for a terminal,
/// the colours as ANSI sequences and every byte that is no printable ASCII
/// (line ends and backspace apart) as its code page 437 glyph in UTF-8, so
/// nothing a post holds acts on the sysop's terminal.
class Showing {
 public:
  explicit Showing(bool terminal) : terminal_(terminal) {}

  bool terminal() const { return terminal_; }
  /// Adds what the door sent the caller.
  void Text(std::string_view bytes);
  /// Adds a change of colours, as the door would send it to an ANSI
  /// caller; nothing unless for a terminal.
  void Colors(int fore, int back);
  /// What was collected, ending in a colour reset when colours were set;
  /// collection starts again.
  std::string Take();

 private:
  bool terminal_ = false;
  bool colored_ = false;
  std::string bytes_;
};

/// Made ready for the sysop's standard output as Showing makes the door's
/// text: unchanged, or for a terminal with glyphs for the bytes that would
/// act on it.
std::string ForStandardOutput(std::string_view text, bool terminal);

/// A Door for one tool run, whose trap ends the door's work at the first
/// file failure, as it would end a run of the door; Run hands that failure
/// back. With `screen`, the door's local screen is that console (for a
/// tool that keeps what the door draws) instead of none.
class ToolDoor {
 public:
  ToolDoor(DosFiles& files, Clock& clock, bool terminal, std::size_t history_limit,
           ToolAccess access = ToolAccess::kChange, Console* screen = nullptr);
  ToolDoor(const ToolDoor&) = delete;
  ToolDoor& operator=(const ToolDoor&) = delete;

  Door& door() { return door_; }
  /// The post record as LoadBoard read it.
  const PostRecord& post() const { return post_; }

  /// Runs `work` (the door's operations for the tool) to its result (a
  /// Status for a `work` that makes no value), or to the run-time failure
  /// at which a file operation inside it stopped it. What the door showed
  /// until then is kept for TakeShowing.
  template <typename Work>
  auto Run(Work&& work);

  /// Loads both records into the door, each first looked at without
  /// creating or changing anything: nullopt when the folder holds a set-up
  /// board, else what is missing; a failure when a file operation of the
  /// door's failed. Finishes a post a killed run left committed, as every
  /// run of the door does.
  Result<std::optional<std::string>> LoadBoard();
  /// As LoadBoard, for the set-up record alone (only looked at).
  std::optional<std::string> LoadSetUp();

  /// Puts the door state as a plain (non-ANSI) caller's logon display has
  /// it, where no key wait ever waits: the showing runs straight through
  /// its pauses, printing their texts, as it does once a caller has gone.
  void PrepareShowing();
  /// Writes `event` to the sysop's log as the context's setting says: the
  /// log is opened only for this, so a tool that changes nothing makes no
  /// log file.
  void LogChange(const std::optional<std::string>& log_setting, long process_id,
                 std::string_view event);

  /// What the door showed since the last call.
  std::string TakeShowing() { return showing_.Take(); }

 private:
  /// The local console: no screen, but its colour changes go into the
  /// showing (the door's remote side sends none to a plain caller).
  class ColorConsole : public HeadlessConsole {
   public:
    explicit ColorConsole(Showing& showing) : showing_(showing) {}
    void SetColors(int fore, int back) override;

   private:
    Showing& showing_;
  };

  /// The caller's line: what is sent goes into the showing; nothing ever
  /// arrives and the carrier never drops.
  class ShowingLine : public SerialKit {
   public:
    explicit ShowingLine(Showing& showing) : showing_(showing) {}
    void UseLine(std::string /*setting*/) override {}
    int OpenPort(int, std::int16_t&, int, int, std::int32_t, int, int) override { return 0; }
    void SetCarrierWatch(int) override {}
    void SetStallLimit(std::chrono::milliseconds /*limit*/) override {}
    void SendText(std::string_view text) override { showing_.Text(text); }
    int CarrierLost() override { return 0; }
    int DataWaiting() override { return 0; }
    std::uint8_t ReadByte() override { return 0; }
    std::string ReadKey() override { return {}; }
    void FlushInput() override {}
    void ClosePort() override {}
    const char* KitBanner() override { return ""; }
    int InputDescriptor() const override { return -1; }

   private:
    Showing& showing_;
  };

  /// A tool never waits for a key.
  class NoKeyWait : public KeyWait {
   public:
    void WaitForInput(std::chrono::milliseconds /*longest*/) override {}
  };

  /// The board's files for a look: a record file is opened for reading
  /// only (and so locked for reading), never made; all else as it is.
  class LookingFiles : public ForwardingDosFiles {
   public:
    explicit LookingFiles(DosFiles& files) : ForwardingDosFiles(files), files_(files) {}
    Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override {
      return files_.OpenRecordFileForReading(dos_path);
    }

   private:
    DosFiles& files_;
  };

  Showing showing_;
  ColorConsole console_;
  ShowingLine line_;
  NoKeyWait key_wait_;
  LookingFiles looking_files_;
  Door door_;
  /// The failure the trap ended the door's work on, until Run hands it back.
  std::optional<RunTimeFailure> stopped_by_;
  PostRecord post_;
  TrapGuard trap_;
};

template <typename Work>
auto ToolDoor::Run(Work&& work) {
  using Value = std::invoke_result_t<Work&>;
  using WorkResult = Result<std::conditional_t<std::is_void_v<Value>, std::monostate, Value>>;
  try {
    if constexpr (std::is_void_v<Value>) {
      work();
      return WorkResult(std::monostate{});
    } else {
      return WorkResult(work());
    }
  } catch (const ProgramEnd&) {
    // This is where a tool's run of the door ends, as main is for a visit.
    // An end no file failure caused is none of a tool's to explain.
    if (!stopped_by_) throw;
    return WorkResult::Failure(*std::exchange(stopped_by_, std::nullopt));
  }
}

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_TOOL_DOOR_H_
