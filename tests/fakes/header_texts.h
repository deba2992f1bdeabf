#ifndef QUIPWALL_TESTS_FAKES_HEADER_TEXTS_H_
#define QUIPWALL_TESTS_FAKES_HEADER_TEXTS_H_

#include <string>
#include <string_view>

// The header texts the door begins its screens and its telegrams with, as
// a caller receives them or a file holds them. Written out here rather than
// taken from the door's code, so a changed text fails the tests; only the
// version comes from the build's project(), as the door's own does.
namespace quipwall::testing {

/// "Version 2.21": the word and the version this build was made as.
std::string VersionText();
/// An ANSI colour code: ESC [ `attributes` m.
std::string Sgr(std::string_view attributes);
/// The logon display's header above a post by `author` (its 30-character
/// field): for an ANSI caller, with its colours and the clearing of the
/// screen, or for a plain one.
std::string LogonHeader(std::string_view author, bool ansi);
/// A telegram's first line as its file holds it: the two bytes that mark
/// a telegram, the sender's 30-character name, CR LF (the date follows).
std::string TelegramHeader(std::string_view sender);

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_HEADER_TEXTS_H_
