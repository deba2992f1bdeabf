/*
 * Shows a session on plain descriptors by keeping the screen model and a byte transcript side by
 * side. Printed text goes whole into the model, then filtered through TranscriptOf to Write, the
 * one place that touches the output. Input runs from ReadAvailableInput through QueueInputByte
 * into pending_, from which both key readers take. Flags kept between calls join CR LF pairs, tie
 * a line end to the answer before it, and silence output after a failure.
 */
#include "platform/stream_console.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/wait_point.h"

namespace quipwall {
namespace {

// Limits one wait, not one Write: each time the output becomes ready, a later stall gets the full
// second again.
constexpr int kOutputWaitMs = 1000;

// The transcript form of one printed byte: empty when it shows nothing.
std::string_view TranscriptOf(const char& byte) {
  // Where char is signed, bytes 128..255 are negative and would fail the control test below
  // without this cast.
  const auto value = static_cast<unsigned char>(byte);
  if (value == '\n') return "\n";
  if (value < 32 || value == 127) return {};
  // The view points into the caller's text, hence the parameter and Print's loop variable being
  // references.
  return std::string_view(&byte, 1);
}

}  // namespace

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), input_ended_(input_fd < 0) {}

void StreamConsole::Clear() {
  screen_.Clear();
  if (!output_at_line_start_) Write("\n");
}

void StreamConsole::SetColors(int fore, int back) { screen_.SetColors(fore, back); }

void StreamConsole::SetCursor(int row, int column) { screen_.SetCursor(row, column); }

void StreamConsole::Print(std::string_view text) {
  screen_.Write(text);
  std::string transcript;
  transcript.reserve(text.size());
  for (const char& byte : text) transcript.append(TranscriptOf(byte));
  Write(transcript);
}

std::string StreamConsole::ReadKey() {
  if (pending_.empty()) ReadAvailableInput();
  if (pending_.empty()) return {};
  // The flag is cleared only once a key is waiting, so a line end that arrives late is still
  // matched to its answer.
  const bool after_answer_key = after_answer_key_;
  after_answer_key_ = false;
  if (after_answer_key && pending_.front() == '\r') {
    pending_.pop_front();
    // Recurses once at most, as the flag is now false.
    return ReadKey();
  }
  std::string key(1, pending_.front());
  pending_.pop_front();
  return key;
}

std::string StreamConsole::ReadAnswerKey() {
  for (;;) {
    if (pending_.empty()) ReadAvailableInput();
    if (pending_.empty()) return {};
    const char key = pending_.front();
    pending_.pop_front();
    if (key == '\r') continue;
    after_answer_key_ = true;
    return std::string(1, key);
  }
}

void StreamConsole::ReadAvailableInput() {
  if (input_ended_) return;
  pollfd ready{input_fd_, POLLIN, 0};
  const int polled = poll(&ready, 1, 0);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return;
  std::array<char, 512> buffer{};
  // A failed poll counts as a failed read, with poll's errno left for the test below.
  const ssize_t count = polled < 0 ? -1 : read(input_fd_, buffer.data(), buffer.size());
  if (count > 0) {
    for (ssize_t i = 0; i < count; ++i) QueueInputByte(buffer[static_cast<std::size_t>(i)]);
    return;
  }
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // End of input, or an input that can no longer be read: no more keys.
  input_ended_ = true;
}

void StreamConsole::QueueInputByte(char byte) {
  // Kept in a member, so a CR LF split between two reads is still one Enter; CR LF LF gives two.
  const bool after_cr = last_input_was_cr_;
  last_input_was_cr_ = byte == '\r';
  if (byte == '\n') {
    if (!after_cr) pending_.push_back('\r');
    return;
  }
  pending_.push_back(byte);
}

void StreamConsole::Write(std::string_view bytes) {
  if (bytes.empty() || output_failed_ || output_fd_ < 0) return;
  output_at_line_start_ = bytes.back() == '\n';
  while (!bytes.empty()) {
    const ssize_t written = write(output_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{output_fd_, POLLOUT, 0};
      // No hang-up ends this wait: the sysop's side is not the caller's line.
      if (WaitForDescriptors(&ready, 1, std::chrono::milliseconds(kOutputWaitMs),
                             [] { return false; }) > 0) {
        continue;
      }
    }
    // A reader that went away or stopped reading: the door goes on silently.
    output_failed_ = true;
    return;
  }
}

}  // namespace quipwall
