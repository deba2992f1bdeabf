#ifndef QUIPWALL_PLATFORM_CHUNKED_TEXT_READER_H_
#define QUIPWALL_PLATFORM_CHUNKED_TEXT_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/result.h"

namespace quipwall {

/// The most of one text line a reader returns: the rest of a longer line
/// is skipped up to its end. No text file the door reads (a drop file, a
/// post, an ANSI screen) comes near it, and it keeps a hostile file from
/// growing the door's memory without bound.
inline constexpr std::size_t kMaxTextLineBytes = std::size_t{256} * 1024;

/// The DOS text-file rules of TextReader over a source that hands its bytes
/// over a chunk at a time: a line ends at CR LF, LF or a lone CR (a LF that
/// comes in the next chunk still belongs to the CR), a Ctrl-Z (26) ends the
/// text, and a last line without its end is still a line.
class ChunkedTextReader : public TextReader {
 public:
  explicit ChunkedTextReader(std::size_t max_line_bytes = kMaxTextLineBytes)
      : max_line_bytes_(max_line_bytes) {}

  Result<std::optional<std::string>> NextLine() final;

 protected:
  /// Puts the next chunk of the text into `chunk` (empty on entry); an
  /// empty chunk means the text has ended.
  virtual Status ReadChunk(std::string& chunk) = 0;

 private:
  /// Takes the next chunk; at the end (or once a Ctrl-Z was seen) marks
  /// the reader ended.
  Status Refill();
  /// After a CR: a LF that follows belongs to the same line end.
  Status SkipLineFeed();

  std::size_t max_line_bytes_ = kMaxTextLineBytes;
  std::string buffer_;
  std::size_t position_ = 0;
  bool at_end_ = false;
};

/// A TextReader over bytes held in memory, by the same rules as a text
/// file's: for showing a text that is not (or no longer) in a file of its
/// own.
std::unique_ptr<TextReader> TextReaderOverBytes(std::string bytes);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_CHUNKED_TEXT_READER_H_
