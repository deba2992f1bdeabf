#include "platform/chunked_text_reader.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quipwall {

namespace {

constexpr char kCtrlZ = 26;
/// The bytes that end a line's run of bytes: its end, or the text's.
constexpr bool IsStopByte(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

/// The whole text as one chunk.
class BytesTextReader : public ChunkedTextReader {
 public:
  explicit BytesTextReader(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  Status ReadChunk(std::string& chunk) override {
    // The exchange leaves bytes_ empty, so the second call hands over the empty chunk that marks
    // the end.
    chunk = std::exchange(bytes_, {});
    return Ok();
  }

 private:
  std::string bytes_;
};

}  // namespace

Result<std::optional<std::string>> ChunkedTextReader::NextLine() {
  using LineResult = Result<std::optional<std::string>>;
  std::string line;
  while (true) {
    if (position_ == buffer_.size()) {
      const Status filled = Refill();
      if (!filled.ok()) return LineResult::Failure(filled.failure());
      if (at_end_) break;
    }
    // One pass over the bytes; find_first_of would search the three stop
    // bytes for every byte of the line.
    std::size_t until = position_;
    while (until < buffer_.size() && !IsStopByte(buffer_[until])) ++until;
    const std::size_t stop = until == buffer_.size() ? std::string::npos : until;
    // Past the cap the rest of the line is read and dropped, a chunk at a
    // time, so memory stays flat however long the line is.
    const std::size_t room = max_line_bytes_ - line.size();
    line.append(buffer_, position_, std::min(until - position_, room));
    position_ = until;
    if (stop == std::string::npos) continue;

    const char ending = buffer_[stop];
    if (ending == kCtrlZ) {
      at_end_ = true;
      buffer_.clear();
      position_ = 0;
      break;
    }
    ++position_;
    if (ending == '\r') {
      const Status skipped = SkipLineFeed();
      if (!skipped.ok()) return LineResult::Failure(skipped.failure());
    }
    return std::optional<std::string>(std::move(line));
  }
  // A last line without its end is still a line.
  if (line.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

Status ChunkedTextReader::Refill() {
  buffer_.clear();
  position_ = 0;
  if (at_end_) return Ok();
  if (Status read = ReadChunk(buffer_); !read.ok()) {
    buffer_.clear();
    return read;
  }
  if (buffer_.empty()) at_end_ = true;
  return Ok();
}

Status ChunkedTextReader::SkipLineFeed() {
  // The CR was the chunk's last byte, so the next chunk is needed now; otherwise its leading LF
  // would read as an extra empty line.
  if (position_ == buffer_.size()) {
    Status filled = Refill();
    if (!filled.ok()) return filled;
  }
  if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
  return Ok();
}

std::unique_ptr<TextReader> TextReaderOverBytes(std::string bytes) {
  return std::make_unique<BytesTextReader>(std::move(bytes));
}

}  // namespace quipwall
