#ifndef QUIPWALL_DOOR_DROP_FILES_H_
#define QUIPWALL_DOOR_DROP_FILES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/dos_files.h"

// The host boards' drop files: which one a path names, and what each says
// about the caller, in one form for the visit and the logon display.
namespace quipwall {

/// The kinds of drop file the door reads.
enum class DropFileFormat {
  kSfDoors,  // SFDOORS.DAT, and any name the others do not claim
  kDoor32,   // DOOR32.SYS
  kDoorSys,  // DOOR.SYS, the 52-line form and the older 31-line one
  kDorInfo,  // DORINFOn.DEF
};

/// The format of the drop file at `dos_path`, by the file's own name
/// without regard to case: DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF (n letters
/// or digits); every other name is read as SFDOORS.DAT.
DropFileFormat DropFileFormatOf(std::string_view dos_path);

/// What a reading is for. A visit takes the whole caller; the logon display
/// only the connection and the terminal, and reads no other line as a
/// number (so no other line can stop it).
enum class DropFileUse { kVisit, kLogonDisplay };

/// What a drop file says about its caller. A field is empty when the file
/// ends before its line or the use does not take it: the door then keeps
/// what start-up gave it, as for a short SFDOORS.DAT.
struct DropFileCaller {
  /// The caller's name: control bytes (below 32, and 127) removed; then
  /// through ProperName from an SFDOORS.DAT, and in the case the board
  /// wrote it (trailing blanks dropped) from every other file.
  std::optional<std::string> name{};
  /// True for a caller at the board's own console, false for one on a line.
  std::optional<bool> local{};
  /// The caller's line as a serial-kit setting ("handed:N", "stdio") when
  /// the file names one (Door32LineSetting); the caller is then remote.
  std::optional<std::string> line{};
  /// The minute of the day (ClockMinutes) the caller's time runs out.
  std::optional<std::int32_t> end_minute{};
  /// True for a terminal that takes ANSI (and colour).
  std::optional<bool> ansi{};
  std::optional<std::int16_t> security{};

  bool operator==(const DropFileCaller&) const = default;
};

/// Reads the drop file at `dos_path` in the format its name gives. A
/// failure to open or read it, or a number in a taken line that does not
/// fit its field, goes to the innermost trap, which ends the program. A
/// line that shows the file is in another layout than its name gives
/// leaves a warning for the sysop (SysopLog::NoteWarning); the reading
/// goes on.
DropFileCaller ReadDropFile(Door& door, std::string_view dos_path, DropFileUse use);
/// As ReadDropFile, from `opened` when it holds the file already open
/// (else it is opened as there).
DropFileCaller ReadDropFile(Door& door, std::string_view dos_path, DropFileUse use,
                            std::unique_ptr<TextReader> opened);

/// A drop file found, and when it opened, the file open at its first line,
/// so that it is found and opened once for the whole run.
struct FoundDropFile {
  std::string path;
  std::unique_ptr<TextReader> opened;

  /// The open file when it is the one at `dos_path`, else nothing (the
  /// reader then opens the file itself); either way nothing is kept.
  std::unique_ptr<TextReader> TakeIfAt(std::string_view dos_path);
};

/// The drop file the logon display reads in the board's root folder `root`
/// (a DOS folder ending in a separator): the first of SFDOORS.DAT,
/// DOOR32.SYS, DOOR.SYS and DORINFO1.DEF there that is not missing (one
/// that cannot be opened for another reason is taken, and its reading
/// fails); SFDOORS.DAT when all are missing, whose reading then fails as it
/// always has.
std::string LogonDropFilePath(DosFiles& files, std::string_view root);

/// The caller's line a DOOR32.SYS names, from its first two lines (comm
/// type, handle), as a serial-kit setting: for a serial line (1) or a
/// telnet connection (2) the handle as "handed:N", which the kit judges by
/// what the descriptor is (a handle that is none, such as -1, leaves the
/// standard streams); for comm type 0 "stdio" when
/// `standard_streams_carry_caller` (a board on Linux writes 0 for a door
/// whose caller is on its standard input and output), else nullopt for the
/// sysop at the local keyboard. Nullopt too for a missing handle or a
/// number out of its field's range (on which the trapped reading stops).
std::optional<std::string> Door32LineSetting(std::string_view comm_type_line,
                                             std::optional<std::string_view> handle_line,
                                             bool standard_streams_carry_caller);

/// The caller's line the drop file at `dos_path` names, read before the
/// door runs and without traps (a failure is left for the door's own
/// reading): a DOOR32.SYS's (Door32LineSetting), or "stdio" for a DOOR.SYS
/// or DORINFOn.DEF whose port is 0 when `standard_streams_carry_caller`;
/// nullopt for every other file, or when the file says no such thing.
std::optional<std::string> DropFileLineSetting(DosFiles& files, std::string_view dos_path,
                                               bool standard_streams_carry_caller);

/// What the look before the door found: the caller's line the file names
/// (as DropFileLineSetting) and the file, open again at its first line
/// when it was opened and read without a failure, for the mode's reading.
struct DropFileLook {
  std::optional<std::string> line;
  FoundDropFile file;
};
/// Looks at `found` (opening it when it is not open and its format names
/// a line) as DropFileLineSetting does, and keeps the file for the mode.
DropFileLook LookAtDropFile(DosFiles& files, FoundDropFile found,
                            bool standard_streams_carry_caller);

/// The logon display's drop file (as LogonDropFilePath chooses it) and,
/// when it opened, the file open for reading, so it is opened once.
FoundDropFile FindLogonDropFile(DosFiles& files, std::string_view root);

/// When the caller's file handed a line over: tells the serial kit to use
/// it and makes sure a port is opened for it (the set-up's, else COM1's
/// number).
void TakeHandedOverLine(Door& door, const DropFileCaller& caller);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_DROP_FILES_H_
