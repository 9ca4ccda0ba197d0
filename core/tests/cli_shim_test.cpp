// The launcher link in a folder of the test's own: never the machine's
// /usr/local/bin, which a test running as root could change.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "commands/cli_shim.hpp"
#include "config/version.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// A regular file at the install path with exactly these bytes counts as the launcher, both in the
// status and when installing.
constexpr const char* kLauncher = "#!/bin/sh\nexec kestrane \"$@\"\n";

// Each test gets a temp folder with the launcher at resources/bundled-cli/kestrane and an empty
// bin folder. bin/kestrane is the install path.
class CliShim : public ::testing::Test {
 protected:
  CliShim() {
    source_ = dir_.write_file("resources/bundled-cli/kestrane", kLauncher);
    fs::create_directories(dir_.path() / "bin");
  }

  ShimPlaces places() const {
    // The resource folder comes from a function, so a test can make it throw. The launcher source
    // is expected beneath it at bundled-cli/kestrane.
    return ShimPlaces{install_, [folder = dir_.path() / "resources"] { return folder; }};
  }

  // create_symlink stores the target as given, so a relative target resolves from the link's own
  // folder.
  void link(const fs::path& target, const fs::path& at) const { fs::create_symlink(target, at); }

  test::TempDir dir_{"kestrane-shim"};
  fs::path source_;
  fs::path install_ = dir_.path() / "bin" / "kestrane";
};

// installed is true whenever anything is at the install path, including a dangling link, a folder
// or a pipe. up_to_date is true only when the entry leads to the source, through absolute,
// relative or chained links, or is a regular file with the launcher's exact bytes.
TEST_F(CliShim, StatusTellsWhetherTheEntryIsThereAndCurrent) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    bool installed;
    bool up_to_date;
  } cases[] = {
      {"nothing installed", [] {}, false, false},
      {"absolute link", [this] { link(source_, install_); }, true, true},
      {"link relative to the install folder", [this] { link("../resources/bundled-cli/kestrane", install_); }, true,
       true},
      {"chain of links",
       [this] {
         // The chain is bin/kestrane -> ../hop -> the source. The relative "../hop" is read from
         // bin.
         link(source_, dir_.path() / "hop");
         link("../hop", install_);
       },
       true, true},
      {"link to an older launcher elsewhere",
       [this] { link(dir_.write_file("old/kestrane", "#!/bin/sh\n"), install_); }, true, false},
      {"dangling link", [this] { link(dir_.path() / "gone", install_); }, true, false},
      {"copy with the launcher's bytes", [this] { dir_.write_file("bin/kestrane", kLauncher); }, true, true},
      {"copy with other bytes", [this] { dir_.write_file("bin/kestrane", "#!/bin/sh\necho\n"); }, true, false},
      {"folder", [this] { fs::create_directory(install_); }, true, false},
      {"pipe", [this] { ASSERT_EQ(::mkfifo(install_.c_str(), 0600), 0); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Both entries are cleared before each case and errors are ignored, since most cases never
    // create them.
    fs::remove_all(install_, ignored);
    fs::remove(dir_.path() / "hop", ignored);
    c.arrange();

    const CliShimStatus status = probe_cli_shim(places());
    EXPECT_EQ(status.install_path, install_.string());
    EXPECT_EQ(status.source_path, source_.string());
    EXPECT_EQ(status.installed, c.installed);
    EXPECT_EQ(status.up_to_date, c.up_to_date);
  }
}

// Each accepted starting state ends as an absolute link to the source. The check on the
// ".kestrane-tmp" name shows that the temporary entry used beside the install path does not
// remain.
TEST_F(CliShim, InstallReplacesOnlyTheProgramsOwnLauncherOrALinkToNothing) {
  for (const char* before :
       {"nothing", "older launcher link", "dangling link", "copy of the launcher", "installed already"}) {
    SCOPED_TRACE(before);
    const std::string what = before;
    // Unlike the refused link to tools/kestrane below, this target sits in a bundled-cli folder,
    // although its bytes differ from the launcher.
    if (what == "older launcher link") link(dir_.write_file("old-release/bundled-cli/kestrane", "old"), install_);
    if (what == "dangling link") link(dir_.path() / "gone", install_);
    if (what == "copy of the launcher") dir_.write_file("bin/kestrane", kLauncher);

    const CliShimStatus status = install_cli_shim_at(places());
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.up_to_date);
    ASSERT_TRUE(fs::is_symlink(install_));
    EXPECT_EQ(fs::read_symlink(install_), source_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(install_.string() + ".kestrane-tmp"))) << "nothing is left beside it";
    // Removing the link gives the next iteration an empty install path.
    if (what != "installed already") fs::remove(install_);
  }
}

