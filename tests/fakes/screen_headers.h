#ifndef QUIPWALL_TESTS_FAKES_SCREEN_HEADERS_H_
#define QUIPWALL_TESTS_FAKES_SCREEN_HEADERS_H_

#include <string>
#include <string_view>

// The title and header texts the door's screens begin with, as a caller
// receives them. Written out here rather than taken from the door's code,
// so a changed text fails the tests; only the version comes from the
// build's project(), as the door's own does.
namespace quipwall::testing {

/// "Version 2.21": the word and the version this build was made as.
std::string VersionText();
/// An ANSI colour code: ESC [ `attributes` m.
std::string Sgr(std::string_view attributes);
/// The logon display's header above a post by `author` (its 30-character
/// field): for an ANSI caller, with its colours and the clearing of the
/// screen, or for a plain one.
std::string LogonHeader(std::string_view author, bool ansi);

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_SCREEN_HEADERS_H_
