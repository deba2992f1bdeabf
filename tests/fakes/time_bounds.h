#ifndef QUIPWALL_TESTS_FAKES_TIME_BOUNDS_H_
#define QUIPWALL_TESTS_FAKES_TIME_BOUNDS_H_

#include <chrono>

// Every time bound a test keeps goes through Scaled: the sanitizer build
// runs unoptimised, instrumented code (in the test and in the door it
// starts), several times slower than the normal build, and a bound that
// holds with room to spare in one must hold as well in the other.
namespace quipwall::testing {

/// How many times longer anything takes in this build than in the normal
/// one: tests/CMakeLists.txt sets it, with ctest's time for each test.
inline constexpr int kSlowdown = QUIPWALL_TEST_SLOWDOWN;

/// `bound` as this build needs it.
constexpr std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  return bound * kSlowdown;
}

/// How long a test waits for an event already on its way (bytes, a
/// hang-up, a child's end): far past what a busy machine takes, so only an
/// event that never comes runs it out.
inline constexpr std::chrono::milliseconds kArrivalLimit = Scaled(std::chrono::milliseconds(10000));

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_TIME_BOUNDS_H_
