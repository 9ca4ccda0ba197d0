/*
 * Declares the commands over the recent-projects list, where each project is named by its folder
 * path: reading the list, adding to its top, removing, pinning and reordering. Only the read takes
 * the Events capability. The read uses it to announce `recent-projects-updated` after pruning
 * folders that no longer exist.
 */
#pragma once

// The recent projects' commands. Bound in commands/recent.cpp.

#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/recent_types.hpp"
#include "lib/dispatch/capabilities.hpp"

namespace kestrane::catalog::inline recent_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(
    get_recent_projects,
    entry<fallible<std::vector<commands::RecentProject>>>("get_recent_projects", Kind::async, capability<Events>())
        .doc("The recent projects, pinned ones first; folders that no longer exist are pruned afterwards and announced "
             "with `recent-projects-updated`."));

// Takes a display name with the path; an added project goes first in the list.
KESTRANE_COMMAND(add_recent_project, entry<fallible<void>>("add_recent_project", Kind::async, arg<std::string>("path"),
                                                           arg<std::string>("name"))
                                         .doc("Put a project at the top of the recent projects."));

KESTRANE_COMMAND(remove_recent_project,
                 entry<fallible<void>>("remove_recent_project", Kind::async, arg<std::string>("path"))
                     .doc("Remove a project from the recent projects."));

KESTRANE_COMMAND(set_project_pinned,
                 entry<fallible<void>>("set_project_pinned", Kind::async, arg<std::string>("path"), arg<bool>("pinned"))
                     .doc("Pin or unpin one recent project; pinned projects always sort above unpinned ones."));

// Example: with projects A, B and C and `orderedPaths` [C, A], C takes sort position 0 and A
// position 1, while B keeps its own position. Pinned projects still sort above unpinned ones.
KESTRANE_COMMAND(
    reorder_recent_projects,
    entry<fallible<void>>("reorder_recent_projects", Kind::async, arg<std::vector<std::string>>("ordered_paths"))
        .doc(
            "Reorder the recent projects: each path's index in `orderedPaths` becomes its new sort position; paths not "
            "in the list keep theirs."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline recent_commands
