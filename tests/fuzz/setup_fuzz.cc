// The set-up dialogue over any keys typed at the local keyboard: it either
// runs out of keys and ends leaving no record behind, or writes a whole,
// signed pair of records whose every value is one the dialogue allows.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/records.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fuzz/fuzz_input.h"
#include "platform/linux_dos_files.h"
#include "setup/setup_dialogue.h"

namespace quipwall::fuzz {
namespace {

namespace fs = std::filesystem;

// The last words of a set-up that saved; typed keys echo, so only the end
// of what was printed tells.
constexpr std::string_view kSavedEnding =
    "Saving configuration files and initializing data!\r\n"
    "Thanks for using Quipwall for Spitfire!\r\n";

/// The door's folder, made once per process and emptied for each case.
struct DoorFolder {
  DoorFolder() : files(DriveMap(), folder.path()) {}
  void Empty() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
      fs::remove_all(entry.path());
    }
  }
  testing::ScopedTempDir folder;
  LinuxDosFiles files;
};

DoorFolder& TheFolder() {
  static DoorFolder folder;
  return folder;
}

bool IsFlag(std::int16_t value) { return value == 0 || value == 1; }

/// A stored path: the drive letter (or nothing), a colon and a backslash,
/// then the folder. (How it ends depends on where the field's width cut
/// the answer, which the record alone cannot tell.)
bool IsStoredPath(const std::string& field) {
  const std::string_view text(field);
  return text.substr(1, 2) == ":\\" || text.substr(0, 2) == ":\\";
}

void CheckRecords(const std::string& config_bytes, const std::string& post_bytes) {
  Check(config_bytes.size() == ConfigRecord::kSize, "the set-up record is 304 bytes");
  Check(post_bytes.size() == PostRecord::kSize, "the post record is 40 bytes");
  const ConfigRecord config = ConfigRecord::Decode(config_bytes);
  Check(SignatureMatches(config.Signature), "the set-up record is signed");
  Check(config.PostingOff == 0 && config.Reserved == 0, "posting is on and Reserved 0");
  Check(config.LinesPerPost >= 1 && config.LinesPerPost <= 30, "LinesPerPost is 1..30");
  Check(config.CommIrq >= 0 && config.CommIrq <= 15, "the IRQ is 0..15");
  if (config.CommIrq == 0) {
    Check(config.CommPort >= 1 && config.CommPort <= 4, "a default IRQ comes with port 1..4");
  } else {
    Check(config.CommPort != 0, "an explicit IRQ comes with an address");
  }
  Check(IsFlag(config.DefaultMessageOn) && IsFlag(config.TelegramsAllowed) &&
            IsFlag(config.SecretAllowed) && IsFlag(config.LocalSoundOn) &&
            IsFlag(config.LocalDisplayOn),
        "every Y/n answer is stored as 0 or 1");
  for (const std::string* path : {&config.DisplayPath, &config.WorkPath, &config.RootPath}) {
    Check(IsStoredPath(*path), "every path starts with a drive, a colon and a backslash");
  }
  const std::string fresh_post =
      std::string(kRecordSignature) + std::string("\0\0\xff\xff", 4) + std::string(30, '\0');
  Check(post_bytes == fresh_post, "the post record is the fresh no-post record");
}

void RunCase(FuzzInput& input) {
  DoorFolder& folder = TheFolder();
  folder.Empty();
  testing::FakePlatform fakes(folder.files);
  fakes.console.Type(input.Rest());
  fakes.console.input_ended = true;
  Door door(fakes.platform());
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;

  bool ended = false;
  try {
    RunSetup(door);
  } catch (const ProgramEnd&) {
    ended = true;
  } catch (const testing::FakeKeyWait::TooManyWaits&) {
    Check(false, "the set-up keeps waiting after the keyboard ran out");
  }
  Check(ended, "the set-up ends the program");
  Check(fakes.serial.open_calls == 0, "the set-up never opens the port");

  const bool config_written = fs::exists(folder.folder.path() / "SFQUIPWL.CFG");
  const bool post_written = fs::exists(folder.folder.path() / "SFQUIPWL.DAT");
  const std::string& printed = fakes.console.printed;
  const bool thanked =
      printed.size() >= kSavedEnding.size() &&
      printed.compare(printed.size() - kSavedEnding.size(), kSavedEnding.size(), kSavedEnding) == 0;
  Check(config_written == post_written, "the two records are written together");
  Check(config_written == thanked, "the set-up thanks the sysop exactly when it saved");
  if (config_written) {
    CheckRecords(folder.folder.ReadFile("SFQUIPWL.CFG"), folder.folder.ReadFile("SFQUIPWL.DAT"));
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.folder.path())) {
    const std::string name = entry.path().filename().string();
    Check(name == "SFQUIPWL.CFG" || name == "SFQUIPWL.DAT", "the set-up writes only its records");
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
