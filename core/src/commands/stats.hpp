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

/// Binds the two statistics commands.
void bind_stats_commands(command::CommandTable& table);

}  // namespace kestrane::commands
