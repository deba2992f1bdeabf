#ifndef QUIPWALL_PLATFORM_DETACHED_RUN_H_
#define QUIPWALL_PLATFORM_DETACHED_RUN_H_

#include <functional>

// Work that must never hold up the caller: done by a process of its own.
namespace quipwall {

/// Runs `work` in a new process apart from this one and returns as soon
/// as that process exists, without waiting for the work. The process has
/// no terminal, none of this one's descriptors (its standard streams lead
/// nowhere, so the caller's line closes when this run ends, whatever the
/// work still does), the default signal handling, and ends when `work`
/// returns; nothing it throws comes back. Each call first reaps the
/// processes earlier calls made that have ended (so this process must
/// have no other children to wait for). False when no process could be
/// made: the work was then not done.
bool RunDetached(const std::function<void()>& work);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_DETACHED_RUN_H_
