/*
 * Every call goes to one wrapped file layer with its arguments unchanged, and that layer's result
 * or failure comes back as it is. A derived class overrides the calls it wants to change and
 * reaches the plain behaviour through the versions here. Nothing is kept between calls but the
 * reference to the wrapped layer.
 */
#ifndef QUIPWALL_PLATFORM_FORWARDING_DOS_FILES_H_
#define QUIPWALL_PLATFORM_FORWARDING_DOS_FILES_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace quipwall {

/// A file layer that hands every call to another one: the base of a
/// wrapper that changes a few of the calls (a sysop's look, a test's faults).
class ForwardingDosFiles : public DosFiles {
 public:
  // The wrapped layer is borrowed and must outlive this object; explicit keeps a DosFiles from
  // turning into a wrapper unasked.
  explicit ForwardingDosFiles(DosFiles& inner) : inner_(inner) {}

  // The handle returned is the wrapped layer's own, so its locks, reads and writes do not pass
  // through this class; a wrapper that must change those has to wrap the handle as well.
  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override {
    return inner_.OpenRecordFile(dos_path);
  }
  Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(std::string_view dos_path) override {
    return inner_.OpenRecordFileForReading(dos_path);
  }
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) override {
    return inner_.OpenTextReader(dos_path);
  }
  Status ReplaceTextFile(std::string_view dos_path,
                         const std::vector<std::string>& lines) override {
    return inner_.ReplaceTextFile(dos_path, lines);
  }
  Status Append(std::string_view dos_path, std::string_view bytes) override {
    return inner_.Append(dos_path, bytes);
  }
  Status AppendLine(std::string_view dos_path, std::string_view line) override {
    return inner_.AppendLine(dos_path, line);
  }
  // DosFiles gives this call and the two after it default bodies, so leaving one out would still
  // compile but answer with the default, here the DOS path, rather than ask the wrapped layer.
  std::string HostPathText(std::string_view dos_path) const override {
    return inner_.HostPathText(dos_path);
  }
  std::optional<Mount> FolderMount(std::string_view dos_path) const override {
    return inner_.FolderMount(dos_path);
  }
  bool FolderOnLocalDisk(std::string_view dos_path) const override {
    return inner_.FolderOnLocalDisk(dos_path);
  }
  Result<std::string> WriteTemporaryText(std::string_view dos_path,
                                         const std::vector<std::string>& lines) override {
    return inner_.WriteTemporaryText(dos_path, lines);
  }
  // Overriding this call alone does not catch text temporaries: WriteTemporaryText above goes
  // straight to the wrapped layer and not through this one.
  Result<std::string> WriteTemporaryFile(std::string_view dos_path,
                                         std::string_view bytes) override {
    return inner_.WriteTemporaryFile(dos_path, bytes);
  }
  Result<std::string> WriteTemporaryFileInPieces(std::string_view dos_path,
                                                 const FilePieces& pieces) override {
    return inner_.WriteTemporaryFileInPieces(dos_path, pieces);
  }
  Status RenameTemporaryInto(std::string_view temporary_name, std::string_view dos_path) override {
    return inner_.RenameTemporaryInto(temporary_name, dos_path);
  }
  Status ReplaceFile(std::string_view dos_path, std::string_view bytes) override {
    return inner_.ReplaceFile(dos_path, bytes);
  }
  Result<std::optional<std::string>> ReadWholeFile(std::string_view dos_path) override {
    return inner_.ReadWholeFile(dos_path);
  }
  Result<std::optional<std::string>> ReadFileUpTo(std::string_view dos_path,
                                                  std::size_t max_bytes) override {
    return inner_.ReadFileUpTo(dos_path, max_bytes);
  }
  Status RewriteTail(std::string_view dos_path, std::int64_t length,
                     std::string_view bytes) override {
    return inner_.RewriteTail(dos_path, length, bytes);
  }
  Status RemoveFile(std::string_view dos_path) override { return inner_.RemoveFile(dos_path); }
  Status RemoveLeftoverTemporaries(std::string_view dos_path) override {
    return inner_.RemoveLeftoverTemporaries(dos_path);
  }

 private:
  DosFiles& inner_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_FORWARDING_DOS_FILES_H_
