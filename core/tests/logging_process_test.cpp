#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

class LoggingProcess : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrane_log_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the program with a clean environment; stdout_closed hands it a pipe
  // whose reading end is already gone.
  Outcome run(std::optional<std::string> filter, std::optional<std::string> no_color, bool stdout_closed = false) {
    std::vector<std::string> env_texts = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    if (filter) env_texts.push_back("KESTRANE_LOG=" + *filter);
    if (no_color) env_texts.push_back("NO_COLOR=" + *no_color);
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KESTRANE_BINARY;
    char* argv[] = {program.data(), nullptr};

    int out[2];
    if (pipe(out) != 0) return {};
    if (stdout_closed) close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execve(KESTRANE_BINARY, argv, envp.data());
      _exit(127);
    }
    close(out[1]);
    Outcome outcome;
    if (!stdout_closed) {
      char buf[4096];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<std::size_t>(n));
      close(out[0]);
    }
    waitpid(pid, &outcome.status, 0);
    return outcome;
  }

  fs::path home_;
};

const std::regex kRunBegin(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO kestrane::startup: backend phase )"
    R"(phase="backend\.run\.begin" since_start_ms=0\.0\n)");

TEST_F(LoggingProcess, FilterVariableDecidesWhatStartUpWrites) {
  struct Case {
    std::optional<std::string> filter;
    bool phase_logged;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", false},
      {",", false},
      {"warn", false},
      {"kestrane=info,foo=loud", true},
      {"kestrane::startup=info", true},
      {"\xff", true},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.filter, "1");
    const std::string label = c.filter ? "KESTRANE_LOG=" + *c.filter : "KESTRANE_LOG unset";
    EXPECT_EQ(outcome.status, 0) << label;
    if (c.phase_logged) {
      EXPECT_TRUE(std::regex_match(outcome.out, kRunBegin)) << label << ": " << outcome.out;
    } else {
      EXPECT_EQ(outcome.out, "") << label;
    }
  }
}

TEST_F(LoggingProcess, NoColorDecidesEscapes) {
  const Outcome plain = run(std::nullopt, "1");
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);

  for (const auto& no_color : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    const Outcome coloured = run(std::nullopt, no_color);
    EXPECT_NE(coloured.out.find('\x1b'), std::string::npos);
    const std::string stripped = std::regex_replace(coloured.out, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_TRUE(std::regex_match(stripped, kRunBegin)) << stripped;
  }
}

TEST_F(LoggingProcess, UnwritableStandardOutputDoesNotStopTheProgram) {
  EXPECT_EQ(run(std::nullopt, "1", true).status, 0);
}

}  // namespace
