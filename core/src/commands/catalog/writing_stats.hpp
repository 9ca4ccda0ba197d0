/*
 * Declares the per-project writing statistics: recording progress for today, and reading it back
 * either whole or as today's word count alone.
 */
#pragma once

// The writing statistics' commands.

#include <cstdint>
#include <string>

#include "commands/catalog/declare.hpp"
#include "services/stats/writing_stats_types.hpp"

namespace kestrane::catalog::inline writing_stats_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// `word_delta` is signed, so deletions can lower today's count, while `minutes` is unsigned. Both
// are added to today's figures, not set.
KESTRANE_COMMAND(record_writing_stats,
                 entry<fallible<void>>("record_writing_stats", Kind::async, arg<std::string>("project_dir"),
                                       arg<std::int64_t>("word_delta"), arg<std::uint64_t>("minutes"))
                     .doc("Add a word delta and minutes of writing to today's statistics of the project."));

KESTRANE_COMMAND(get_writing_stats,
                 entry<fallible<writing_stats::WritingStatsOverview>>("get_writing_stats", Kind::async,
                                                                      arg<std::string>("project_dir"))
                     .doc("The project's writing statistics: recent days, streak, today, chapters."));

// Reads the recorded figure instead of counting the project's files, so it reflects only what
// record_writing_stats has added.
KESTRANE_COMMAND(get_today_words,
                 entry<fallible<std::int64_t>>("get_today_words", Kind::async, arg<std::string>("project_dir"))
                     .doc("Today's words of the project, as in its writing statistics, without counting its files."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline writing_stats_commands
