#pragma once

// The commands that take the files and folders queued from the command line.
// Bound at start-up (program/command_bindings.cpp).

#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "launch/pending_open.hpp"
#include "launch/pending_open_types.hpp"

namespace kestrane::catalog::inline pending_open_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(get_pending_open_files,
                 entry<plain<std::vector<PendingFile>>>("get_pending_open_files", Kind::sync, state<PendingOpenFiles>())
                     .doc("Take the files queued from the command line; the queue is empty afterwards."));

KESTRANE_COMMAND(get_pending_open_projects,
                 entry<plain<std::vector<std::string>>>("get_pending_open_projects", Kind::sync,
                                                        state<PendingOpenProjects>())
                     .doc("Take the folders queued from the command line; the queue is empty afterwards."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline pending_open_commands
