#ifndef QUIPWALL_TESTS_E2E_RECORD_LOCK_H_
#define QUIPWALL_TESTS_E2E_RECORD_LOCK_H_

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

// A record file's lock held by the test process as another node would hold
// it: the same whole-file open-file-description lock the door takes.
namespace quipwall::e2e {

class HeldRecordLock {
 public:
  /// Opens `path` and waits for its lock; held() tells whether it was got.
  explicit HeldRecordLock(const std::filesystem::path& path)
      : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) return;
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    int result = -1;
    do {
      result = fcntl(fd_, F_OFD_SETLKW, &whole_file);
    } while (result != 0 && errno == EINTR);
    held_ = result == 0;
  }
  ~HeldRecordLock() { Release(); }
  HeldRecordLock(const HeldRecordLock&) = delete;
  HeldRecordLock& operator=(const HeldRecordLock&) = delete;

  bool held() const { return held_; }
  /// Lets go of the lock (closing the file does).
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace quipwall::e2e

#endif  // QUIPWALL_TESTS_E2E_RECORD_LOCK_H_
