#ifndef QUIPWALL_PLATFORM_STREAM_CONSOLE_H_
#define QUIPWALL_PLATFORM_STREAM_CONSOLE_H_

#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace quipwall {

/// The local console when standard input or output is not a terminal
/// (scripts, CI). The screen model is kept as always; the output is a
/// plain transcript with no escape sequence ever: printable bytes and bytes
/// 128..255 pass as they are, each line end (CR LF or LF) is one "\n", a
/// CR on its own shows nothing (the text that overwrites the line follows
/// it), BS shows nothing, and every other control byte, BEL and ESC
/// included, is dropped. Clear ends a line that has text on it, so each
/// new screen starts on a line of its own. Input: each byte is one key; a
/// line feed is Enter (13), and CR LF is one Enter. Reads never block.
/// Once the input has ended, InputEnded() is true and InputDescriptor()
/// is -1. The descriptors are not owned.
class StreamConsole : public Console {
 public:
  StreamConsole(int input_fd, int output_fd);

  const ScreenModel& Screen() const override { return screen_; }
  void Clear() override;
  void SetColors(int fore, int back) override;
  void SetCursor(int row, int column) override;
  /// Nothing to show in a transcript.
  void ShowCursor() override {}
  void Print(std::string_view text) override;
  /// Silent: a transcript has no speaker.
  void Beep() override {}
  std::string ReadKey() override;
  /// From a file or pipe a line end is no answer to a one-key question:
  /// line ends before the key are passed over, and one right after it ends
  /// the key's line, so "nnyny" on one line and n, n, y, n, y one a line
  /// answer alike, and the next typed question reads the next line.
  std::string ReadAnswerKey() override;
  /// True once the end of input was read and every key before it taken.
  bool InputEnded() const override { return input_ended_ && pending_.empty(); }
  int InputDescriptor() const override { return input_ended_ ? -1 : input_fd_; }
  /// Output is written as it is printed; nothing waits.
  void Flush() override {}

 private:
  void ReadAvailableInput();
  void QueueInputByte(char byte);
  void Write(std::string_view bytes);

  int input_fd_ = -1;
  int output_fd_ = -1;
  ScreenModel screen_;
  std::deque<char> pending_;
  bool input_ended_ = false;
  bool last_input_was_cr_ = false;
  /// A one-key answer was just taken: a line end that comes next is its.
  bool after_answer_key_ = false;
  bool output_at_line_start_ = true;
  bool output_failed_ = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_STREAM_CONSOLE_H_
