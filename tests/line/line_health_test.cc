/*
 * Checks the answer to whether a line is still up, drawn from a modem's carrier, a descriptor's
 * hang-up, a hang-up signal and a clock, all faked. The table's steps put one LineHealth object
 * through changing sources, so an answer can rest on what earlier steps left behind. Carrier and
 * descriptor are looked at once per interval and the answer is held in between, while a signal
 * counts at once. A descriptor hang-up, a signal or a failed device is final, but an absent
 * carrier may come back.
 */
#include "line/line_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quipwall {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

/// The three sources as plain values the test sets, with a count of the
/// looks each got, and a clock that moves only when told.
struct FakeLine {
  ModemCarrier carrier = ModemCarrier::kNotRead;
  bool descriptor_hung_up = false;
  bool signalled = false;
  TimePoint now{};
  int modem_looks = 0;
  int descriptor_looks = 0;

  // The lambdas hold this object's address, so it must stay in place and outlive the LineHealth
  // that is given them.
  LineHealthSources Sources() {
    LineHealthSources sources;
    sources.modem_carrier = [this] {
      ++modem_looks;
      return carrier;
    };
    sources.descriptor_hung_up = [this] {
      ++descriptor_looks;
      return descriptor_hung_up;
    };
    // Calls here are not counted: the signal has to be noticed even between looks, so the
    // once-per-look rule does not cover it.
    sources.hang_up_signalled = [this] { return signalled; };
    sources.now = [this] { return now; };
    return sources;
  }
};

/// One step: what the line looks like, how far the clock moves first, and
/// what LineUp answers then.
struct Step {
  ModemCarrier carrier;
  bool descriptor_hung_up;
  bool signalled;
  milliseconds advance;
  bool up;
};

struct HealthCase {
  const char* name;
  std::vector<Step> steps;
};

class LineHealthTest : public ::testing::TestWithParam<HealthCase> {};

// Half an interval falls short of the next look, so a step that advances by this must still get
// the held carrier and descriptor answer.
constexpr milliseconds kWithinLook = LineHealth::kLookInterval / 2;
constexpr milliseconds kNextLook = LineHealth::kLookInterval;
constexpr auto kNone = ModemCarrier::kNotRead;
constexpr auto kPresent = ModemCarrier::kPresent;
constexpr auto kAbsent = ModemCarrier::kAbsent;
constexpr auto kGone = ModemCarrier::kDeviceGone;

TEST_P(LineHealthTest, AnswersFromItsSources) {
  FakeLine line;
  LineHealth health(line.Sources());
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(index++);
    // All three sources are set afresh on every step, so a hang-up cleared in a later step shows
    // whether LineHealth itself remembers it.
    line.carrier = step.carrier;
    line.descriptor_hung_up = step.descriptor_hung_up;
    line.signalled = step.signalled;
    // Advances add up: a kWithinLook step followed by a kNextLook step stands one and a half
    // intervals after the first look. A first step with no advance still needs a real look, as the
    // cases that start down show.
    line.now += step.advance;
    EXPECT_EQ(health.LineUp(), step.up);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineHealthTest,
    ::testing::Values(
        HealthCase{"QuietLineStaysUp",
                   {{kNone, false, false, {}, true}, {kPresent, false, false, kNextLook, true}}},
        HealthCase{"DescriptorHangUpIsForGood",
                   {{kNone, true, false, {}, false}, {kNone, false, false, kNextLook, false}}},
        HealthCase{"SignalIsSeenAtOnceEvenWithinALookAndIsForGood",
                   {{kNone, false, false, {}, true},
                    {kNone, false, true, kWithinLook, false},
                    {kNone, false, false, kNextLook, false}}},
        HealthCase{"ModemDropStandsForTheLookThenCarrierMayComeBack",
                   {{kAbsent, false, false, {}, false},
                    {kPresent, false, false, kWithinLook, false},
                    {kPresent, false, false, kNextLook, true}}},
        HealthCase{"HangUpWithinALookWaitsForTheNextLook",
                   {{kNone, false, false, {}, true},
                    {kNone, true, false, kWithinLook, true},
                    {kNone, true, false, kNextLook, false}}},
        HealthCase{"FailedDeviceIsForGood",
                   {{kGone, false, false, {}, false}, {kPresent, false, false, kNextLook, false}}},
        HealthCase{
            "AbsentCarrierHidesADescriptorThatLooksFine",
            {{kAbsent, false, false, {}, false}, {kAbsent, false, false, kNextLook, false}}}),
    [](const ::testing::TestParamInfo<HealthCase>& param_info) { return param_info.param.name; });

TEST(LineHealthLooksTest, SourcesAreAskedOncePerLookAndNotAfterAHangUp) {
  FakeLine line;
  LineHealth health(line.Sources());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(health.LineUp());
  EXPECT_EQ(line.modem_looks, 1);
  EXPECT_EQ(line.descriptor_looks, 1);

  // A new look is due from here on, so counts that stay at 1 show that the hang-up stopped it and
  // not the interval.
  line.now += kNextLook;
  health.MarkHungUp();  // the kit's own read met the end
  EXPECT_FALSE(health.LineUp());
  EXPECT_TRUE(health.hung_up());
  EXPECT_EQ(line.modem_looks, 1);
  EXPECT_EQ(line.descriptor_looks, 1);
}

// The coarse clock the look interval runs on counts from the steady clock's
// start, at most a few ticks behind it, never ahead.
TEST(CoarseSteadyNowTest, ReadsTheSteadyClockToTheLastTick) {
  const std::chrono::steady_clock::time_point before = std::chrono::steady_clock::now();
  const std::chrono::steady_clock::time_point coarse = CoarseSteadyNow();
  const std::chrono::steady_clock::time_point after = std::chrono::steady_clock::now();
  EXPECT_LE(coarse, after);
  // If a tick falls between the first two readings, coarse is later than before and the difference
  // is negative, which passes too.
  EXPECT_LT(before - coarse, std::chrono::milliseconds(50)) << "more than a few ticks behind";
}

}  // namespace
}  // namespace quipwall
