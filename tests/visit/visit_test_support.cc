/*
 * Sets up a door visit over a temporary board and runs one option in it, while a layer round the
 * real file code logs the file operations in order. Record files opened through that layer are
 * wrapped as well, so their locks, writes and closes land in the same log as the opens, and a test
 * can check the order across files. Run turns the ways an option can end into an Ending value.
 * Messages, settings and typed keys have to be in place before Run is called.
 */
#include "visit/visit_test_support.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/error_traps.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/forwarding_record_file.h"
#include "fakes/record_bytes.h"

namespace quipwall::visit_testing {
namespace {

/// A record file that writes down what is done to it.
class RecordingRecordFile : public testing::ForwardingRecordFile {
 public:
  // The log and the hook are held by reference, so the RecordingDosFiles that owns them must
  // outlive each file it opened. In return, a hook set or changed after the open still takes
  // effect on the next read.
  RecordingRecordFile(std::unique_ptr<RecordFile> inner, std::string name,
                      std::vector<std::string>& log,
                      const std::function<void(std::int64_t)>& before_read)
      : ForwardingRecordFile(std::move(inner)),
        name_(std::move(name)),
        log_(log),
        before_read_(before_read) {}
  // The close is logged when the owner lets go of the file, so the place of this entry in the log
  // shows how long the file was held.
  ~RecordingRecordFile() override { log_.push_back("close " + name_); }

