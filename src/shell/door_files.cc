#include "shell/door_files.h"

#include <utility>

#include "doorkit/tools2.h"

namespace quipwall {

namespace {

/// Runs `operation` until it succeeds, handing each failure to the
/// innermost error trap, which either ends the program or asks for the
/// operation to run again.
template <typename Operation>
auto RunTrapped(Door& door, Operation operation) {
  for (;;) {
    auto result = operation();
    if (result.ok()) return std::move(result).value();
    door.traps.Raise(result.error());
  }
}

/// The record at byte 0 of an open record file, short files zero-filled.
template <typename Record>
Record ReadWholeRecord(Door& door, RecordFile& file) {
  return Record::Decode(ReadRecordTrapped(door, file, Record::kSize));
}

/// Opens `dos_path`, takes its lock, re-reads the record and lets `change`
/// alter a copy; writes the copy back whole when `change` agrees. `target`
/// then holds the record as the file does, and `while_locked` runs before
/// the file (and with it the lock) is closed.
template <typename Record>
void UpdateRecordFile(Door& door, std::string_view dos_path, Record& target,
                      const std::function<bool(Record&)>& change,
                      const std::function<void()>& while_locked) {
  std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, dos_path);
  LockTrapped(door, *file);
  Record on_disk = ReadWholeRecord<Record>(door, *file);
  Record changed = on_disk;
  if (change(changed)) {
    WriteRecordTrapped(door, *file, changed.Encode());
    on_disk = std::move(changed);
  }
  target = std::move(on_disk);
  if (while_locked) while_locked();
}

}  // namespace

std::unique_ptr<RecordFile> OpenRecordFileTrapped(Door& door, std::string_view dos_path) {
  return RunTrapped(door, [&] { return door.kit.platform.files.OpenRecordFile(dos_path); });
}

std::unique_ptr<TextReader> OpenTextReaderTrapped(Door& door, std::string_view dos_path) {
  return RunTrapped(door, [&] { return door.kit.platform.files.OpenTextReader(dos_path); });
}

std::optional<std::string> NextLineTrapped(Door& door, TextReader& reader) {
  return RunTrapped(door, [&] { return reader.NextLine(); });
}

std::string ReadRecordTrapped(Door& door, RecordFile& file, std::size_t size) {
  return RunTrapped(door, [&] { return file.ReadAt(0, size); });
}

void WriteRecordTrapped(Door& door, RecordFile& file, std::string_view bytes) {
  RunTrapped(door, [&] { return file.WriteAt(0, bytes); });
}

void LockTrapped(Door& door, RecordFile& file) {
  RunTrapped(door, [&] { return file.Lock(); });
}

void ReplaceTextFileTrapped(Door& door, std::string_view dos_path,
                            const std::vector<std::string>& lines) {
  RunTrapped(door, [&] { return door.kit.platform.files.ReplaceTextFile(dos_path, lines); });
}

void AppendTrapped(Door& door, std::string_view dos_path, std::string_view bytes) {
  RunTrapped(door, [&] { return door.kit.platform.files.Append(dos_path, bytes); });
}

bool LoadRecords(Door& door) {
  std::unique_ptr<RecordFile> post_file = OpenRecordFileTrapped(door, kPostFileName);
  std::unique_ptr<RecordFile> config_file = OpenRecordFileTrapped(door, kConfigFileName);
  const std::string post_bytes = ReadRecordTrapped(door, *post_file, PostRecord::kSize);
  const std::string config_bytes = ReadRecordTrapped(door, *config_file, ConfigRecord::kSize);
  post_file.reset();
  config_file.reset();

  door.post = PostRecord::Decode(post_bytes);
  door.config = ConfigRecord::Decode(config_bytes);
  // A set-up record cut short or never signed would leave zeroed set-up
  // values, SysopSecurity 0 among them, which would hand the sysop's
  // commands to callers whose drop file gives no security level.
  const bool config_whole = config_bytes.size() == ConfigRecord::kSize;
  return SignatureMatches(door.post.Signature) && config_whole &&
         SignatureMatches(door.config.Signature);
}

void UpdatePostRecord(Door& door, const std::function<bool(PostRecord&)>& change,
                      const std::function<void()>& while_locked) {
  UpdateRecordFile(door, kPostFileName, door.post, change, while_locked);
}

void UpdateConfigRecord(Door& door, const std::function<bool(ConfigRecord&)>& change) {
  UpdateRecordFile(door, kConfigFileName, door.config, change, nullptr);
}

void ReloadPostRecord(Door& door) {
  std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, kPostFileName);
  door.post = ReadWholeRecord<PostRecord>(door, *file);
}

std::optional<Result<std::unique_ptr<TextReader>>> ReloadPostRecordWithText(
    Door& door, const std::function<bool(const PostRecord&)>& has_text) {
  std::optional<Result<std::unique_ptr<TextReader>>> text;
  UpdatePostRecord(
      door, [](PostRecord&) { return false; },
      [&] {
        if (has_text(door.post)) text = door.kit.platform.files.OpenTextReader(kPostTextFileName);
      });
  return text;
}

std::unique_ptr<TextReader> TextOrTrap(Door& door, Result<std::unique_ptr<TextReader>> opened) {
  if (opened.ok()) return std::move(opened).value();
  door.traps.Raise(opened.error());
  return OpenTextReaderTrapped(door, kPostTextFileName);
}

void LoadRecordsOrStop(Door& door) {
  if (LoadRecords(door)) return;
  Console& console = door.kit.platform.console;
  console.Clear();
  console.PrintLine("You must first run  SFQUIPW2 /cfg  before using this program.");
  EndProgram(door.kit);
}

}  // namespace quipwall
