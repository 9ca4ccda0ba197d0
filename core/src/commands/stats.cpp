/*
 * Binds the writing-statistics commands. Each one passes the process's data root, the project
 * folder and the current Unix time in seconds to the writing_stats service, which works out the
 * day from that time.
 */
#include "commands/stats.hpp"

#include <chrono>

#include "commands/catalog/writing_stats.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/portable/portable.hpp"
#include "services/stats/writing_stats.hpp"

namespace kestrane::commands {
namespace {

// The same wall-clock seconds as the other command files use; the service reads the day from this
// value.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// word_delta is signed, so a session can record a net loss of words; minutes cannot go below zero.
void record_writing_stats(const std::string& project_dir, std::int64_t word_delta, std::uint64_t minutes) {
  writing_stats::record_writing_stats(portable::data_root(), project_dir, word_delta, minutes, now_seconds());
}

writing_stats::WritingStatsOverview get_writing_stats(const std::string& project_dir) {
  return writing_stats::get_writing_stats(portable::data_root(), project_dir, now_seconds());
}

std::int64_t get_today_words(const std::string& project_dir) {
  return writing_stats::today_words(portable::data_root(), project_dir, now_seconds());
}

void bind_stats_commands(command::CommandTable& table) {
  table.bind(catalog::record_writing_stats, &record_writing_stats);
  table.bind(catalog::get_writing_stats, &get_writing_stats);
  table.bind(catalog::get_today_words, &get_today_words);
}

}  // namespace kestrane::commands