  Status Lock() override {
    // Logged before the attempt, so a lock that fails still leaves its entry.
    log_.push_back("lock " + name_);
    return ForwardingRecordFile::Lock();
  }
  Result<std::string> ReadAt(std::int64_t offset, std::size_t size) override {
    // Calling an empty std::function throws, hence the test. The hook runs ahead of the read, so
    // whatever it changes on disk can still be seen by that read.
    if (before_read_) before_read_(offset);
    return ForwardingRecordFile::ReadAt(offset, size);
  }
  Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) override {
    // The entry tells the two kinds of write apart: one with kDisk reach is "write X", one with
    // any other reach "write for the nodes X".
    log_.push_back((reach == WriteReach::kDisk ? "write " : "write for the nodes ") + name_);
    return ForwardingRecordFile::WriteAt(offset, bytes, reach);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  const std::function<void(std::int64_t)>& before_read_;
};

}  // namespace

Result<std::unique_ptr<RecordFile>> RecordingDosFiles::OpenRecordFile(std::string_view dos_path) {
  Result<std::unique_ptr<RecordFile>> opened = inner_.OpenRecordFile(dos_path);
  // The entry is made before the result is looked at, so a failed open is logged too, but with no
  // "close" to match because nothing gets wrapped.
  log.push_back("open " + std::string(dos_path));
  if (!opened.ok()) return opened;
  std::unique_ptr<RecordFile> wrapped = std::make_unique<RecordingRecordFile>(
      std::move(opened).value(), std::string(dos_path), log, before_record_read);
  return wrapped;
}

Result<std::unique_ptr<RecordFile>> RecordingDosFiles::OpenRecordFileForReading(
    std::string_view dos_path) {
  Result<std::unique_ptr<RecordFile>> opened = inner_.OpenRecordFileForReading(dos_path);
  log.push_back("open for reading " + std::string(dos_path));
  if (!opened.ok()) return opened;
  std::unique_ptr<RecordFile> wrapped = std::make_unique<RecordingRecordFile>(
      std::move(opened).value(), std::string(dos_path), log, before_record_read);
  return wrapped;
}

Result<std::unique_ptr<TextReader>> RecordingDosFiles::OpenTextReader(std::string_view dos_path) {
  log.push_back("read " + std::string(dos_path));
  return inner_.OpenTextReader(dos_path);
}

Status RecordingDosFiles::ReplaceTextFile(std::string_view dos_path,
                                          const std::vector<std::string>& lines) {
  log.push_back("replace " + std::string(dos_path));
  // The set failure comes after the log entry and before the real call: the log shows the attempt
  // while the old file stays as it was.
  if (fail_replace_with != 0) return Status::Failure(fail_replace_with);
  return inner_.ReplaceTextFile(dos_path, lines);
}

Result<std::string> RecordingDosFiles::WriteTemporaryText(std::string_view dos_path,
                                                          const std::vector<std::string>& lines) {
  log.push_back("temporary " + std::string(dos_path));
  if (fail_replace_with != 0) return Result<std::string>::Failure(fail_replace_with);
  return inner_.WriteTemporaryText(dos_path, lines);
}

Result<std::string> RecordingDosFiles::WriteTemporaryFile(std::string_view dos_path,
                                                          std::string_view bytes) {
  // Both temporary writers log the same word, but fail_replace_with has no effect on this one.
  log.push_back("temporary " + std::string(dos_path));
  return inner_.WriteTemporaryFile(dos_path, bytes);
}

Status RecordingDosFiles::RenameTemporaryInto(std::string_view temporary_name,
                                              std::string_view dos_path) {
  // Only the target is logged, so an expected log need not know the temporary file's name.
  log.push_back("rename " + std::string(dos_path));
  return inner_.RenameTemporaryInto(temporary_name, dos_path);
}

Status RecordingDosFiles::ReplaceFile(std::string_view dos_path, std::string_view bytes) {
  log.push_back("commit " + std::string(dos_path));
  return inner_.ReplaceFile(dos_path, bytes);
}

Status RecordingDosFiles::RemoveFile(std::string_view dos_path) {
  log.push_back("remove " + std::string(dos_path));
  return inner_.RemoveFile(dos_path);
}

Status RecordingDosFiles::Append(std::string_view dos_path, std::string_view bytes) {
  log.push_back("append " + std::string(dos_path));
  // The hook runs between the log entry and the append itself, so a test can alter the disk at the
  // last moment before the bytes are added.
  if (before_append) before_append();
  return inner_.Append(dos_path, bytes);
}

DriveMap VisitRig::Drives(const std::filesystem::path& root) {
  DriveMap drives;
  drives.Set('C', root);
  return drives;
}

// Members are built in the order the class declares them, and each one here leans on those before
// it: the board gives the root, the recorder wraps the real files, the fakes take the recorder and
// the door takes the fakes' platform. Reordering the declarations would bind to objects not yet
// constructed.
VisitRig::VisitRig()
    : real_files(Drives(board.path()), board.path() / "DOOR"),
      files(real_files),
      fakes(files),
      door(fakes.platform()) {
  for (const char* folder : {"DOOR", "SF/WORK", "SF/DISPLAY"}) {
    std::filesystem::create_directories(board.path() / folder);
  }
  DoorKit& kit = door.kit;
  // DoorInit goes first so that the settings below have the last word over whatever it puts in the
  // state.
  DoorInit(kit);
  kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  kit.state.LocalDisplay = true;
  kit.state.AnsiMode = true;
  kit.state.ColorMode = true;
  kit.state.PortNumber = 1;
  std::int16_t irq = 0;
  // The port is opened straight on the fake, using the same number as PortNumber, so the kit's own
  // port_opened flag has to be set by hand.
  kit.platform.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
  kit.port_opened = true;
  kit.platform.serial.SetCarrierWatch(1);
  // Every key a run needs is typed before it starts, so a wait means the
  // door asked for one more key than the test gave.
  fakes.key_wait.max_waits = 0;

  // The config is filled in memory only; no set-up file is written to the board here.
  ConfigRecord& config = door.config;
  config.Signature = testing::SignatureBytes();
  config.SysopSecurity = kSysopSecurity;
  config.SecretAllowed = 0;
  config.TelegramsAllowed = 1;
  config.ReadLimit = 5;
  config.InactivityMinutes = 5;
  config.BbsName = testing::FixedText("Test Board", ConfigRecord::kPathWidth);
  config.DisplayPath = testing::FixedText("C:\\SF\\DISPLAY\\", ConfigRecord::kPathWidth);
  config.RootPath = testing::FixedText("C:\\SF\\", ConfigRecord::kPathWidth);
  config.WorkPath = testing::FixedText("C:\\SF\\WORK\\", ConfigRecord::kPathWidth);
  SetLinesPerPost(10);

  visit.CallerName = testing::FixedText("Jane Caller", 30);
  visit.CallerSecurity = kCallerSecurity;
  StorePost(1, 0, "Old Author");
}

VisitRig::Ending VisitRig::Run(const std::function<void(Door&, VisitState&)>& option) {
  // The handler returns no TrapAction, so it relies on EndProgram never coming back; the
  // ProgramEnd exception is caught below. The guard covers the whole option. A run that traps
  // nothing leaves trapped_code as it was, so a second Run on the same rig can still show the
  // first one's code.
  const TrapGuard program_wide(door.traps, [this](const RunTimeFailure& failure) -> TrapAction {
    trapped_code = failure.code;
    EndProgram(door.kit);
  });
  try {
    option(door, visit);
  } catch (const ProgramEnd&) {
    return Ending::kProgramEnded;
  } catch (const testing::FakeKeyWait::TooManyWaits&) {
    return Ending::kOutOfKeys;
  }
  return Ending::kReturned;
}

void VisitRig::SetLinesPerPost(std::int16_t lines) {
  door.config.LinesPerPost = lines;
  // One entry more than the count, because line n is stored at index n: 10 lines give 11 entries.
  // Any waiting message text is wiped, so call this before SetWaitingMessage.
  visit.MessageLines.assign(static_cast<std::size_t>(lines) + 1, std::string());
}

void VisitRig::SetWaitingMessage(const std::vector<std::string>& lines) {
  // With 10 lines per post, an eleventh line would go to index 11 of 11 entries, and at() throws
  // instead of writing past the end. Entries after the last given line keep their earlier text.
  for (std::size_t i = 0; i < lines.size(); ++i) visit.MessageLines.at(i + 1) = lines[i];
  visit.NewMessagePresent = 1;
  visit.NewMessageLines = static_cast<std::int16_t>(lines.size());
}

std::string VisitRig::DoorFile(std::string_view name) const {
  return board.ReadFile(std::filesystem::path("DOOR") / name);
}

void VisitRig::WriteDoorFile(std::string_view name, std::string_view bytes) const {
  board.WriteFile(std::filesystem::path("DOOR") / name, bytes);
}

bool VisitRig::DoorFileExists(std::string_view name) const {
  return std::filesystem::exists(board.path() / "DOOR" / name);
}

void VisitRig::StorePost(std::int16_t author_shown, std::int16_t times_read,
                         std::string_view author) {
  const std::string bytes = testing::PostRecordBytes(author_shown, times_read, author);
  WriteDoorFile("SFQUIPWL.DAT", bytes);
  // Decoding the very bytes that went to disk keeps the copy in memory and the file in step.
  visit.post = PostRecord::Decode(bytes);
}

}  // namespace quipwall::visit_testing
