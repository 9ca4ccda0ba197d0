/*
 * Fills the first launch's pending queues from the parsed command line and drains them for the
 * page's two collection commands.
 */
#include "launch/pending_open_commands.hpp"

#include "launch/cli_open.hpp"
#include "util/utf8.hpp"

namespace kestrane {

void queue_pending_opens(const cli::CliArgs& args, PendingOpenFiles& files, PendingOpenProjects& projects) {
  for (const auto& file : args.files) files.push(pending_file(file));
  for (const auto& folder : args.folders) projects.push(utf8::lossy(folder));
}

// Takes the whole queue, so a repeated call returns an empty list until something new is pushed.
std::vector<PendingFile> get_pending_open_files(PendingOpenFiles& state) { return state.take(); }

std::vector<std::string> get_pending_open_projects(PendingOpenProjects& state) { return state.take(); }

}  // namespace kestrane
