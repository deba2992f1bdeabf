#ifndef QUIPWALL_TESTS_VISIT_VISIT_TEST_SUPPORT_H_
#define QUIPWALL_TESTS_VISIT_VISIT_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "fakes/fake_platform.h"
#include "platform/dos_files.h"
#include "platform/linux_dos_files.h"
#include "visit/visit_state.h"

// Shared fixtures of the caller visit's tests.
namespace quipwall::visit_testing {

/// A DosFiles that hands every call to another one and writes down, in
/// order, what was done to which file: "open X" (or "open for reading X"),
/// "lock X", "write X", "close X" for record files, "replace X", "append
/// X", "read X", and for the steps of a post "temporary X", "commit X"
/// (ReplaceFile), "rename X" and "remove X" (reads and sweeps that change
/// nothing are not written down, nor are the sysop's log lines). It can
/// make the writing of a text file fail with a given run-time error code.
class RecordingDosFiles : public testing::ForwardingDosFiles {
 public:
  explicit RecordingDosFiles(DosFiles& inner) : ForwardingDosFiles(inner), inner_(inner) {}

  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override;
  Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(std::string_view dos_path) override;
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) override;
  Status ReplaceTextFile(std::string_view dos_path, const std::vector<std::string>& lines) override;
  Status Append(std::string_view dos_path, std::string_view bytes) override;
  Result<std::string> WriteTemporaryText(std::string_view dos_path,
                                         const std::vector<std::string>& lines) override;
  Result<std::string> WriteTemporaryFile(std::string_view dos_path,
                                         std::string_view bytes) override;
  Status RenameTemporaryInto(std::string_view temporary_name, std::string_view dos_path) override;
  Status ReplaceFile(std::string_view dos_path, std::string_view bytes) override;
  Status RemoveFile(std::string_view dos_path) override;

  std::vector<std::string> log;
  /// When nonzero, ReplaceTextFile and WriteTemporaryText fail with this
  /// code and change nothing.
  int fail_replace_with = 0;
  /// Runs just before each append is handed on.
  std::function<void()> before_append;
  /// Runs before each read of an open record file, with its offset.
  std::function<void(std::int64_t offset)> before_record_read;

 private:
  DosFiles& inner_;
};

/// A door visit set up over a temporary board: C: is the board, its DOOR
/// folder the current directory, SF\WORK and SF\DISPLAY the host's
/// folders. The real file layer (behind RecordingDosFiles) and the fakes
/// for the rest. The caller is remote on an open fake port with ANSI and
/// colour, the local display is on, and the post record is signed and on
/// disk. Keys are typed by the test before the run; a wait for a key that
/// was not typed ends the run (Ending::kOutOfKeys).
class VisitRig {
 public:
  static constexpr std::int16_t kSysopSecurity = 100;
  static constexpr std::int16_t kCallerSecurity = 10;

  VisitRig();

  enum class Ending { kReturned, kProgramEnded, kOutOfKeys };

  /// Runs `option` (EnterMessage, SendTelegram ...) under a program-wide
  /// trap that stores the error code in trapped_code and ends the program.
  Ending Run(const std::function<void(Door&, VisitState&)>& option);

  /// Sets LinesPerPost and sizes MessageLines to it, as start-up does.
  void SetLinesPerPost(std::int16_t lines);
  /// Makes `lines` the waiting message.
  void SetWaitingMessage(const std::vector<std::string>& lines);
  /// Makes the caller the sysop.
  void MakeCallerSysop() { visit.CallerSecurity = kSysopSecurity; }
  /// Queues the caller's keys on the line.
  void Type(std::string_view keys) { fakes.serial.Type(keys); }

  /// A file in the door's folder (the current directory); empty if missing.
  std::string DoorFile(std::string_view name) const;
  void WriteDoorFile(std::string_view name, std::string_view bytes) const;
  bool DoorFileExists(std::string_view name) const;
  /// Writes `post` to SFQUIPWL.DAT and makes it the copy in memory too.
  void StorePost(std::int16_t author_shown, std::int16_t times_read, std::string_view author);

  /// Everything shown on the local screen, colour macros already applied.
  const std::string& Local() const { return fakes.console.printed; }
  /// Keys typed and not yet read.
  std::size_t KeysLeft() const { return fakes.serial.incoming.size(); }

  testing::ScopedTempDir board;
  LinuxDosFiles real_files;
  RecordingDosFiles files;
  testing::FakePlatform fakes;
  Door door;
  VisitState visit;
  /// The code the program-wide trap received; 0 when it never ran.
  int trapped_code = 0;

 private:
  static DriveMap Drives(const std::filesystem::path& root);
};

}  // namespace quipwall::visit_testing

#endif  // QUIPWALL_TESTS_VISIT_VISIT_TEST_SUPPORT_H_
