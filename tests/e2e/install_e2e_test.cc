// The install as a sysop or a packager runs it: `cmake --install` of the
// build that made this test into a fresh prefix, then the installed
// program and manual page used from there.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/private_tmux.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;
using quipwall::testing::ScopedTempDir;

/// What one shell command printed, and how it ended.
struct CommandRun {
  // The raw value of std::system, not an exit code: comparing it with 0 is sound, but a particular
  // exit code has to come out through WIFEXITED and WEXITSTATUS. It is -1 until a command has run.
  int status = -1;
  std::string out;
  std::string err;
};

// Hands `command` to the shell as it stands, so callers put paths through ShellQuoted first and
// may use `&&`, pipes and globs. Each run overwrites the two output files in `scratch`; the texts
// are read back before returning, so one folder serves many runs, but only one at a time.
CommandRun RunShell(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "command.out";
  const fs::path err = scratch / "command.err";
  // The parentheses make the redirections cover the whole command: without them `cd folder &&
  // program` would have only the program's output caught. With /dev/null as input, a command that
  // reads gets end of file instead of waiting on a terminal.
  const std::string line = "(" + command + ") </dev/null >" + ShellQuoted(out.string()) + " 2>" +
                           ShellQuoted(err.string());
  CommandRun run;
  run.status = std::system(line.c_str());
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

/// The build folder of the program under test: the door is built at its top.
fs::path BuildDir() { return fs::path(QUIPWALL_BINARY).parent_path(); }

fs::path SourcePage() { return fs::path(QUIPWALL_SOURCE_DIR) / "doc" / "sfquipw2.1"; }

// GoogleTest builds a fresh fixture for each test, so each one runs its own install into its own
// prefix and may change what it finds there.
class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test's body from running, so the tests below
    // can count on a finished install.
    if (!HaveCommand("cmake")) GTEST_SKIP() << "cmake is not on PATH, so nothing can be installed";
    if (!fs::exists(BuildDir() / "cmake_install.cmake")) {
      GTEST_SKIP() << "no install script in " << BuildDir();
    }
    // `--prefix` overrides the prefix the build was configured with, which keeps the install
    // inside the temporary folder.
    const CommandRun install = RunShell("cmake --install " + ShellQuoted(BuildDir().string()) +
                                            " --prefix " + ShellQuoted(Prefix().string()),
                                        scratch_.path());
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }

  // Nothing creates this folder beforehand; the install has to make the whole path itself.
  fs::path Prefix() const { return prefix_.path() / "usr" / "local"; }
  fs::path InstalledProgram() const { return Prefix() / "bin" / "sfquipw2"; }
  fs::path InstalledPage() const { return Prefix() / "share" / "man" / "man1" / "sfquipw2.1"; }

  ScopedTempDir prefix_;
  // Kept apart from prefix_ so that the commands' output files never mix with the installed ones.
  ScopedTempDir scratch_;
};

// Without a newline `find` gives npos and the whole text comes back; an empty text stays empty.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

fs::path SourceFile(const fs::path& relative) { return fs::path(QUIPWALL_SOURCE_DIR) / relative; }

/// The telnet service as an install under `prefix` holds it: the example's
/// paths of the wrapper and the door made those of the install.
std::string ServiceUnitFor(const std::string& prefix) {
  std::string unit = ReadFileBytes(SourceFile("scripts/telnet/quipwall-telnet@.service"));
  for (const auto& [example, installed] :
       {std::pair<std::string, std::string>{"/usr/local/lib/quipwall/quipwall-telnet.sh",
                                            prefix + "/lib/quipwall/quipwall-telnet.sh"},
        std::pair<std::string, std::string>{"/usr/local/bin/sfquipw2", prefix + "/bin/sfquipw2"}}) {
    // Replaces just the first mention of each path.
    const std::size_t at = unit.find(example);
    // A missing path returns this sentence in place of the unit, so the caller's comparison fails
    // and prints the reason.
    if (at == std::string::npos) return "(the example unit names no " + example + ")";
    unit.replace(at, example.size(), installed);
  }
  return unit;
}