// Each refusal names the path and what is there, then adds the same advice. A pipe is reported as
// a file that is not the launcher. The entry's kind, bytes and link target are checked to be
// unchanged.
TEST_F(CliShim, InstallRefusesWhatIsTheWritersOwnAndLeavesItInPlace) {
  const std::string path = install_.string();
  const std::string advice = "; it was left as it is. Move or remove it, then install again.";
  const fs::path other_program = dir_.write_file("tools/kestrane", "#!/bin/sh\necho mine\n");
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"a file of other bytes", [&] { dir_.write_file("bin/kestrane", "my own script"); },
       path + " is a file that is not Kestrane's launcher" + advice},
      {"a link to another program", [&] { link(other_program, install_); },
       path + " is a link to " + other_program.string() + ", not to Kestrane's launcher" + advice},
      {"a folder", [&] { dir_.write_file("bin/kestrane/notes.txt", "kept"); }, path + " is a folder" + advice},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(install_.c_str(), 0600), 0); },
       path + " is a file that is not Kestrane's launcher" + advice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The entry's kind is recorded before the call and compared after it, to show the refusal
    // touched nothing.
    const fs::file_status kind = fs::symlink_status(install_);
    EXPECT_EQ(error_of([&] { install_cli_shim_at(places()); }), c.message);
    EXPECT_EQ(fs::symlink_status(install_).type(), kind.type()) << "the entry is left as it was";
    if (fs::is_regular_file(fs::symlink_status(install_))) {
      EXPECT_EQ(test::read_all(install_), "my own script");
    }
    if (fs::is_symlink(install_)) {
      EXPECT_EQ(fs::read_symlink(install_), other_program);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(install_.string() + ".kestrane-tmp")));
    // remove_all is needed because the folder case leaves a file inside.
    fs::remove_all(install_);
  }
}

TEST_F(CliShim, FailuresNameTheirCauseAndLeaveTheOldEntryInPlace) {
  // The new link cannot be made: the writer keeps the launcher they had.
  const fs::path old_launcher = dir_.write_file("old/bundled-cli/kestrane", "old");
  link(old_launcher, install_);
  // A non-empty folder at the temporary name makes creating the new link there fail with "File
  // exists" (os error 17). The old link is then kept.
  dir_.write_file("bin/kestrane.kestrane-tmp/blocker", "");
  EXPECT_EQ(error_of([&] { install_cli_shim_at(places()); }),
            "could not create symlink at " + install_.string() +
                ": File exists (os error 17) — try running with sudo or pick a writable directory");
  EXPECT_EQ(fs::read_symlink(install_), old_launcher);

  // The install folder cannot be made.
  ShimPlaces blocked = places();
  // The install folder's parent is a regular file, so creating bin fails with "Not a directory"
  // (os error 20).
  blocked.install_path = dir_.write_file("a-file", "") / "bin" / "kestrane";
  EXPECT_EQ(error_of([&] { install_cli_shim_at(blocked); }), "could not create install directory " +
                                                                 (dir_.path() / "a-file" / "bin").string() +
                                                                 ": Not a directory (os error 20)");
}

// Both commands fail with the same message, first when the resource folder cannot be found, then
// when the launcher file is missing. No entry is created at the install path.
TEST_F(CliShim, MissingResourcesFailBothCommandsBeforeTouchingAnything) {
  ShimPlaces unknown = places();
  unknown.resource_dir = []() -> fs::path { throw std::runtime_error("no executable path"); };
  EXPECT_EQ(error_of([&] { probe_cli_shim(unknown); }), "could not locate resource dir: no executable path");
  EXPECT_EQ(error_of([&] { install_cli_shim_at(unknown); }), "could not locate resource dir: no executable path");

  fs::remove(source_);
  EXPECT_EQ(error_of([&] { probe_cli_shim(places()); }), "File not found: " + source_.string());
  EXPECT_EQ(error_of([&] { install_cli_shim_at(places()); }), "File not found: " + source_.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(install_)));
}

// Installs a link to the real launcher shipped beside the built program, then runs it through the
// link. The version line shows that the launcher reached the program and passed --version on to
// it.
TEST(CliShimLauncher, ShippedLauncherStartsTheProgramWithItsArguments) {
  // The build puts the launcher beside the program, as the program's resource folder.
  const fs::path shipped = fs::path(KESTRANE_BINARY).parent_path() / "bundled-cli" / "kestrane";
  ASSERT_TRUE(fs::exists(shipped));
  const test::TempDir bin("kestrane-shim-bin");
  // The resource folder is the binary's own folder, so the link points at the shipped
  // bundled-cli/kestrane.
  ShimPlaces places{bin.path() / "kestrane", [&] { return fs::path(KESTRANE_BINARY).parent_path(); }};
  ASSERT_TRUE(install_cli_shim_at(places).up_to_date);

  const test::ChildResult run = test::run_child({(bin.path() / "kestrane").string(), "--version"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string("kestrane ") + KESTRANE_VERSION + "\n");
}

}  // namespace
}  // namespace kestrane::commands
