#include "app/work_while_waiting.h"

#include <utility>

namespace quipwall {

void WorkWhileWaiting::StartWhatIsDue() {
  // Taken out first, so that work which itself waits starts nothing twice.
  const std::function<void()> start = std::exchange(due_, nullptr);
  if (start) start();
}

void WorkWhileWaiting::WaitForInput(std::chrono::milliseconds longest) {
  StartWhatIsDue();
  inner_.WaitForInput(longest);
}

}  // namespace quipwall
