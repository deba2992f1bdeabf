#ifndef QUIPWALL_TESTS_FAKES_FORWARDING_RECORD_FILE_H_
#define QUIPWALL_TESTS_FAKES_FORWARDING_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_files.h"

namespace quipwall::testing {

/// A record file that hands every call to the one it owns: the base of a
/// test's wrapper that notes or fails a few of the calls.
class ForwardingRecordFile : public RecordFile {
 public:
  explicit ForwardingRecordFile(std::unique_ptr<RecordFile> inner) : inner_(std::move(inner)) {}

  Status Lock() override { return inner_->Lock(); }
  Result<std::string> ReadAt(std::int64_t offset, std::size_t size) override {
    return inner_->ReadAt(offset, size);
  }
  Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) override {
    return inner_->WriteAt(offset, bytes, reach);
  }
  Result<std::int64_t> Length() override { return inner_->Length(); }

 private:
  std::unique_ptr<RecordFile> inner_;
};

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_FORWARDING_RECORD_FILE_H_
