// DoorPrint over a post-sized message full of colour macros: 30 lines of 75
// visible columns, to a fake caller's line that counts its writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "fakes/fake_platform.h"
#include "platform/ascii.h"

namespace quipwall {
namespace {

constexpr int kLines = 30;
constexpr int kColumns = 75;

/// A message whose every fifth character is preceded by a colour macro,
/// every line opening with a background-and-foreground pair.
std::string ColourfulMessage() {
  std::string message;
  for (int line = 0; line < kLines; ++line) {
    message += '`';
    message += UpperHexDigit(line % 8);
    message += UpperHexDigit(15 - line % 16);
    for (int column = 0; column < kColumns; ++column) {
      if (column % 5 == 0) {
        message += '~';
        message += UpperHexDigit(line + column);
      }
      message += static_cast<char>('a' + (line * kColumns + column) % 26);
    }
    message += "~N";
  }
  return message;
}

void PrintMessage(benchmark::State& state, bool local_display) {
  testing::NoFiles files;
  testing::FakePlatform fakes(files);
  DoorKit kit(fakes.platform());
  DoorInit(kit);
  kit.state.LocalDisplay = local_display;
  kit.state.PortNumber = 1;
  std::int16_t irq = 0;
  fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
  kit.port_opened = true;

  const std::string message = ColourfulMessage();
  fakes.serial.send_calls = 0;
  for (auto _ : state) {
    DoorPrint(kit, message, 0);
    benchmark::DoNotOptimize(fakes.serial.sent.data());
    fakes.serial.sent.clear();
  }
  state.counters["SendText_per_message"] = benchmark::Counter(
      static_cast<double>(fakes.serial.send_calls), benchmark::Counter::kAvgIterations);
  state.counters["bytes_in_message"] = static_cast<double>(message.size());
}

void BM_DoorPrintRemoteOnly(benchmark::State& state) { PrintMessage(state, false); }
void BM_DoorPrintRemoteAndLocalScreen(benchmark::State& state) { PrintMessage(state, true); }

BENCHMARK(BM_DoorPrintRemoteOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoorPrintRemoteAndLocalScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quipwall

BENCHMARK_MAIN();