/// The value of `key`= in a systemd unit, from its first such line.
std::string UnitSetting(const std::string& unit, const std::string& key) {
  // The leading newline ties the key to the start of a line, so a key that is merely the tail of a
  // longer one does not match. A setting on the very first line is not found.
  const std::size_t at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // Steps over the newline, the key and the `=`: for the nine letters of ExecStart the value
  // begins 11 characters after `at`. If no newline follows, the count below is huge and substr
  // stops at the end of the text.
  const std::size_t begin = at + key.size() + 2;
  return unit.substr(begin, unit.find('\n', begin) - begin);
}

TEST_F(InstallEndToEnd, PrefixGetsTheProgramAndItsManualPageAsBuilt) {
  ASSERT_TRUE(fs::is_regular_file(InstalledProgram()));
  ASSERT_TRUE(fs::is_regular_file(InstalledPage()));
  // Equal bytes also mean that the install neither strips the program nor rewrites anything in it.
  EXPECT_EQ(ReadFileBytes(InstalledProgram()), ReadFileBytes(QUIPWALL_BINARY));
  EXPECT_EQ(ReadFileBytes(InstalledPage()), ReadFileBytes(SourcePage()));
  const fs::perms perms = fs::status(InstalledProgram()).permissions();
  // fs::perms is a scoped enumeration with no conversion to bool, hence the comparison with
  // `none`.
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << "every user may run the door";
  EXPECT_EQ(perms & fs::perms::others_write, fs::perms::none);
  EXPECT_EQ(fs::status(InstalledPage()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallEndToEnd, PrefixGetsTheReadmeAndTheTelnetRecipeWithTheInstallsPaths) {
  const fs::path wrapper = Prefix() / "lib" / "quipwall" / "quipwall-telnet.sh";
  const fs::path units = Prefix() / "lib" / "systemd" / "system";
  EXPECT_EQ(ReadFileBytes(Prefix() / "share" / "doc" / "quipwall" / "README.md"),
            ReadFileBytes(SourceFile("README.md")));
  EXPECT_EQ(ReadFileBytes(wrapper), ReadFileBytes(SourceFile("scripts/telnet/quipwall-telnet.sh")));
  EXPECT_NE(fs::status(wrapper).permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(ReadFileBytes(units / "quipwall-telnet.socket"),
            ReadFileBytes(SourceFile("scripts/telnet/quipwall-telnet.socket")));

  const std::string service = ReadFileBytes(units / "quipwall-telnet@.service");
  // The service is the one file here that differs from its source, because it names the wrapper
  // and the program by absolute path.
  EXPECT_EQ(service, ServiceUnitFor(Prefix().string()));
  EXPECT_EQ(UnitSetting(service, "ExecStart"), wrapper.string());
  EXPECT_EQ(UnitSetting(service, "Environment"), "QUIPWALL_DOOR_DIR=/srv/bbs/door")
      << "the board's own folder, to be set";
  // UnitSetting stops at the first Environment line, so this second one is looked for in the whole
  // text. The closing newline keeps a longer path from matching.
  EXPECT_NE(service.find("Environment=QUIPWALL_PROGRAM=" + InstalledProgram().string() + "\n"),
            std::string::npos)
      << service;
  EXPECT_EQ(fs::status(units / "quipwall-telnet@.service").permissions() & fs::perms::others_write,
            fs::perms::none);
}

TEST_F(InstallEndToEnd, InstalledProgramRunsFromThePrefixInAnEmptyDoorFolder) {
  // A folder of its own rather than scratch_: RunShell writes its output files there, and the
  // check for an empty folder at the end would find them.
  ScopedTempDir door_folder;
  const CommandRun run = RunShell("cd " + ShellQuoted(door_folder.path().string()) + " && " +
                                      ShellQuoted(InstalledProgram().string()),
                                  scratch_.path());
  // WEXITSTATUS has a meaning only for a process that exited normally, so this must come first.
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kEndedOnError);
  EXPECT_EQ(run.out, "You must first run  SFQUIPW2 /cfg  before using this program.\n");
  EXPECT_EQ(run.err, "sfquipw2: not set up: " + (door_folder.path() / "SFQUIPWL.DAT").string() +
                         " and SFQUIPWL.CFG beside it hold no set-up; run sfquipw2 /CFG in that "
                         "folder\n");
  EXPECT_TRUE(fs::is_empty(door_folder.path())) << "a run that fails makes no file";
}

TEST_F(InstallEndToEnd, InstalledManualPageFormatsWithoutAWarning) {
  if (!HaveCommand("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  // `-ww` turns on every warning and `-z` drops the formatted page. A warning need not change
  // groff's exit status, so the empty error output is the real check.
  const CommandRun run = RunShell(
      "groff -ww -man -Tutf8 -z " + ShellQuoted(InstalledPage().string()), scratch_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(InstallEndToEnd, ManShowsTheInstalledPageWithEverySection) {
  if (!HaveCommand("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  if (!HaveCommand("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
  // `-l` formats the file named instead of searching the manual path, cat keeps a pager from
  // waiting for keys, and the fixed width and locale make the output independent of the user's
  // settings.
  const CommandRun run = RunShell("MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " +
                                      ShellQuoted(InstalledPage().string()),
                                  scratch_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("SFQUIPW2(1)"), std::string::npos) << run.out;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "MODES", "DROP FILE", "FILES",
                              "DOS PATHS", "ENVIRONMENT", "THE CALLER'S LINE", "LOCAL SCREEN",
                              "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"}) {
    SCOPED_TRACE(section);
    // With a newline on both sides only a heading alone at the left margin counts; the same word
    // inside a paragraph does not.
    EXPECT_NE(run.out.find(std::string("\n") + section + "\n"), std::string::npos);
  }
}

/// The Debian package of the build under test, made by CPack into a scratch
/// folder.
class DebianPackageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"cpack", "dpkg", "dpkg-deb", "tar"}) {
      if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not on PATH";
    }
    if (!fs::exists(BuildDir() / "CPackConfig.cmake")) {
      GTEST_SKIP() << "no CPackConfig.cmake in " << BuildDir();
    }
    const fs::path out = scratch_.path() / "package";
    // `-B` sends the package and CPack's working files to the scratch folder rather than the
    // folder the test is run from.
    const CommandRun pack =
        Run("cpack --config " + ShellQuoted((BuildDir() / "CPackConfig.cmake").string()) +
            " -G DEB -B " + ShellQuoted(out.string()));
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    // Only after the status check above is the folder sure to be there; the iterator throws on a
    // missing one. CPack's own working folder beside the package is passed over for lack of the
    // extension.
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      if (entry.path().extension() == ".deb") package_ = entry.path();
    }
    ASSERT_FALSE(package_.empty()) << pack.out;
  }

  CommandRun Run(const std::string& command) { return RunShell(command, scratch_.path()); }
  // Already quoted for the shell, so callers add it to a command as it is.
  std::string Package() const { return ShellQuoted(package_.string()); }

  /// The package's control field `name`.
  std::string Field(const std::string& name) {
    // Asked for a single field, dpkg-deb prints the bare value without its name. An absent field
    // gives an empty string, which the Depends check relies on.
    const CommandRun run = Run("dpkg-deb -f " + Package() + " " + name);
    EXPECT_EQ(run.status, 0) << run.err;
    return FirstLine(run.out);
  }

  /// The program's version as --version says it.
  std::string ProgramVersion() {
    const CommandRun run = Run(ShellQuoted(QUIPWALL_BINARY) + " --version");
    const std::string prefix = "sfquipw2 (Quipwall) ";
    // `rfind` with position 0 can match only at the start, so this is a starts-with test. The
    // sentence returned on a mismatch makes the caller's comparison fail and show what was
    // printed.
    if (run.out.rfind(prefix, 0) != 0) return "(no version from --version: " + run.out + ")";
    return FirstLine(run.out.substr(prefix.size()));
  }

  ScopedTempDir scratch_;
  fs::path package_;
};

// Every file the package holds, with its mode, and what each holds.
TEST_F(DebianPackageEndToEnd, HoldsTheProgramTheManualPageTheReadmeAndTheTelnetRecipe) {
  EXPECT_EQ(Field("Package"), "quipwall");
  EXPECT_EQ(Field("Version"), ProgramVersion());
  EXPECT_EQ(Field("Architecture"), FirstLine(Run("dpkg --print-architecture").out));
  if (kUnderSanitizer) {
    EXPECT_NE(Field("Depends").find("libc6"), std::string::npos)
        << "a sanitized program takes the shared libraries it needs";
  } else {
    EXPECT_EQ(Field("Depends"), "") << "the program is linked whole: it needs no shared library";
  }
  EXPECT_FALSE(Field("Maintainer").empty());

  // The status of a pipeline is that of its last command, so a failing dpkg-deb shows up in the
  // compared text rather than in `status`.
  const CommandRun control = Run("dpkg-deb --ctrl-tarfile " + Package() + " | tar -t | sort");
  ASSERT_EQ(control.status, 0) << control.err;
  EXPECT_EQ(control.out, "./control\n./md5sums\n")
      << "no maintainer script: installing enables and starts nothing";

  // awk drops the folders, whose mode begins with `d`, and keeps mode, owner and path; sorting on
  // the path makes the order within the archive irrelevant.
  const CommandRun listing = Run("dpkg-deb --fsys-tarfile " + Package() +
                                 " | tar -tv | awk '$1 !~ /^d/ { print $1, $2, $NF }' | sort -k3");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.out,
            "-rwxr-xr-x root/root ./usr/bin/sfquipw2\n"
            "-rwxr-xr-x root/root ./usr/lib/quipwall/quipwall-telnet.sh\n"
            "-rw-r--r-- root/root ./usr/lib/systemd/system/quipwall-telnet.socket\n"
            "-rw-r--r-- root/root ./usr/lib/systemd/system/quipwall-telnet@.service\n"
            "-rw-r--r-- root/root ./usr/share/doc/quipwall/README.md\n"
            "-rw-r--r-- root/root ./usr/share/man/man1/sfquipw2.1\n");

  const fs::path tree = scratch_.path() / "tree";
  ASSERT_EQ(Run("dpkg-deb -x " + Package() + " " + ShellQuoted(tree.string())).status, 0);
  EXPECT_EQ(ReadFileBytes(tree / "usr/share/man/man1/sfquipw2.1"), ReadFileBytes(SourcePage()));
  EXPECT_EQ(ReadFileBytes(tree / "usr/share/doc/quipwall/README.md"),
            ReadFileBytes(SourceFile("README.md")));
  EXPECT_EQ(ReadFileBytes(tree / "usr/lib/quipwall/quipwall-telnet.sh"),
            ReadFileBytes(SourceFile("scripts/telnet/quipwall-telnet.sh")));
  EXPECT_EQ(ReadFileBytes(tree / "usr/lib/systemd/system/quipwall-telnet.socket"),
            ReadFileBytes(SourceFile("scripts/telnet/quipwall-telnet.socket")));
  // The package installs under /usr, not /usr/local, so here the example's /usr/local/bin/sfquipw2
  // has to read /usr/bin/sfquipw2.
  EXPECT_EQ(ReadFileBytes(tree / "usr/lib/systemd/system/quipwall-telnet@.service"),
            ServiceUnitFor("/usr"));
}

