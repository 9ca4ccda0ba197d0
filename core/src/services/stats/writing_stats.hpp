#pragma once

// The writing statistics of a project: words added and minutes spent on each
// UTC day, kept in one "daily.json" per project under the data root, and the
// overview the statistics panel shows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"
#include "services/stats/writing_stats_types.hpp"

namespace kestrane::writing_stats {

/// One day of "daily.json".
struct DailyEntry {
  std::int64_t words_written = 0;
  std::uint64_t time_minutes = 0;
};

constexpr auto wire_shape(wire::type<DailyEntry>) {
  return wire::record<DailyEntry>("DailyEntry", types_module, wire::field("words_written", &DailyEntry::words_written),
                                  wire::field("time_minutes", &DailyEntry::time_minutes));
}

/// "daily.json" in memory: date "YYYY-MM-DD" to its entry, in key order.
using DailyMap = std::map<std::string, DailyEntry>;

/// The first 16 hexadecimal digits of the BLAKE3 digest of the project
/// string exactly as sent: the project's folder under "stats".
std::string project_key(std::string_view project_dir);

/// "<data root>/stats/<key>/daily.json".
std::filesystem::path stats_file_path(const std::filesystem::path& data_root, std::string_view project_dir);

/// The UTC date "YYYY-MM-DD" of a day number (days since 1970-01-01).
std::string date_of_day(std::int64_t day);

/// The day number of a time in whole seconds since the epoch; a time before
/// the epoch counts as day 0.
std::int64_t day_of_seconds(std::int64_t seconds);

/// Words of a text: runs of characters between spaces, tabs, line feeds and
/// carriage returns count one each; every CJK character ends a run and
/// counts one by itself. A text of Unicode white space only counts 0.
std::uint64_t count_words(std::string_view text);

/// The stored map; empty when there is no file. Throws AppError::io when the
/// file cannot be read or is not UTF-8, AppError::json when it does not parse.
DailyMap load_daily_stats(const std::filesystem::path& data_root, std::string_view project_dir);

/// Adds a word delta and minutes to the day of `now_seconds` (sums saturate
/// at the type's limits) and stores the map through the atomic write.
/// Recordings of one statistics file run one after the other. A file that
/// exists but does not parse is copied aside first ("daily.json.bad-<secs>",
/// announced as a stored-file notice) and the recording starts a new map; a
/// file that cannot be read at all, or cannot be copied, is never replaced
/// and the recording fails.
void record_writing_stats(const std::filesystem::path& data_root, std::string_view project_dir, std::int64_t word_delta,
                          std::uint64_t minutes, std::int64_t now_seconds);

/// The last thirty days, today's figures, the streak and the word count of
/// every counted file of the project.
WritingStatsOverview get_writing_stats(const std::filesystem::path& data_root, std::string_view project_dir,
                                       std::int64_t now_seconds);

/// Today's words of the project alone (`today_words` of the overview): only
/// "daily.json" is read, no file of the project.
std::int64_t today_words(const std::filesystem::path& data_root, std::string_view project_dir,
                         std::int64_t now_seconds);

/// The length of the most recent run of days with positive words, walking
/// back from the last entry of `daily` (today); leading days without words
/// are passed over.
std::uint32_t streak_of(const std::vector<DailyStats>& daily);

}  // namespace kestrane::writing_stats
