#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Launch {
  std::string argv0 = KESTRANE_BINARY;
  std::vector<std::string> args = {};
  std::optional<std::string> home = {};  // nullopt: HOME removed from the environment
  std::string cwd_to_delete = {};   // when set, the child starts in it and removes it
};

std::vector<std::string> environment_with_home(const std::optional<std::string>& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("HOME=")) continue;
    env.emplace_back(*e);
  }
  if (home) env.push_back("HOME=" + *home);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& t : texts) result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}

Outcome run_program(Launch launch) {
  std::vector<std::string> argv_texts = {launch.argv0};
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts = environment_with_home(launch.home);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (!launch.cwd_to_delete.empty()) {
      const char* folder = launch.cwd_to_delete.c_str();
      if (chdir(folder) != 0 || rmdir(folder) != 0) _exit(120);
    }
    execve(KESTRANE_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  Outcome outcome;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open_streams = 2;
  while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 200) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (open_streams > 0) kill(pid, SIGKILL);
  for (const auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return outcome;
}

std::string golden_usage() {
  std::ifstream in(std::string(KESTRANE_TEST_FIXTURES) + "/usage.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : "/root";
}

TEST(CliProcess, VersionWinsWhateverTheOrder) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-v", "-h"}, {"-h", "-v"}, {"chapter.md", "--help", "--version"}}) {
    const Outcome got = run_program({.args = args, .home = home_folder()});
    EXPECT_EQ(got.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(got.out, "kestrane 0.2.10\n") << testing::PrintToString(args);
    EXPECT_EQ(got.err, "") << testing::PrintToString(args);
  }
}

TEST(CliProcess, HelpPrintsTheUsageAndOpensNothing) {
  const std::string golden = golden_usage();
  ASSERT_FALSE(golden.empty());
  const Outcome got = run_program({.args = {"--help", "chapter.md"}, .home = home_folder()});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, golden);
  EXPECT_EQ(got.err, "");
}

// The short-cut comes before the data root is fixed, so a missing home
// folder, which would otherwise stop start-up, cannot get in its way.
TEST(CliProcess, HelpAndVersionNeedNoHomeFolder) {
  const std::string golden = golden_usage();
  const std::optional<std::string> homes[] = {std::nullopt, ""};
  for (const auto& home : homes) {
    const Outcome help = run_program({.args = {"--help"}, .home = home});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, golden);
    EXPECT_EQ(help.err, "");
    const Outcome version = run_program({.args = {"-v"}, .home = home});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrane 0.2.10\n");
  }
}

TEST(CliProcess, UsageNamesTheProgramAsLaunched) {
  std::string expected = golden_usage();
  for (std::size_t at = expected.find("kestrane"); at != std::string::npos;
       at = expected.find("kestrane", at + 6)) {
    expected.replace(at, 8, "writer");
  }
  const Outcome got =
      run_program({.argv0 = "/opt/apps/writer.AppImage", .args = {"-h"}, .home = home_folder()});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected);
}

TEST(CliProcess, HelpWorksFromADeletedWorkingFolder) {
  std::string pattern = (fs::temp_directory_path() / "kestrane-cwd-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const Outcome got = run_program(
      {.args = {"--help", "ch.md"}, .home = home_folder(), .cwd_to_delete = pattern});
  std::error_code ignored;
  fs::remove(pattern, ignored);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, golden_usage());
  EXPECT_EQ(got.err, "");
}

}  // namespace
