#ifndef QUIPWALL_TESTS_LINE_PTY_LINE_H_
#define QUIPWALL_TESTS_LINE_PTY_LINE_H_

#include <pty.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace quipwall {

/// A pseudo-terminal pair: the master is the caller's end, the slave the
/// host's device, which the host keeps open as a board would.
class PtyLine {
 public:
  PtyLine() {
    char name[256] = {};
    EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  ~PtyLine() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace quipwall

#endif  // QUIPWALL_TESTS_LINE_PTY_LINE_H_
