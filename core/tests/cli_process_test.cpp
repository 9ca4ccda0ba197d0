/*
 * Runs the built program as a child process to check --help and --version from outside: exit code,
 * stdout and stderr. Launch describes argv[0], the arguments and HOME. run_program builds argv and
 * an environment with HOME replaced or removed, and always executes KESTRANE_BINARY whatever
 * argv[0] says. That separation lets the tests check that the usage text names the program as
 * launched, and that the short-cut works without HOME or a working folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/version.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/usage_fixture.hpp"

namespace {

using kestrane::test::ChildResult;
using kestrane::test::golden_usage;
using kestrane::test::run_child;

struct Launch {
  // By default argv[0] is the binary's own path.
  std::string argv0 = KESTRANE_BINARY;
  std::vector<std::string> args = {};
  std::optional<std::string> home = {};  // nullopt: HOME removed from the environment
};

// Every HOME= entry is removed before an optional one is added, so the child sees at most one
// HOME. nullopt leaves none, and "" sets an empty one.
std::vector<std::string> environment_with_home(const std::optional<std::string>& home) {
  std::vector<std::string> env = kestrane::test::current_environment();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("HOME="); });
  if (home) env.push_back("HOME=" + *home);
  return env;
}

ChildResult run_program(const Launch& launch) {
  std::vector<std::string> argv = {launch.argv0};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  // The executable is passed separately from argv, so argv[0] can be any name.
  return run_child(argv, {.executable = KESTRANE_BINARY, .environment = environment_with_home(launch.home)});
}

// Falls back to /root when HOME is unset or empty, so tests that need a home always pass a
// non-empty one.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : "/root";
}

// --version beats --help in either order and beats file arguments, prints exactly one line and
// leaves stderr empty.
TEST(CliProcess, VersionWinsWhateverTheOrder) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-v", "-h"}, {"-h", "-v"}, {"chapter.md", "--help", "--version"}}) {
    const ChildResult got = run_program({.args = args, .home = home_folder()});
    EXPECT_EQ(got.exit_code, 0) << testing::PrintToString(args);
    EXPECT_EQ(got.out, "kestrane " KESTRANE_VERSION "\n") << testing::PrintToString(args);
    EXPECT_EQ(got.err, "") << testing::PrintToString(args);
  }
}

TEST(CliProcess, HelpPrintsTheUsageAndOpensNothing) {
  const std::string golden = golden_usage();
  ASSERT_FALSE(golden.empty());
  // The file argument is not opened: the output is the usage text alone and the exit code is 0.
  const ChildResult got = run_program({.args = {"--help", "chapter.md"}, .home = home_folder()});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, golden);
  EXPECT_EQ(got.err, "");
}

// The short-cut comes before the data root is fixed, so a missing home
// folder, which would otherwise stop start-up, cannot get in its way.
TEST(CliProcess, HelpAndVersionNeedNoHomeFolder) {
  const std::string golden = golden_usage();
  // Covers both an absent HOME and an empty one.
  const std::optional<std::string> homes[] = {std::nullopt, ""};
  for (const auto& home : homes) {
    const ChildResult help = run_program({.args = {"--help"}, .home = home});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, golden);
    EXPECT_EQ(help.err, "");
    const ChildResult version = run_program({.args = {"-v"}, .home = home});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kestrane " KESTRANE_VERSION "\n");
  }
}

// argv[0] "/opt/apps/writer.AppImage" gives the program name "writer", so every "kestrane" in the
// golden text becomes "writer".
TEST(CliProcess, UsageNamesTheProgramAsLaunched) {
  std::string expected = golden_usage();
  // "writer" is six characters, so searching from at + 6 skips the text just inserted.
  for (std::size_t at = expected.find("kestrane"); at != std::string::npos; at = expected.find("kestrane", at + 6)) {
    expected.replace(at, 8, "writer");
  }
  const ChildResult got = run_program({.argv0 = "/opt/apps/writer.AppImage", .args = {"-h"}, .home = home_folder()});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, expected);
}

TEST(CliProcess, HelpWorksFromADeletedWorkingFolder) {
  kestrane::test::TempDir folder("kestrane-cwd");
  // The shell removes the folder it stands in, then becomes the program.
  const ChildResult got =
      run_child({"/bin/sh", "-c", "rmdir \"$1\" && exec \"$0\" --help ch.md", KESTRANE_BINARY, folder.path().string()},
                {.environment = environment_with_home(home_folder()), .working_directory = folder.path()});
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, golden_usage());
  EXPECT_EQ(got.err, "");
}

}  // namespace
