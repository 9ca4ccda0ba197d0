// The shared helpers that the process and file-system tests stand on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::test::ChildResult;
using kestrane::test::read_all;
using kestrane::test::run_child;
using kestrane::test::TempDir;
using kestrane::test::wait_for_end;

// Far more than a pipe holds, written to standard error first: a runner that
// waited on standard output alone would hang here.
TEST(ChildProcess, CapturesBothOutputsInFull) {
  const ChildResult got = run_child({"/bin/sh", "-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; exit 3"},
                                    {.timeout = std::chrono::seconds(20)});
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_code, 3);
  EXPECT_EQ(got.signal, std::nullopt);
  EXPECT_EQ(got.err.size(), 300000u);
  EXPECT_EQ(got.out.size(), 200000u);
}

TEST(ChildProcess, RunsInTheGivenFolderWithOnlyTheGivenEnvironment) {
  TempDir folder;
  const ChildResult got =
      run_child({"/bin/sh", "-c", "printf '%s|%s|%s|' \"$KESTRANE_X\" \"${HOME-unset}\" \"$(pwd -P)\"; cat"},
                {.environment = std::vector<std::string>{"KESTRANE_X=a b", "PATH=/usr/bin:/bin"},
                 .working_directory = folder.path()});
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, "a b|unset|" + folder.path().string() + "|");
}

TEST(ChildProcess, RunsTheExecutableUnderAnotherName) {
  const ChildResult got = run_child({"not-a-shell", "-c", "printf %s \"$0\""}, {.executable = "/bin/sh"});
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, "not-a-shell");
}

// The background sleep keeps both pipes open: only killing the whole group
// ends the run, and it must not outlive it.
TEST(ChildProcess, TimeoutKillsTheWholeProcessGroup) {
  const auto started = std::chrono::steady_clock::now();
  const ChildResult got =
      run_child({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, {.timeout = std::chrono::milliseconds(500)});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(got.timed_out);
  EXPECT_EQ(got.exit_code, std::nullopt);
  EXPECT_EQ(got.signal, SIGKILL);

  const std::string sleeper = got.out.substr(0, got.out.find('\n'));
  ASSERT_FALSE(sleeper.empty());
  // A killed process may linger as a zombie until its new parent reaps it.
  EXPECT_TRUE(wait_for_end(std::stoi(sleeper), std::chrono::seconds(5)))
      << "sleep " << sleeper << " survived the timeout";
}

// The test program ignoring SIGPIPE must not hand that on: writing to a pipe
// nobody reads kills the shell.
TEST(ChildProcess, BrokenStandardOutputRaisesSigpipeInTheChild) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  const ChildResult got = run_child({"/bin/sh", "-c", "echo lost; echo survived >&2"}, {.broken_stdout = true});
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(got.signal, SIGPIPE) << got.err;
  EXPECT_EQ(got.err, "");
}

TEST(ChildProcess, UnstartableProgramThrows) {
  EXPECT_THROW(run_child({"/nonexistent/kestrane-program"}), std::system_error);
  TempDir folder;
  EXPECT_THROW(run_child({"/bin/true"}, {.working_directory = folder.path() / "missing"}), std::system_error);
}

TEST(TempDir, IsCanonicalUnderTmpdirAndRemovedWithItsContents) {
  TempDir base;
  fs::create_directory_symlink(base.path(), base.path() / "link");
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", (base.path() / "link").c_str(), 1);
  fs::path inner;
  {
    TempDir temp("kestrane-inner");
    if (saved != nullptr) {
      setenv("TMPDIR", saved_value.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    inner = temp.path();
    EXPECT_EQ(inner.parent_path(), base.path());
    EXPECT_TRUE(inner.filename().string().starts_with("kestrane-inner-"));
    EXPECT_EQ(temp.write_file("a/b/c.txt", "text"), inner / "a" / "b" / "c.txt");
    EXPECT_EQ(read_all(inner / "a/b/c.txt"), "text");
    EXPECT_THROW(temp.write_file("/etc/kestrane-never", ""), std::invalid_argument);
    temp.write_file("f", "");  // a file where a folder must be
    EXPECT_THROW(temp.write_file("f/e.txt", "x"), std::exception);
  }
  EXPECT_FALSE(fs::exists(inner));
}

}  // namespace