// dpkg installs the package into a scratch root whose package database is
// a copy of this machine's (so its dependencies and shared folders are
// those of a real install), the program runs from there, and removing and
// purging it leaves no file of it behind.
TEST_F(DebianPackageEndToEnd, InstallsAndRemovesCleanlyInAScratchRoot) {
  if (!fs::is_regular_file("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database here";
  const fs::path root = scratch_.path() / "root";
  const fs::path admin = root / "var" / "lib" / "dpkg";
  // With `--root`, dpkg looks for its database below that root, so the folders and the status file
  // must stand there before its first run.
  for (const char* folder : {"info", "updates", "triggers"}) fs::create_directories(admin / folder);
  fs::copy_file("/var/lib/dpkg/status", admin / "status");
  // These lists say which files each package in the copied status owns. Without them dpkg warns
  // about every package, and the check for empty error output below fails. The glob stays outside
  // the quotes so that the shell expands it.
  ASSERT_EQ(Run("cp /var/lib/dpkg/info/*.list " + ShellQuoted((admin / "info").string())).status,
            0);
  // The log goes outside `root`, where the search for leftovers at the end does not see it. dpkg
  // refuses to install for an ordinary user unless forced.
  const std::string dpkg = "dpkg --root=" + ShellQuoted(root.string()) +
                           " --log=" + ShellQuoted((scratch_.path() / "dpkg.log").string()) +
                           (geteuid() == 0 ? "" : " --force-not-root");

  const CommandRun install = Run(dpkg + " --install " + Package());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_EQ(install.err, "");
  // The last word is the state reached: `installed` means configured too, not merely unpacked.
  EXPECT_EQ(Run(dpkg + " --status quipwall | grep '^Status:'").out,
            "Status: install ok installed\n");

  const fs::path program = root / "usr" / "bin" / "sfquipw2";
  const CommandRun version = Run(ShellQuoted(program.string()) + " --version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "sfquipw2 (Quipwall) " + ProgramVersion() + "\n");
  const std::string service =
      ReadFileBytes(root / "usr" / "lib" / "systemd" / "system" / "quipwall-telnet@.service");
  const std::string wrapper = UnitSetting(service, "ExecStart");
  EXPECT_EQ(wrapper, "/usr/lib/quipwall/quipwall-telnet.sh");
  // relative_path() takes off the leading slash. Joining `root` with an absolute path would
  // discard `root` and test the machine's own file instead.
  EXPECT_TRUE(fs::is_regular_file(root / fs::path(wrapper).relative_path())) << wrapper;

  const CommandRun listed = Run(dpkg + " --listfiles quipwall");
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Collected before the removal, while dpkg can still list them, so that each can be looked for
  // afterwards.
  std::vector<fs::path> files;
  for (std::size_t begin = 0; begin < listed.out.size();) {
    const std::size_t end = listed.out.find('\n', begin);
    const fs::path file = root / fs::path(listed.out.substr(begin, end - begin)).relative_path();
    // The listing names folders such as /usr as well; only regular files are kept.
    if (fs::is_regular_file(file)) files.push_back(file);
    begin = end == std::string::npos ? listed.out.size() : end + 1;
  }
  EXPECT_EQ(files.size(), 6u) << listed.out;

  const CommandRun remove = Run(dpkg + " --remove quipwall");
  ASSERT_EQ(remove.status, 0) << remove.out << remove.err;
  for (const fs::path& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(root / "usr" / "lib" / "quipwall")) << "its own folder goes too";

  const CommandRun purge = Run(dpkg + " --purge quipwall");
  ASSERT_EQ(purge.status, 0) << purge.out << purge.err;
  EXPECT_NE(Run(dpkg + " --status quipwall").status, 0) << "dpkg knows the package no more";
  std::vector<std::string> left;
  // dpkg's own database outlives the purge, so files below `admin` are passed over, as are
  // folders, which other packages may share.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() && !entry.path().string().starts_with(admin.string())) {
      left.push_back(entry.path().string());
    }
  }
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(left.empty()) << left.front();
  // dpkg keeps status changes here until it merges them into the status file; an empty folder
  // means none is pending.
  EXPECT_TRUE(fs::is_empty(admin / "updates"));
}

}  // namespace
}  // namespace quipwall::e2e
