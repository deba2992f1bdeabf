// CPU cost of a caller who sits idle: the door's key wait on a real
// pseudo-terminal line and a stream console on an idle pipe, passing as
// the door's key waits do (look for a key, check the carrier, wait), for
// ten seconds of wall time with nothing arriving. Reports the process CPU
// time the loop used; an idle door should stay well under 20 ms.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "line/linux_serial_kit.h"
#include "platform/poll_key_wait.h"
#include "platform/stream_console.h"

namespace quipwall {
namespace {

constexpr auto kIdleWallTime = std::chrono::seconds(10);

double ProcessCpuMilliseconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const auto to_ms = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
  };
  return to_ms(usage.ru_utime) + to_ms(usage.ru_stime);
}

void BM_IdleKeyWait(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  char slave_path[256] = {};
  int keyboard[2] = {-1, -1};
  const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (openpty(&master, &slave, slave_path, nullptr, nullptr) != 0 || pipe(keyboard) != 0 ||
      output < 0) {
    state.SkipWithError("cannot set up the line and the console");
    return;
  }
  const std::string device = slave_path;
  LinuxSerialKit serial(
      [&device](std::string_view name) -> std::optional<std::string> {
        if (name == "QUIPWALL_COM1") return device;
        return std::nullopt;
      },
      [] { return false; });
  std::int16_t irq = 0;
  serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
  serial.SetCarrierWatch(1);
  StreamConsole console(keyboard[0], output);
  PollKeyWait wait(console, serial);

  long passes = 0;
  double cpu_ms = 0.0;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuMilliseconds();
    const auto end = std::chrono::steady_clock::now() + kIdleWallTime;
    while (std::chrono::steady_clock::now() < end) {
      benchmark::DoNotOptimize(console.ReadKey());
      benchmark::DoNotOptimize(serial.DataWaiting());
      benchmark::DoNotOptimize(serial.CarrierLost());
      wait.WaitForInput(
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      ++passes;
    }
    cpu_ms = ProcessCpuMilliseconds() - cpu_before;
  }
  state.counters["cpu_ms"] = cpu_ms;
  state.counters["passes"] = static_cast<double>(passes);

  serial.ClosePort();
  for (const int fd : {master, slave, keyboard[0], keyboard[1], output}) close(fd);
}

BENCHMARK(BM_IdleKeyWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quipwall

BENCHMARK_MAIN();
