// The program itself, copied beside a portable.dat, deciding its data root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using kestrane::test::ChildResult;
using kestrane::test::TempDir;

// Runs start-up to the end of the set-up hook, which a test build can stop at
// without a display.
ChildResult run_in(const std::vector<std::string>& argv, const fs::path& cwd) {
  std::vector<std::string> env;
  for (auto& entry : kestrane::test::current_environment()) {
    // Drops any inherited KESTRANE_LOG and NO_COLOR entries, so the child's log level and
    // colouring are set only by the entries appended below.
    if (!entry.starts_with("KESTRANE_LOG=") && !entry.starts_with("NO_COLOR=")) env.push_back(std::move(entry));
  }
  env.push_back("KESTRANE_TEST_EXIT_AFTER_SETUP=1");
  // Uncoloured output keeps the WARN line plain text, so the substring search in
  // PluginFolderThatCannotBeMadeOnlyWarns can match it exactly.
  env.push_back("NO_COLOR=1");
  ChildResult result = kestrane::test::run_child(argv, {.environment = env, .working_directory = cwd});
  // A timed-out child still returns its result, so the calling test's own expectations run and
  // report as well.
  if (result.timed_out) ADD_FAILURE() << "program did not end within the time limit";
  return result;
}

// A copy of the program in <temp>/app, with a portable.dat beside it.
fs::path install_portable_copy(const fs::path& base) {
  // Reachable for the unprivileged user of the read-only case.
  fs::permissions(base, fs::perms(0755));
  const fs::path app = base / "app";
  fs::create_directory(app);
  fs::permissions(app, fs::perms(0755));
  // Each test uses a fresh TempDir, so the default copy_file, which throws when the target already
  // exists, never meets an earlier copy.
  fs::copy_file(KESTRANE_BINARY, app / "kestrane");
  fs::permissions(app / "kestrane", fs::perms(0755));
  // The temporary stream writes a single newline and closes at the end of this statement, so
  // portable.dat is complete before any child starts.
  std::ofstream(app / "portable.dat").put('\n');
  return app;
}

// Searches PATH entries in order for an executable setpriv, falling back to /usr/bin:/bin when
// PATH is unset.
std::optional<fs::path> find_setpriv() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "setpriv";
    // An empty entry is skipped, since it would name a setpriv relative to the current directory.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Fixed at compile time, so the skip decision needs no run of the program.
bool is_test_build() {
#ifdef KESTRANE_TEST_BUILD
  return true;
#else
  return false;
#endif
}

TEST(PortableProcess, CreatesDataAndPluginFolderBesideTheProgram) {
  if (!is_test_build())
    GTEST_SKIP() << "needs a test build (-DKESTRANE_TEST_BUILD=ON) to end start-up without a display";
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path());

  const ChildResult outcome = run_in({(app / "kestrane").string()}, temp.path());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(fs::is_directory(app / "data"));
  EXPECT_TRUE(fs::is_directory(app / "data" / "plugins"));
}

// The plug-in folder is a convenience: start-up warns and goes on without it.
TEST(PortableProcess, PluginFolderThatCannotBeMadeOnlyWarns) {
  if (!is_test_build())
    GTEST_SKIP() << "needs a test build (-DKESTRANE_TEST_BUILD=ON) to end start-up without a display";
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path());
  // A regular file where the plugins folder belongs leaves data creatable but makes the plugins
  // mkdir fail with os error 20.
  temp.write_file("app/data/plugins", "in the way");

  const ChildResult outcome = run_in({(app / "kestrane").string()}, temp.path());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("WARN kestrane::portable: failed to create portable plugins directory plugins_dir=" +
                             (app / "data" / "plugins").string() + " error=Not a directory (os error 20)"),
            std::string::npos)
      << outcome.out;
  // Reaching backend.setup.end shows that start-up went on past the warning.
  EXPECT_NE(outcome.out.find("backend.setup.end"), std::string::npos);
}

TEST(PortableProcess, FileNamedDataStopsStartUp) {
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path());
  // With a file already named data, creating the folder fails with os error 17 and start-up must
  // end with code 101.
  temp.write_file("app/data", "in the way");

  const ChildResult outcome = run_in({(app / "kestrane").string()}, temp.path());

  EXPECT_EQ(outcome.exit_code, 101);
  // The failure is reported only on stderr, with nothing written to stdout.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Portable mode: cannot create data directory at " + (app / "data").string() +
                             ": File exists (os error 17). Move Kestrane out of Program Files or "
                             "any read-only location.\n");
}

TEST(PortableProcess, ReadOnlyDataFolderStopsStartUp) {
  const auto setpriv = find_setpriv();
  // Root passes permission checks, so the test needs root to start and setpriv to drop to uid and
  // gid 65534, clearing supplementary groups.
  if (::geteuid() != 0 || !setpriv) GTEST_SKIP() << "needs root and setpriv to drop privileges";
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path());
  // Root owns data with mode 0755, so uid 65534 can enter it but cannot write inside it.
  fs::create_directory(app / "data");
  fs::permissions(app / "data", fs::perms(0755));

  const ChildResult outcome =
      run_in({setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups", (app / "kestrane").string()},
             temp.path());

  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Portable mode: data directory at " + (app / "data").string() +
                             " is not writable: Permission denied (os error 13). Move Kestrane out "
                             "of Program Files or any read-only location.\n");
  // The refused run must leave data empty, with no plugins folder or other file created.
  EXPECT_EQ(std::distance(fs::directory_iterator(app / "data"), fs::directory_iterator{}), 0);
}

}  // namespace
