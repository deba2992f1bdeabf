#ifndef QUIPWALL_TESTS_E2E_DOOR_TEXTS_H_
#define QUIPWALL_TESTS_E2E_DOOR_TEXTS_H_

#include <string_view>

// The door's texts as a caller sees them, colour codes left out: what the
// end-to-end tests wait for on the line. Written out here rather than
// taken from the door's code, so a changed text fails the tests.
namespace quipwall::e2e {

/// The main menu's prompt.
inline constexpr std::string_view kMenuPrompt = "Choose an option ";
/// The line editor's first line on entering a message.
inline constexpr std::string_view kBegin = "You may begin...";
/// After a message is entered: save it now or keep it for a telegram.
inline constexpr std::string_view kSaveNow = "(Y = save now, N = save later for telegram option) ";
/// Asked before a post whose author may stay hidden.
inline constexpr std::string_view kSecretly = "Send this post secretly? (Y/n)";
/// Shown instead of saving when the sysop has turned posting off.
inline constexpr std::string_view kPostingOff =
    "The sysop has the save feature turned off at this time...";
/// The review of a new message asks this before it saves it.
inline constexpr std::string_view kReviewSave = "Do you wish to save this message? (Y/n)";
/// The telegram's first question.
inline constexpr std::string_view kRecipient = "Who do you wish to send the telegram to? ";
/// The ~P pause.
inline constexpr std::string_view kPause = "Press any key to continue";
/// The pause between pages of a post under review.
inline constexpr std::string_view kReviewPause = "Press a key to continue";
/// The logon display's author line for a secret post.
inline constexpr std::string_view kSecretAuthor = "Gee, I don't know who?";
/// The logon display's label before the author's name.
inline constexpr std::string_view kAuthorLabel = "Message left by: ";
/// The serial kit's banner, as the farewell repeats it.
inline constexpr std::string_view kKitBanner = "Quipwall serial kit for Linux 1.0";
/// The first of the main menu's rows only the sysop gets.
inline constexpr std::string_view kSysopRow = "1) Erase Post";
/// The farewell's greeting before the board's name.
inline constexpr std::string_view kFarewell = "Thanks for using ";
/// The drop-file trap's two lines on the local screen.
inline constexpr std::string_view kDropFileTrap =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT\nhalting program...";

}  // namespace quipwall::e2e

#endif  // QUIPWALL_TESTS_E2E_DOOR_TEXTS_H_
