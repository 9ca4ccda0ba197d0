#pragma once

// "recent-projects.json" in the data root and the five recent-project
// commands. Every change is one load-change-save cycle under the file's lock
// (stored_file::update), the background prune included: it reads the list again
// under the lock, so a project added while it ran is never erased.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/recent_list.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_table.hpp"

namespace kestrane::recent {

/// The data root joined with "recent-projects.json".
std::filesystem::path recent_projects_path(const std::filesystem::path& data_root);

/// The stored list as written; empty when the file is missing, unreadable or
/// does not parse as a whole. Never fails. A file that is there but did not
/// load is copied aside at once ("recent-projects.json.bad-<time>", unless a
/// copy with the same bytes is already there) and the writer is told through
/// stored_file::notices(); the file itself stays until the next save.
RecentList load_recent_projects(const std::filesystem::path& data_root);

/// Writes the whole list (pretty JSON) through the atomic write, creating the
/// data root (0700) when missing. Throws AppError Io.
void save_recent_projects(const std::filesystem::path& data_root, const RecentList& list);

/// Loads, applies `change` and saves, under the lock. A file that exists but
/// did not load is copied aside first. An exception from `change` ends the
/// cycle with nothing written.
void update_recent_projects(const std::filesystem::path& data_root, const std::function<void(RecentList&)>& change);

/// Drops the entries whose folder is gone from the list as stored now. When
/// some were dropped and the save succeeded, returns the list that remains;
/// otherwise nothing (and nothing is written).
std::optional<RecentList> prune_recent_projects(const std::filesystem::path& data_root);

/// The prune, announced with "recent-projects-updated" to every window.
void prune_and_announce(const std::filesystem::path& data_root, Events& events);

/// The command bodies over an explicit data root. `start` runs the prune in
/// the background; `now` stamps an added project.
RecentList get_recent(const std::filesystem::path& data_root, const std::function<void(std::function<void()>)>& start,
                      Events& events);
void add_project(const std::filesystem::path& data_root, const std::string& path, const std::string& name,
                 std::chrono::system_clock::time_point now);
void remove_project(const std::filesystem::path& data_root, const std::string& path);
/// Throws AppError "Project not in recents: {path}" (nothing written).
void pin_project(const std::filesystem::path& data_root, const std::string& path, bool pinned);
void reorder_projects(const std::filesystem::path& data_root, const std::vector<std::string>& ordered_paths);

}  // namespace kestrane::recent

namespace kestrane::commands {

/// Binds the five recent-project commands over the process's data root.
void bind_recent_commands(command::CommandTable& table);

}  // namespace kestrane::commands
