/*
 * Spells out the door's logon, telegram and colour texts for tests to compare with, padding or
 * cutting the telegram's sender through FixedText.
 */
#include "fakes/header_texts.h"

#include "fakes/record_bytes.h"

namespace quipwall::testing {

namespace {

const std::string kDashes(77, '-');

}  // namespace

std::string VersionText() { return "Version " QUIPWALL_VERSION; }

std::string Sgr(std::string_view attributes) { return "\x1b[" + std::string(attributes) + "m"; }

std::string LogonHeader(std::string_view author, bool ansi) {
  if (!ansi) {
    return "\r\n\r\n\r\nQuipwall For Spitfire " + VersionText() + " Call in with 8N1\r\n" +
           kDashes + "\r\nMessage left by: " + std::string(author) + "\r\n" + kDashes + "\r\n";
  }
  // The place of each CR LF counts in a byte-for-byte comparison: the first follows 8N1 before the
  // colour changes, while the last comes after the final colour code.
  return "\x1b[2J\x1b[H\x1b[1;1H" + Sgr("0;1;34;40") + "Quipwall For Spitfire " + Sgr("0;31;40") +
         VersionText() + " " + Sgr("0;1;32;40") + "Call in with " + Sgr("0;1;33;40") + "8N1\r\n" +
         Sgr("0;1;37;40") + kDashes + "\r\n" + Sgr("0;35;40") +
         "Message left by: " + std::string(author) + "\r\n" + Sgr("0;1;37;40") + kDashes +
         Sgr("0;35;40") + "\r\n";
}

std::string TelegramHeader(std::string_view sender) {
  return "\x03\x04, this telegram was sent by " + FixedText(sender, 30) + "\r\n";
}

}  // namespace quipwall::testing
