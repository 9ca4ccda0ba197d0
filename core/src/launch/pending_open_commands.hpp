#pragma once

#include <string>
#include <vector>

#include "launch/pending_open.hpp"
#include "services/opening/cli.hpp"

namespace kestrane {

/// Queues the first launch's files, then its folders, one entry at a time.
void queue_pending_opens(const cli::CliArgs& args, PendingOpenFiles& files, PendingOpenProjects& projects);

/// Body of the command `get_pending_open_files`: takes the whole queue.
std::vector<PendingFile> get_pending_open_files(PendingOpenFiles& state);

/// Body of the command `get_pending_open_projects`: takes the whole queue.
std::vector<std::string> get_pending_open_projects(PendingOpenProjects& state);

}  // namespace kestrane
