#include "platform/detached_run.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fakes/scoped_temp_dir.h"
#include "fakes/time_bounds.h"

// Work for a process of its own: the caller goes on at once, and nothing of
// the caller's stays open in it.
namespace quipwall {
namespace {

using std::chrono::milliseconds;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Waits, at most the arrival limit, for the file to hold `text`.
bool WaitForContents(const std::filesystem::path& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kArrivalLimit;
  while (Contents(path) != text) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

/// Waits, at most twice the arrival limit, for the file to be there.
void WaitForFile(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 2 * testing::kArrivalLimit;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
}

TEST(DetachedRun, ReturnsBeforeTheWorkIsDone) {
  testing::ScopedTempDir dir;
  const std::filesystem::path go = dir.path() / "go";
  const std::filesystem::path done = dir.path() / "done";
  ASSERT_TRUE(RunDetached([&] {
    // Only a caller that came back can say go.
    WaitForFile(go);
    std::ofstream(done) << (std::filesystem::exists(go) ? "after go" : "never told");
  }));
  std::ofstream(go) << "go";
  EXPECT_TRUE(WaitForContents(done, "after go")) << Contents(done);
}

TEST(DetachedRun, KeepsNoneOfTheCallersDescriptorsOpen) {
  testing::ScopedTempDir dir;
  const std::filesystem::path go = dir.path() / "go";
  const std::filesystem::path done = dir.path() / "done";
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_TRUE(RunDetached([&] {
    WaitForFile(go);
    std::ofstream(done) << "done";
  }));
  close(ends[1]);
  // The pipe reads its end once this process lets go of its writing end,
  // while the work still waits: the work's copy of it is closed. (Were it
  // open, the end would come only when the work ends, after the go below.)
  pollfd reading{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&reading, 1, static_cast<int>(testing::kArrivalLimit.count())), 1);
  char byte = 0;
  EXPECT_EQ(read(ends[0], &byte, 1), 0);
  close(ends[0]);
  std::ofstream(go) << "go";
  EXPECT_TRUE(WaitForContents(done, "done"));
}

}  // namespace
}  // namespace quipwall
