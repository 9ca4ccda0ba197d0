/*
 * The records the writing-statistics overview sends: one per day shown, one per counted chapter,
 * and the overview that gathers them with the total, the streak and today's figures. Each record
 * has a wire_shape that gives its type name, the module string and its fields.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::writing_stats {

// The module name the records here are registered under; DailyEntry in writing_stats.hpp uses it
// too.
inline constexpr std::string_view types_module = "kestrane_lib::services::writing_stats";

struct DailyStats {
  // "YYYY-MM-DD", as date_of_day spells the UTC day.
  std::string date;
  std::int64_t words_written = 0;  // a day of deletions is negative
  std::uint64_t time_minutes = 0;
};

constexpr auto wire_shape(wire::type<DailyStats>) {
  return wire::record<DailyStats>("DailyStats", types_module, wire::field("date", &DailyStats::date),
                                  wire::field("words_written", &DailyStats::words_written),
                                  wire::field("time_minutes", &DailyStats::time_minutes));
}

struct ChapterStats {
  std::string file_name;
  std::string file_path;
  // count_words of the file's bytes; 0 when the file is not UTF-8 or cannot be read through the
  // project.
  std::size_t word_count = 0;
};

constexpr auto wire_shape(wire::type<ChapterStats>) {
  return wire::record<ChapterStats>("ChapterStats", types_module, wire::field("file_name", &ChapterStats::file_name),
                                    wire::field("file_path", &ChapterStats::file_path),
                                    wire::field("word_count", &ChapterStats::word_count));
}

struct WritingStatsOverview {
  std::vector<DailyStats> daily;
  // The chapters' word counts summed, saturating at the largest 64-bit value instead of wrapping.
  std::size_t total_words = 0;
  std::vector<ChapterStats> chapters;
  // streak_of over `daily`, so it counts only within the thirty days shown.
  std::uint32_t streak_days = 0;
  // This and today_minutes are copied from the last entry of `daily`, which is today.
  std::int64_t today_words = 0;
  std::uint64_t today_minutes = 0;
};

constexpr auto wire_shape(wire::type<WritingStatsOverview>) {
  return wire::record<WritingStatsOverview>("WritingStatsOverview", types_module,
                                            wire::field("daily", &WritingStatsOverview::daily),
                                            wire::field("total_words", &WritingStatsOverview::total_words),
                                            wire::field("chapters", &WritingStatsOverview::chapters),
                                            wire::field("streak_days", &WritingStatsOverview::streak_days),
                                            wire::field("today_words", &WritingStatsOverview::today_words),
                                            wire::field("today_minutes", &WritingStatsOverview::today_minutes));
}

}  // namespace kestrane::writing_stats
