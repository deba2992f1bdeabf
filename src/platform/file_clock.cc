/*
 * Each question about the time opens the file anew and parses its whole text. A good parse
 * replaces the remembered time, which is then the answer. The date and sleeping go to the host's
 * clock, so neither follows the file.
 */
#include "platform/file_clock.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quipwall {

std::optional<std::chrono::milliseconds> ParseClockFileTime(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double seconds = std::strtod(start, &end);
  if (end == start || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return std::nullopt;
  // Line ends and spaces may follow the number, so "57598\n" passes while "57598x" gives nothing.
  for (; *end != '\0'; ++end) {
    if (*end != '\n' && *end != '\r' && *end != ' ') return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::chrono::milliseconds FileClock::Read() {
  std::ifstream file(path_);
  std::ostringstream text;
  text << file.rdbuf();
  if (const std::optional<std::chrono::milliseconds> time = ParseClockFileTime(text.str())) {
    last_ = *time;
  }
  return last_;
}

TimeOfDay FileClock::Now() { return TimeOfDayAt(Read().count()); }

std::string FileClock::DateText() { return host_.DateText(); }

std::string FileClock::TimeText() { return TimeTextOf(Now()); }

std::chrono::milliseconds FileClock::Steady() { return Read(); }

void FileClock::Sleep(std::chrono::milliseconds duration) { host_.Sleep(duration); }

}  // namespace quipwall
