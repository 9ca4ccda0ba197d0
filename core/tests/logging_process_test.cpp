/*
 * Runs the built program as a child that stops after its set-up hook and checks what start-up
 * writes to standard output. The KESTRANE_LOG filter decides whether the four back-end phase lines
 * appear, and NO_COLOR decides whether they carry escape codes. A closed output pipe still ends
 * with exit code 0, and the temporary HOME stays empty. Every test goes through run, and every
 * output check matches the whole output against kStartUpPhases.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using kestrane::test::ChildResult;

class LoggingProcess : public testing::Test {
 protected:
  // Without a test build the child would not stop after set-up, so each test here is skipped.
  void SetUp() override {
#ifndef KESTRANE_TEST_BUILD
    GTEST_SKIP() << "needs a test build (-DKESTRANE_TEST_BUILD=ON) to end start-up without a display";
#endif
  }

  // Runs start-up to the end of the set-up hook with a clean environment;
  // stdout_closed hands it a pipe whose reading end is already gone.
  ChildResult run(std::optional<std::string> filter, std::optional<std::string> no_color, bool stdout_closed = false) {
    // HOME is the fixture's own temporary folder, which the last test inspects;
    // KESTRANE_TEST_EXIT_AFTER_SETUP is what makes the child exit after the set-up hook.
    std::vector<std::string> env = {"HOME=" + home_.path().string(), "PATH=/usr/bin:/bin",
                                    "KESTRANE_TEST_EXIT_AFTER_SETUP=1"};
    // An empty optional leaves the variable out entirely, which the cases keep apart from setting
    // it to an empty string.
    if (filter) env.push_back("KESTRANE_LOG=" + *filter);
    if (no_color) env.push_back("NO_COLOR=" + *no_color);
    return kestrane::test::run_child({KESTRANE_BINARY}, {.environment = env, .broken_stdout = stdout_closed});
  }

  kestrane::test::TempDir home_{"kestrane_log"};
};

// The back end's start-up phases, in order; only the first has a fixed time.
#define KESTRANE_PHASE_LINE(name, ms)                                                             \
  R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO kestrane::startup: backend phase phase=")" name \
  R"(" since_start_ms=)" ms "\n"
// regex_match must cover the whole output, so any further line, such as one from another target,
// fails the match; only backend.run.begin has its time fixed at 0.0.
const std::regex kStartUpPhases(KESTRANE_PHASE_LINE(R"(backend\.run\.begin)", R"(0\.0)")
                                    KESTRANE_PHASE_LINE(R"(backend\.schema\.ready)", R"([0-9.e+-]+)")
                                        KESTRANE_PHASE_LINE(R"(backend\.setup\.begin)", R"([0-9.e+-]+)")
                                            KESTRANE_PHASE_LINE(R"(backend\.setup\.end)", R"([0-9.e+-]+)"));
#undef KESTRANE_PHASE_LINE

TEST_F(LoggingProcess, FilterVariableDecidesWhatStartUpWrites) {
  struct Case {
    std::optional<std::string> filter;
    bool phase_logged;
  };
  // Empty or comma-only values silence start-up and warn drops its INFO lines, while foo=loud and
  // a byte that is not UTF-8 still leave the phases logged.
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
    // NO_COLOR=1 keeps escape codes out, so the regex can match the plain text.
    const ChildResult outcome = run(c.filter, "1");
    const std::string label = c.filter ? "KESTRANE_LOG=" + *c.filter : "KESTRANE_LOG unset";
    EXPECT_EQ(outcome.exit_code, 0) << label;
    if (c.phase_logged) {
      EXPECT_TRUE(std::regex_match(outcome.out, kStartUpPhases)) << label << ": " << outcome.out;
    } else {
      EXPECT_EQ(outcome.out, "") << label;
    }
  }
}

TEST_F(LoggingProcess, NoColorDecidesEscapes) {
  const ChildResult plain = run(std::nullopt, "1");
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);

  for (const auto& no_color : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    const ChildResult coloured = run(std::nullopt, no_color);
    EXPECT_NE(coloured.out.find('\x1b'), std::string::npos);
    // Removes SGR sequences (ESC, '[', digits and ';', then 'm') before matching, so the coloured
    // text must equal the plain layout.
    const std::string stripped = std::regex_replace(coloured.out, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_TRUE(std::regex_match(stripped, kStartUpPhases)) << stripped;
  }
}

TEST_F(LoggingProcess, UnwritableStandardOutputDoesNotStopTheProgram) {
  EXPECT_EQ(run(std::nullopt, "1", true).exit_code, 0);
}

// Outside portable mode start-up creates nothing in the home folder.
TEST_F(LoggingProcess, StartUpLeavesTheHomeFolderUntouched) {
  EXPECT_EQ(run(std::nullopt, "1").exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_empty(home_.path()));
}

}  // namespace
