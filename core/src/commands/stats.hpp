#pragma once

#include <cstdint>
#include <string>

#include "lib/dispatch/command_table_fwd.hpp"
#include "services/stats/writing_stats_types.hpp"

namespace kestrane::commands {

/// Body of `record_writing_stats`: adds to today's UTC entry of the project's
/// statistics under the data root.
void record_writing_stats(const std::string& project_dir, std::int64_t word_delta, std::uint64_t minutes);

/// Body of `get_writing_stats`.
writing_stats::WritingStatsOverview get_writing_stats(const std::string& project_dir);

/// Body of `get_today_words`: the overview's `today_words` alone, for the
/// status bar, which needs no word count of the project's files.
std::int64_t get_today_words(const std::string& project_dir);

/// Binds the statistics commands.
void bind_stats_commands(command::CommandTable& table);

}  // namespace kestrane::commands
