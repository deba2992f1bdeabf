/*
 * Checks a key wait that wraps another and holds one piece of work until the next wait begins. The
 * inner wait and the work write to the same list of events, so the list shows their order.
 */
#include "app/work_while_waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quipwall {
namespace {

/// A key wait that notes each wait in the same list as the work.
class NotedWait : public KeyWait {
 public:
  // Keeps a reference, so the list must be declared before the wait.
  explicit NotedWait(std::vector<std::string>& events) : events_(events) {}
  void WaitForInput(std::chrono::milliseconds) override { events_.emplace_back("wait"); }

 private:
  std::vector<std::string>& events_;
};

TEST(WorkWhileWaitingTest, WorkStartsOnceAtTheNextWaitBeforeTheWaitItself) {
  std::vector<std::string> events;
  NotedWait inner(events);
  WorkWhileWaiting key_wait(inner);
  key_wait.WaitForInput(std::chrono::milliseconds(5));
  key_wait.StartAtNextWait([&events] { events.emplace_back("first change"); });
  // Takes the place of the first change, which then never runs: there is one slot, not a queue.
  key_wait.StartAtNextWait([&events] { events.emplace_back("second change"); });
  EXPECT_TRUE(events == std::vector<std::string>{"wait"}) << "nothing starts before a wait";
  key_wait.WaitForInput(std::chrono::milliseconds(5));
  key_wait.WaitForInput(std::chrono::milliseconds(5));
  EXPECT_EQ(events, (std::vector<std::string>{"wait", "second change", "wait", "wait"}));
}

TEST(WorkWhileWaitingTest, TheEndOfARunStartsWhatNoWaitStarted) {
  std::vector<std::string> events;
  NotedWait inner(events);
  WorkWhileWaiting key_wait(inner);
  key_wait.StartWhatIsDue();
  EXPECT_TRUE(events.empty());
  key_wait.StartAtNextWait([&events] { events.emplace_back("change"); });
  key_wait.StartWhatIsDue();
  // Finds nothing left, since work is dropped once it has been started.
  key_wait.StartWhatIsDue();
  EXPECT_EQ(events, std::vector<std::string>{"change"});
}

}  // namespace
}  // namespace quipwall
