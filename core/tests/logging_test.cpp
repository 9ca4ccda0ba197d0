/*
 * Tests the logging library: line layout, number and text rendering, the KESTRANE_LOG and NO_COLOR
 * readers, elapsed start-up time and the single-install rule. capturing_logger builds a Logger
 * whose sink appends each finished line to a Captured record and whose clock always returns kNow
 * while counting reads. Tests can therefore compare exact lines and tell whether a dropped event
 * ever consulted the clock.
 */
#include "lib/log/logging.hpp"
#include "lib/log/startup_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/turkish_locale.hpp"

namespace {

using namespace std::chrono_literals;
namespace log = kestrane::log;

// The 999 ns past 345678 µs would round the fraction up to 345679, but the expected lines show
// .345678, so timestamps are truncated to microseconds.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2025} / std::chrono::March / 1} + 8h + 30min + 12s + 345678us + 999ns;

struct Captured {
  std::vector<std::string> lines;
  int clock_reads = 0;
};

// Both lambdas capture `captured` by reference, so it must outlive the returned Logger; the clock
// lambda counts each read before returning kNow.
log::Logger capturing_logger(Captured& captured, log::Filter filter = log::Filter::default_filter(),
                             bool colour = false) {
  return log::Logger(
      std::move(filter), colour, [&captured](std::string_view line) { captured.lines.emplace_back(line); },
      [&captured] {
        ++captured.clock_reads;
        return kNow;
      });
}

std::string strip_escapes(const std::string& line) {
  return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
}

// backend_phase writes the phase as a quoted text value, frontend_phase writes it bare even with
// spaces and quotes, and a whole number such as 1234 is written 1234.0.
TEST(Logging, PhaseLinesMatchTheirGoldenLayout) {
  Captured captured;
  const log::Logger logger = capturing_logger(captured);
  log::backend_phase(logger, "backend.setup.begin", 412.7391);
  log::frontend_phase(logger, "frontend.app.first-paint", 1234);
  log::frontend_phase(logger, "frontend.error: can't read \"x\"", 0);

  ASSERT_EQ(captured.lines.size(), 3u);
  EXPECT_EQ(captured.lines[0],
            "2025-03-01T08:30:12.345678Z  INFO kestrane::startup: backend phase "
            "phase=\"backend.setup.begin\" since_start_ms=412.7391\n");
  EXPECT_EQ(captured.lines[1],
            "2025-03-01T08:30:12.345678Z  INFO kestrane::startup: frontend phase "
            "phase=frontend.app.first-paint since_start_ms=1234.0\n");
  EXPECT_EQ(captured.lines[2],
            "2025-03-01T08:30:12.345678Z  INFO kestrane::startup: frontend phase "
            "phase=frontend.error: can't read \"x\" since_start_ms=0.0\n");
}

// Fields come out in the order given: a list as bracketed quoted items, display raw, text quoted
// with its tab escaped. The level is right-aligned in five columns, hence two spaces before WARN
// and one before ERROR.
TEST(Logging, FieldsKeepTheirOrderAndRendering) {
  const std::vector<std::string> argv{"kestrane", "my \"notes\".md"};
  const log::Field fields[] = {log::list("argv", argv), log::display("cwd", "/home/a b"), log::text("id", "x\ty")};
  // A time with no fraction still prints six zero digits.
  const auto at = std::chrono::sys_days{std::chrono::year{1999} / std::chrono::December / 31} + 23h + 59min + 59s;
  EXPECT_EQ(log::format_line(at, log::Level::Warn, "kestrane::cli", "forwarded", fields, false),
            "1999-12-31T23:59:59.000000Z  WARN kestrane::cli: forwarded "
            "argv=[\"kestrane\", \"my \\\"notes\\\".md\"] cwd=/home/a b id=\"x\\ty\"\n");
  EXPECT_EQ(log::format_line(at, log::Level::Error, "t", "m", {}, false), "1999-12-31T23:59:59.000000Z ERROR t: m\n");
  EXPECT_EQ(log::format_line(at, log::Level::Trace, "t", "m", {}, false), "1999-12-31T23:59:59.000000Z TRACE t: m\n");
}

TEST(Logging, ColouredLineCarriesTheSameText) {
  const log::Field fields[] = {log::text("phase", "backend.run.begin"), log::number("since_start_ms", 0)};
  const std::string plain =
      log::format_line(kNow, log::Level::Info, "kestrane::startup", "backend phase", fields, false);
  const std::string coloured =
      log::format_line(kNow, log::Level::Info, "kestrane::startup", "backend phase", fields, true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_NE(coloured.find('\x1b'), std::string::npos);
  EXPECT_EQ(strip_escapes(coloured), plain);
}

// Under warn, the INFO events are dropped before the clock is read, so clock_reads stays 0 and
// nothing is written.
TEST(Logging, DroppedEventIsNeitherTimedNorWritten) {
  Captured captured;
  const log::Logger logger = capturing_logger(captured, *log::Filter::parse("warn"));
  log::backend_phase(logger, "backend.run.begin", 0);
  logger.event(log::Level::Info, "kestrane::cli", "ignored", {log::text("a", "b")});
  EXPECT_TRUE(captured.lines.empty());
  EXPECT_EQ(captured.clock_reads, 0);

  // An event with no fields, at the filter's own level, is written.
  logger.event(log::Level::Warn, "kestrane::cli", "kept");
  EXPECT_EQ(captured.lines.size(), 1u);
}

// Shortest digits that read back to the same double. Whole values gain .0 up to 1e15, while 1e16
// switches to exponent form with no '+' or padding. 9007199254740993 is no double, so its nearest
// value, ...992, is printed, and -0.0 keeps its sign.
TEST(Logging, NumbersUseShortestDigitsAndKeepAFraction) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1234.0, "1234.0"},
      {412.7391, "412.7391"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {-1.5e-5, "-1.5e-5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(log::format_number(value), expected) << expected;
}

TEST(Logging, TextValuesAreQuotedWithEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")"},
      {"next\xC2\x85line", R"("next\u{85}line")"},
      {"caf\xC3\xA9 \xF0\x9F\x93\x96 \xC2\xA0", "\"caf\xC3\xA9 \xF0\x9F\x93\x96 \xC2\xA0\""},
      {"r\xE9sum\xE9", "\"r\xEF\xBF\xBDsum\xEF\xBF\xBD\""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(log::quote(value), expected) << expected;
}

// Unset passes kestrane targets up to debug but not WebKit, and empty or comma-only values pass
// nothing. A bare level covers every target, and a more specific target overrides it
// (kestrane::cli=OFF under info). A repeated target takes the last level, spaces are trimmed, and
// target names are case-sensitive while level words are not. Rows with foo=loud, bogus, =info or a
// non-UTF-8 byte give the same answers as the unset rows.
TEST(Logging, FilterFromEnvironment) {
  using log::Level;
  struct Case {
    const char* value;  // nullptr: variable unset
    const char* target;
    Level level;
    bool passes;
  };
  const Case cases[] = {
      {nullptr, "kestrane::startup", Level::Info, true},
      {nullptr, "kestrane::startup", Level::Debug, true},
      {nullptr, "kestrane::startup", Level::Trace, false},
      {nullptr, "kestrane_lib::services::sync", Level::Warn, true},
      {nullptr, "WebKit", Level::Error, false},
      {"", "kestrane::startup", Level::Error, false},
      {",", "kestrane::startup", Level::Error, false},
      {" , ", "anything", Level::Error, false},
      {"warn", "kestrane::startup", Level::Info, false},
      {"warn", "kestrane::portable", Level::Warn, true},
      {"warn", "WebKit", Level::Error, true},
      {"kestrane=info,foo=loud", "kestrane::startup", Level::Debug, true},
      {"kestrane=info,foo=loud", "foo", Level::Error, false},
      {"kestrane=info,bogus", "kestrane::startup", Level::Debug, true},
      {"=info", "kestrane::startup", Level::Debug, true},
      {"=info", "WebKit", Level::Info, false},
      {"kestrane_lib=warn,kestrane=info", "kestrane_lib::services::sync", Level::Info, false},
      {"kestrane_lib=warn,kestrane=info", "kestrane_lib::services::sync", Level::Warn, true},
      {"kestrane_lib=warn,kestrane=info", "kestrane::startup", Level::Info, true},
      {"kestrane_lib=warn,kestrane=info", "kestrane::startup", Level::Debug, false},
      {"kestrane_lib=warn,kestrane=info", "gtk", Level::Error, false},
      {"info,kestrane::cli=OFF", "kestrane::cli", Level::Error, false},
      {"info,kestrane::cli=OFF", "gtk", Level::Info, true},
      {"Kestrane=TRACE", "kestrane::startup", Level::Info, false},
      {"kestrane=TRACE", "kestrane::startup", Level::Trace, true},
      {" kestrane = warn ,", "kestrane::cli", Level::Warn, true},
      {" kestrane = warn ,", "kestrane::cli", Level::Info, false},
      {"kestrane=error,kestrane=info", "kestrane::cli", Level::Info, true},
      {"\xff", "kestrane::startup", Level::Debug, true},
      {"\xff", "WebKit", Level::Error, false},
  };
  // filter_from_env takes the variable's raw value, with nullptr meaning unset.
  for (const Case& c : cases) {
    EXPECT_EQ(log::filter_from_env(c.value).enabled(c.level, c.target), c.passes)
        << (c.value ? c.value : "(unset)") << " / " << c.target << " / " << static_cast<int>(c.level);
  }
}

// The filter is read after the toolkit has adopted the user's locale.
TEST(Logging, LevelWordsIgnoreATurkishProcessLocale) {
  // In a Turkish locale, locale-aware case mapping turns 'I' into a dotless i, so lower-casing
  // "INFO" that way would not give "info"; parse has to read level words without the locale.
  const kestrane::test::TurkishLocale turkish;
  // A locale that cannot be built skips the test; one built but not adopted fails it.
  if (!turkish.compiled()) GTEST_SKIP() << "cannot compile the tr_TR.UTF-8 locale here";
  ASSERT_TRUE(turkish.adopted());

  for (const char* spec : {"INFO", "Info", "kestrane=INFO"}) {
    const std::optional<log::Filter> filter = log::Filter::parse(spec);
    ASSERT_TRUE(filter.has_value()) << spec;
    EXPECT_TRUE(filter->enabled(log::Level::Info, "kestrane::startup")) << spec;
    EXPECT_FALSE(filter->enabled(log::Level::Debug, "kestrane::startup")) << spec;
  }
}

// Both "1" and "0" turn colour off; unset, empty and a non-UTF-8 byte leave it on.
TEST(Logging, ColourFromNoColor) {
  EXPECT_TRUE(log::colour_from_env(nullptr));
  EXPECT_TRUE(log::colour_from_env(""));
  EXPECT_TRUE(log::colour_from_env("\xff"));
  EXPECT_FALSE(log::colour_from_env("1"));
  EXPECT_FALSE(log::colour_from_env("0"));
}

// Elapsed time as fractional milliseconds: 2.5 s gives 2500.0, 1 ns gives 1e-6, and a now before
// the start gives 0.0 rather than a negative value.
TEST(Logging, ElapsedMillisecondsFromTheStartInstant) {
  const std::chrono::steady_clock::time_point start{5s};
  EXPECT_EQ(log::since_start_ms(start, start), 0.0);
  EXPECT_EQ(log::since_start_ms(start, start + 2s + 500ms), 2500.0);
  EXPECT_DOUBLE_EQ(log::since_start_ms(start, start + 1ns), 1e-6);
  EXPECT_DOUBLE_EQ(log::since_start_ms(start, start + 3s + 412739100ns), 3412.7391);
  EXPECT_EQ(log::since_start_ms(start, start - 1s), 0.0);
}

// The start instant is process-wide and only the first setting sticks, so this passes only if
// nothing earlier in the test process set it.
TEST(Logging, StartInstantIsFixedByTheFirstSetting) {
  const auto first = std::chrono::steady_clock::now();
  kestrane::startup::set_start_instant(first);
  kestrane::startup::set_start_instant(first + 10s);
  EXPECT_EQ(kestrane::startup::start_instant(), first);
  EXPECT_GE(kestrane::startup::ms_since_start(), 0.0);
}

// EXPECT_EXIT runs the block in a child process, so neither install touches the test process; the
// second must exit with code 101 and print "already installed".
TEST(LoggingDeathTest, SecondInstallIsFatal) {
  EXPECT_EXIT(
      {
        log::install();
        log::install();
      },
      testing::ExitedWithCode(101), "already installed");
}

}  // namespace
