// The install as a sysop or a packager runs it: `cmake --install` of the
// build that made this test into a fresh prefix, then the installed
// program and manual page used from there.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/e2e_support.h"
#include "e2e/private_tmux.h"
#include "fakes/fake_platform.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;
using quipwall::testing::ScopedTempDir;

/// What one shell command printed, and how it ended.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

CommandRun RunShell(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "command.out";
  const fs::path err = scratch / "command.err";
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

class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommand("cmake")) GTEST_SKIP() << "cmake is not on PATH, so nothing can be installed";
    if (!fs::exists(BuildDir() / "cmake_install.cmake")) {
      GTEST_SKIP() << "no install script in " << BuildDir();
    }
    const CommandRun install = RunShell("cmake --install " + ShellQuoted(BuildDir().string()) +
                                            " --prefix " + ShellQuoted(Prefix().string()),
                                        scratch_.path());
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }

  fs::path Prefix() const { return prefix_.path() / "usr" / "local"; }
  fs::path InstalledProgram() const { return Prefix() / "bin" / "sfquipw2"; }
  fs::path InstalledPage() const { return Prefix() / "share" / "man" / "man1" / "sfquipw2.1"; }

  ScopedTempDir prefix_;
  ScopedTempDir scratch_;
};

TEST_F(InstallEndToEnd, PrefixGetsTheProgramAndItsManualPageAsBuilt) {
  ASSERT_TRUE(fs::is_regular_file(InstalledProgram()));
  ASSERT_TRUE(fs::is_regular_file(InstalledPage()));
  EXPECT_EQ(ReadFileBytes(InstalledProgram()), ReadFileBytes(QUIPWALL_BINARY));
  EXPECT_EQ(ReadFileBytes(InstalledPage()), ReadFileBytes(SourcePage()));
  const fs::perms perms = fs::status(InstalledProgram()).permissions();
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << "every user may run the door";
  EXPECT_EQ(perms & fs::perms::others_write, fs::perms::none);
  EXPECT_EQ(fs::status(InstalledPage()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallEndToEnd, InstalledProgramRunsFromThePrefixInAnEmptyDoorFolder) {
  ScopedTempDir door_folder;
  const CommandRun run = RunShell("cd " + ShellQuoted(door_folder.path().string()) + " && " +
                                      ShellQuoted(InstalledProgram().string()),
                                  scratch_.path());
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
  const CommandRun run = RunShell(
      "groff -ww -man -Tutf8 -z " + ShellQuoted(InstalledPage().string()), scratch_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(InstallEndToEnd, ManShowsTheInstalledPageWithEverySection) {
  if (!HaveCommand("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  if (!HaveCommand("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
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
    EXPECT_NE(run.out.find(std::string("\n") + section + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace quipwall::e2e
