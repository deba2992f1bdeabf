#ifndef QUIPWALL_TESTS_FAKES_OPEN_DESCRIPTORS_H_
#define QUIPWALL_TESTS_FAKES_OPEN_DESCRIPTORS_H_

#include <filesystem>
#include <iterator>

namespace quipwall::testing {

/// How many descriptors this process holds open now. Compare two counts
/// taken the same way: the count itself holds one for its listing. Tests
/// use it to see that a file operation closed every file it opened.
inline long OpenDescriptorCount() {
  const std::filesystem::directory_iterator listing("/proc/self/fd");
  return static_cast<long>(std::distance(begin(listing), end(listing)));
}

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_OPEN_DESCRIPTORS_H_
