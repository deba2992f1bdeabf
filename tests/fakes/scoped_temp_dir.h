#ifndef QUIPWALL_TESTS_FAKES_SCOPED_TEMP_DIR_H_
#define QUIPWALL_TESTS_FAKES_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace quipwall::testing {

/// A fresh temporary folder, removed with everything in it at the end.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to the file at `relative` (folders made as needed).
  void WriteFile(const std::filesystem::path& relative, std::string_view bytes) const;
  /// The whole content of the file at `relative`; empty when missing.
  std::string ReadFile(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_SCOPED_TEMP_DIR_H_
