/*
 * Checks how the program reads its command line and two settings: the words of argv joined into
 * one line, the limit on waiting for a lock, and the switch for the lock check. The settings come
 * through a getenv function made by the test, so the real environment plays no part. That function
 * answers to one variable name only; a lookup under another name would get nothing and so the
 * default.
 */
#include "app/platform_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

TEST(CommandLineOfTest, JoinsTheWordsAfterTheProgramNameWithSingleBlanks) {
  struct Case {
    std::vector<std::string> words;  // the program's name first
    std::string line;
  };
  const Case cases[] = {
      {{"sfquipw2"}, ""},
      {{"sfquipw2", "/cfg"}, "/cfg"},
      {{"sfquipw2", "c:\\sf\\sfdoors.dat", "extra"}, "c:\\sf\\sfdoors.dat extra"},
      {{"sfquipw2", "", "x"}, " x"},
  };
  for (const Case& c : cases) {
    // Copied because argv needs writable characters; argv points into these strings. No null
    // pointer closes the list, so the count alone marks its end.
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& word : words) argv.push_back(word.data());
    EXPECT_EQ(CommandLineOf(static_cast<int>(argv.size()), argv.data()), c.line);
  }
}

TEST(LockWaitLimitTest, TakesWholeSecondsFromOneToAnHourElseTheDefault) {
  struct Case {
    std::optional<std::string> setting;
    std::chrono::milliseconds limit;
  };
  const std::chrono::milliseconds fallback = LinuxDosFiles::kLockWaitLimit;
  // Both bounds are tried from each side: 1 and 3600 are taken, 0 and 3601 fall back. The
  // twenty-digit setting does not fit in 64 bits and must give the default, not a wrapped number.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {"1", std::chrono::seconds(1)},
      {"45", std::chrono::seconds(45)},
      {"3600", std::chrono::seconds(3600)},
      {"0", fallback},
      {"3601", fallback},
      {"-5", fallback},
      {"12x", fallback},
      {" 5", fallback},
      {"5 ", fallback},
      {"1.5", fallback},
      {"99999999999999999999", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    const auto getenv = [&c](std::string_view name) -> std::optional<std::string> {
      if (name != "QUIPWALL_LOCK_WAIT_SECONDS") return std::nullopt;
      return c.setting;
    };
    EXPECT_EQ(LockWaitLimit(getenv), c.limit);
  }
}

TEST(LockCheckOnTest, OnlyOffInAnyCaseTurnsTheCheckOff) {
  struct Case {
    std::optional<std::string> setting;
    bool on;
  };
  // The whole value is compared, so "off " with its trailing blank leaves the check on.
  const Case cases[] = {
      {std::nullopt, true}, {"", true},     {"on", true},   {"0", true},
      {"off ", true},       {"off", false}, {"OFF", false}, {"oFf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    const auto getenv = [&c](std::string_view name) -> std::optional<std::string> {
      if (name != "QUIPWALL_LOCK_CHECK") return std::nullopt;
      return c.setting;
    };
    EXPECT_EQ(LockCheckOn(getenv), c.on);
  }
}

}  // namespace
}  // namespace quipwall
