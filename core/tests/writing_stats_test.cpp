// The writing statistics against a temporary data root and a fixed clock.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "lib/wire/wire_codec.hpp"
#include "services/files/stored_file_notices.hpp"
#include "services/stats/writing_stats.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "util/whole_file.hpp"

namespace kestrane::writing_stats {
namespace {

namespace fs = std::filesystem;

// Seconds in one day; stepping kNow by whole multiples keeps the hour and moves the date, so kNow
// - 3 * kDay falls on 2026-03-12, the first key the recording test expects.
constexpr std::int64_t kDay = 86'400;
// 2026-03-15 10:00 UTC.
constexpr std::int64_t kNow = 20'527 * kDay + 10 * 3600;

// One row of the shared fixture table: a text and the word count it must give; words stays 0 when
// a row leaves it out.
struct WordCase {
  std::string text;
  std::uint64_t words = 0;
};

// Describes WordCase to the wire codec so from_text can decode the fixture, a JSON array of
// objects; the field names here must match the fixture's keys.
constexpr auto wire_shape(wire::type<WordCase>) {
  return wire::record<WordCase>("WordCase", "tests", wire::field("text", &WordCase::text),
                                wire::field("words", &WordCase::words));
}

// The same table runs against the page's counter (app/src/lib/editor/words.test.ts).
TEST(WritingStats, CountsWordsAsTheSharedTableSays) {
  const auto cases = wire::from_text<std::vector<WordCase>>(
      test::read_all(fs::path(KESTRANE_TEST_FIXTURES) / "word_count_cases.json"));
  // Guards against an empty or cut-short fixture that would let the loop below pass with nothing
  // checked.
  ASSERT_GT(cases.size(), 10u);
  for (const WordCase& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

// date_of_day takes a count of days since the epoch and day_of_seconds turns seconds into that
// count; 951'782'400 / 86'400 = 11'016 whole days, which must land on the leap day of a year
// divisible by 400.
TEST(WritingStats, DatesAreUtcCivilDates) {
  EXPECT_EQ(date_of_day(0), "1970-01-01");
  EXPECT_EQ(date_of_day(day_of_seconds(kNow)), "2026-03-15");
  EXPECT_EQ(date_of_day(day_of_seconds(951'782'400)), "2000-02-29");
  // Negative seconds clamp to day 0, where flooring division would give day -1.
  EXPECT_EQ(day_of_seconds(-5), 0) << "a clock before the epoch counts as its first day";
}

// The two recordings at kNow sum to 120 - 50 = 70 words and 30 + 5 = 35 minutes; the one three
// days back was written last yet comes first, because the file is keyed and ordered by date.
TEST(WritingStats, RecordingWritesTheDailyFileInKeyOrder) {
  const test::TempDir root;
  record_writing_stats(root.path(), "/p", 120, 30, kNow);
  record_writing_stats(root.path(), "/p", -50, 5, kNow);
  record_writing_stats(root.path(), "/p", 7, 1, kNow - 3 * kDay);
  const fs::path file = stats_file_path(root.path(), "/p");
  // The stats file sits in a folder named by the project key, 16 characters long, the same prefix
  // KeyIsTheDigestB3sumGives compares.
  EXPECT_EQ(file.parent_path().filename().string().size(), 16u);
  EXPECT_EQ(test::read_all(file),
            "{\n  \"2026-03-12\": {\n    \"words_written\": 7,\n    \"time_minutes\": 1\n  },\n"
            "  \"2026-03-15\": {\n    \"words_written\": 70,\n    \"time_minutes\": 35\n  }\n}");
  // Project strings are not normalised: "/p/" hashes to another key, so no folder exists for it.
  EXPECT_FALSE(fs::exists(root.path() / "stats" / project_key("/p/"))) << "another project string, another file";
}

TEST(WritingStats, OverviewShowsThirtyDaysTodayAndTheStreak) {
  const test::TempDir root;
  const fs::path project = root.path() / "project";
  fs::create_directories(project);
  // With no stats file yet, the overview still returns a zeroed thirty-day window ending today:
  // 2026-03-15 back 29 days is 2026-02-14.
  const WritingStatsOverview empty = get_writing_stats(root.path(), project.string(), kNow);
  ASSERT_EQ(empty.daily.size(), 30u);
  EXPECT_EQ(empty.daily.front().date, "2026-02-14");
  EXPECT_EQ(empty.daily.back().date, "2026-03-15");
  EXPECT_EQ(empty.streak_days, 0u);
  EXPECT_EQ(empty.today_words, 0);

  record_writing_stats(root.path(), project.string(), 20, 3, kNow);
  record_writing_stats(root.path(), project.string(), -50, 2, kNow);
  // Forty days back lies outside the window, so its 900 words touch neither today's figure (20 -
  // 50 = -30 words, 3 + 2 = 5 minutes) nor the streak.
  record_writing_stats(root.path(), project.string(), 900, 2, kNow - 40 * kDay);
  const WritingStatsOverview negative = get_writing_stats(root.path(), project.string(), kNow);
  EXPECT_EQ(negative.today_words, -30);
  EXPECT_EQ(negative.today_minutes, 5u);
  EXPECT_EQ(negative.streak_days, 0u) << "a negative day is no writing day; days before the thirty do not count";
}

TEST(WritingStats, TodayWordsAloneAreTheOverviewsWithoutReadingTheProject) {
  const test::TempDir root;
  const fs::path project = root.path() / "project";
  fs::create_directories(project);
  EXPECT_EQ(today_words(root.path(), project.string(), kNow), 0) << "no statistics yet";
  record_writing_stats(root.path(), project.string(), 20, 3, kNow);
  record_writing_stats(root.path(), project.string(), -50, 2, kNow);
  record_writing_stats(root.path(), project.string(), 900, 2, kNow - kDay);
  EXPECT_EQ(today_words(root.path(), project.string(), kNow), -30);
  // today_words must agree with the overview's own figure for the same clock.
  EXPECT_EQ(today_words(root.path(), project.string(), kNow),
            get_writing_stats(root.path(), project.string(), kNow).today_words);
  // kNow + kDay is a date with no entry, which reads as 0 rather than an error.
  EXPECT_EQ(today_words(root.path(), project.string(), kNow + kDay), 0) << "a new day starts at 0";
  // The project's files are not read: a folder that is gone still has its figure.
  fs::remove_all(project);
  EXPECT_EQ(today_words(root.path(), project.string(), kNow), -30);
}

// Each case lists words from today backwards; the expected streaks show that days with no positive
// count before the most recent writing day are skipped, then the run of positive days is counted
// until a day that is not positive: {0, 5, 7, 0, 3} skips today and counts 5 and 7 for 2.
TEST(WritingStats, StreakCountsTheMostRecentRun) {
  struct Case {
    std::vector<std::int64_t> words;  // today first
    std::uint32_t streak;
  };
  for (const Case& c :
       std::vector<Case>{{{0, 5, 7, 0, 3}, 2}, {{10}, 1}, {{0, 0, 0, 0, 0, 4, 4, 4, 0}, 3}, {{-3, 2, 0}, 1}, {{}, 0}}) {
    std::vector<DailyStats> daily(30);
    // Index 29 is today, so the first word count goes to daily.back() and later ones step into the
    // past.
    for (std::size_t i = 0; i < c.words.size(); ++i) daily[29 - i].words_written = c.words[i];
    EXPECT_EQ(streak_of(daily), c.streak) << ::testing::PrintToString(c.words);
  }
}

// Each of the twenty threads adds i words and 1 minute; 1 + 2 + ... + 20 = 210, so any recording
// lost to a read-modify-write race shows as a smaller sum.
TEST(WritingStats, TwentyParallelRecordingsSumExactly) {
  const test::TempDir root;
  std::vector<std::thread> writers;
  for (int i = 1; i <= 20; ++i) {
    // i is captured by value because the loop variable changes before the threads run.
    writers.emplace_back([&, i] { record_writing_stats(root.path(), "/parallel", i, 1, kNow); });
  }
  for (std::thread& writer : writers) writer.join();
  const DailyMap map = load_daily_stats(root.path(), "/parallel");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.words_written, 210);
  EXPECT_EQ(map.begin()->second.time_minutes, 20u);
}

// Two programs on one data root (started without the single-instance
// hand-over) record the same project one after the other too.
TEST(WritingStats, RecordingsOfTwoProcessesSumExactly) {
  // Separate processes share no in-process lock, so only a lock the two processes share keeps
  // their 100 + 100 recordings from overwriting each other.
  const test::TempDir root;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < 100; ++i) record_writing_stats(root.path(), "/two", 1, 1, kNow);
      // _Exit leaves the child without running the forked copy of the test framework's teardown or
      // exit handlers.
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that crashed or failed a recording shows here, before the sum is checked.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const DailyMap map = load_daily_stats(root.path(), "/two");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.words_written, 200);
  EXPECT_EQ(map.begin()->second.time_minutes, 200u);
}

// Adding 5 to the largest words and minutes leaves both at their largest, and -1 added to the
// smallest words stays at the smallest, rather than wrapping round.
TEST(WritingStats, SumsSaturateInsteadOfOverflowing) {
  const test::TempDir root;
  constexpr auto max_words = std::numeric_limits<std::int64_t>::max();
  constexpr auto max_minutes = std::numeric_limits<std::uint64_t>::max();
  record_writing_stats(root.path(), "/p", max_words, max_minutes, kNow);
  record_writing_stats(root.path(), "/p", 5, 5, kNow);
  EXPECT_EQ(load_daily_stats(root.path(), "/p").begin()->second.words_written, max_words);
  EXPECT_EQ(load_daily_stats(root.path(), "/p").begin()->second.time_minutes, max_minutes);
  record_writing_stats(root.path(), "/q", std::numeric_limits<std::int64_t>::min(), 0, kNow);
  record_writing_stats(root.path(), "/q", -1, 0, kNow);
  EXPECT_EQ(load_daily_stats(root.path(), "/q").begin()->second.words_written,
            std::numeric_limits<std::int64_t>::min());
}

TEST(WritingStats, DamagedFileFailsTheOverviewAndIsKeptBeforeARecording) {
  const test::TempDir root;
  const fs::path file = stats_file_path(root.path(), "/p");
  fs::create_directories(file.parent_path());
  // An array, an empty file, a day without time_minutes and a negative minute count must each fail
  // the overview with a JSON error.
  for (const char* damaged : {"[]", "", "{\"2026-01-01\": {\"words_written\": 1}}",
                              "{\"2026-01-01\": {\"words_written\": 1, \"time_minutes\": -1}}"}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_TRUE(test::error_of([&] { get_writing_stats(root.path(), "/p", kNow); }).starts_with("JSON error: "))
        << damaged;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"2026-01-01\": broken";
  // Drains notices left by earlier work, so the take below sees only this recording's.
  stored_file::notices().take();
  // A recording over an unparsable file copies it aside, reports the copy as a notice and starts
  // afresh, so the new file holds only today's 12 words; at() would throw if the day were missing.
  record_writing_stats(root.path(), "/p", 12, 1, kNow);
  const std::vector<stored_file::StoredFileNotice> notices = stored_file::notices().take();
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_TRUE(notices[0].copy.has_value());
  EXPECT_EQ(notices[0].file, "writing_stats");
  EXPECT_EQ(test::read_all(*notices[0].copy), "{\"2026-01-01\": broken") << "the damaged days are kept";
  EXPECT_EQ(load_daily_stats(root.path(), "/p").at("2026-03-15").words_written, 12);

  // A key whose bytes are not valid UTF-8 fails as an IO error, not a JSON error.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"\xff\": 1}";
  EXPECT_EQ(test::error_of([&] { get_writing_stats(root.path(), "/p", kNow); }),
            "IO error: stream did not contain valid UTF-8");
}

// A statistics file that is no file to read (a named pipe, a link to a
// device) or past the read's bound fails each command at once with the
// reason, read or not, and a recording leaves it where it is.
TEST(WritingStats, AStatisticsFileThatCannotBeReadSaysWhy) {
  const test::TempDir root;
  const fs::path file = stats_file_path(root.path(), "/p");
  fs::create_directories(file.parent_path());
  // Replaces the stats file with a named pipe, a link to /dev/zero, or a sparse file one byte over
  // kWholeFileLimit.
  const auto make = [&](const std::string& kind) {
    fs::remove(file);
    if (kind == "named pipe") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (kind == "character device") {
      fs::create_symlink("/dev/zero", file);
    } else {
      std::ofstream(file, std::ios::binary);
      fs::resize_file(file, kWholeFileLimit + 1);  // sparse: no disk taken
    }
  };
  for (const std::string kind : {"named pipe", "character device", "too large"}) {
    make(kind);
    const std::string reason = kind == "too large" ? "IO error: File too large (over 512 MiB): " + file.string()
                                                   : "IO error: Not a regular file (" + kind + "): " + file.string();
    EXPECT_EQ(test::error_of([&] { today_words(root.path(), "/p", kNow); }), reason);
    EXPECT_EQ(test::error_of([&] { get_writing_stats(root.path(), "/p", kNow); }), reason);
    EXPECT_EQ(test::error_of([&] { record_writing_stats(root.path(), "/p", 5, 1, kNow); }), reason);
    // symlink_status looks at the entry itself, so a link still being a link shows the recording
    // did not replace it.
    EXPECT_EQ(fs::symlink_status(file).type(), kind == "named pipe"         ? fs::file_type::fifo
                                               : kind == "character device" ? fs::file_type::symlink
                                                                            : fs::file_type::regular)
        << kind;
  }
}

TEST(WritingStats, ChaptersFollowTheFolderWalk) {
  const test::TempDir root;
  const fs::path project = root.path() / "project";
  // The upper-case .MD extension still counts as a chapter.
  root.write_file("project/notes.MD", "one two");
  // Every text file of the one table of the writer's file types counts; boards do not.
  root.write_file("project/ch2.markdown", "counted too");
  root.write_file("project/plan.canvas", "{\"nodes\": []}");
  root.write_file("project/.hidden.md", "hidden");
  root.write_file("project/notes/.old/x.md", "hidden folder");
  root.write_file("project/notes/deeper/c.txt", "\xe4\xb8\xad\xe6\x96\x87");
  root.write_file("project/notes/b.md", "three words here");
  root.write_file("project/bad.md", "\xff\xfe");
  // Copies of other versions are no chapters.
  root.write_file("project/notes/b (outside 2026-12-13 22-47-48).md", "three words here");
  root.write_file("project/notes/b.conflict-20261213T224748.md", "three words here");
  // Hidden files and folders, the canvas board and the two conflict copies are left out, which
  // leaves five chapters.
  const WritingStatsOverview overview = get_writing_stats(root.path(), project.string(), kNow);
  std::vector<std::string> order;
  for (const ChapterStats& chapter : overview.chapters) order.push_back(chapter.file_name);
  // The root's files come first (in listing order), then notes/, then notes/deeper/.
  ASSERT_EQ(order.size(), 5u) << ::testing::PrintToString(order);
  // Only the last two positions are checked because the order of the root's own files follows the
  // directory listing.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()), (std::vector<std::string>{"b.md", "c.txt"}));
  // bad.md stays a chapter with 0 words instead of failing the overview.
  EXPECT_EQ(overview.total_words, 2u + 2u + 3u + 2u);
  for (const ChapterStats& chapter : overview.chapters) {
    if (chapter.file_name == "bad.md") {
      EXPECT_EQ(chapter.word_count, 0u);
    }
    if (chapter.file_name == "c.txt") {
      EXPECT_EQ(chapter.file_path, (project / "notes/deeper/c.txt").string());
    }
  }
}

// Chapters are read through the project's owner: a link to a chapter inside
// counts, a link out of the project, a pipe or a device is no chapter and
// nothing blocks or reads without end.
TEST(WritingStats, LinksOutAndSpecialFilesAreNoChapters) {
  const test::TempDir root;
  const fs::path project = root.path() / "project";
  root.write_file("project/ch1.md", "one two three");
  root.write_file("outside/secret.md", "words that are not the project's");
  fs::create_symlink(project / "ch1.md", project / "inside-link.md");
  fs::create_symlink(root.path() / "outside/secret.md", project / "out-link.md");
  fs::create_symlink("/dev/zero", project / "zero.md");
  ASSERT_EQ(::mkfifo((project / "pipe.md").c_str(), 0600), 0);
  const WritingStatsOverview overview = get_writing_stats(root.path(), project.string(), kNow);
  std::vector<std::string> names;
  for (const ChapterStats& chapter : overview.chapters) names.push_back(chapter.file_name);
  // Sorted because the directory listing order is not fixed; the total of 6 is ch1.md counted once
  // directly and once through the inside link.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ch1.md", "inside-link.md"}));
  EXPECT_EQ(overview.total_words, 6u);
}

// Short of descriptors, the overview cannot list the project's folders or
// read its chapters: it fails, rather than give a total short of the words
// the project holds.
TEST(WritingStats, AnOverviewShortOfDescriptorsFailsRatherThanCountTooFew) {
  const test::TempDir root;
  const fs::path project = root.path() / "project";
  std::string deep;
  // Six nested levels, each with a two-word chapter, plus a one-word top.md give 6 * 2 + 1 = 13
  // words in 7 chapters.
  for (int i = 0; i < 6; ++i) {
    deep += "d" + std::to_string(i) + "/";
    root.write_file("project/" + deep + "ch.md", "two words");
  }
  root.write_file("project/top.md", "one");
  // Recording first makes the overview also open the stats file, one more descriptor it may run
  // short of.
  record_writing_stats(root.path(), project.string(), 5, 1, kNow);
  const WritingStatsOverview whole = get_writing_stats(root.path(), project.string(), kNow);
  ASSERT_EQ(whole.total_words, 13u);
  ASSERT_EQ(whole.chapters.size(), 7u);
  // For each spare count from 0 to 8 the overview must either be whole or fail with the descriptor
  // error, never return a partial total.
  for (int spare = 0; spare <= 8; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    // Checked once the descriptors are back (see ScarceDescriptors).
    std::optional<WritingStatsOverview> overview;
    std::string failure;
    try {
      const test::ScarceDescriptors scarce(spare);
      overview = get_writing_stats(root.path(), project.string(), kNow);
    } catch (const AppError& error) {
      failure = error.what();
    }
    if (overview) {
      EXPECT_EQ(overview->total_words, 13u);
      EXPECT_EQ(overview->chapters.size(), 7u);
    } else {
      EXPECT_EQ(failure, "IO error: Too many open files (os error 24)");
    }
  }
}

TEST(WritingStats, KeyIsTheDigestB3sumGives) {
  const test::TempDir root;
  const fs::path input = root.write_file("key", "/home/writer/novel");
  // b3sum prints the BLAKE3 digest in hex; the key must be its first 16 characters for the project
  // string as written, with no trailing newline. The test needs b3sum on the path.
  const test::ChildResult result = test::run_child({"b3sum", "--no-names", input.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(project_key("/home/writer/novel"), result.out.substr(0, 16));
}

}  // namespace
}  // namespace kestrane::writing_stats
