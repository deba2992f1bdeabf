#include "door/error_traps.h"

#include "doorkit/program_end.h"

namespace quipwall {

void ErrorTraps::Push(TrapHandler handler) { handlers_.push_back(std::move(handler)); }

void ErrorTraps::Pop() {
  if (!handlers_.empty()) handlers_.pop_back();
}

TrapAction ErrorTraps::Raise(const RunTimeFailure& failure) {
  if (handlers_.empty()) throw ProgramEnd{};
  // Copy: a handler may arm or disarm traps while it runs.
  TrapHandler handler = handlers_.back();
  return handler(failure);
}

}  // namespace quipwall
