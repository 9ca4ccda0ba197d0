/*
 * Keeps the recent-projects list in "recent-projects.json" under the data root and serves the five
 * recent-project commands. Reads go through stored_file::read. Every change goes through
 * stored_file::update: it loads under the lock, applies a rule from recent_list and saves with
 * save_recent_projects. Listing returns the sorted list at once and hands a prune to a background
 * start. When the prune removes entries, it announces the remaining list to every window.
 */
#include "commands/recent.hpp"

#include <sys/stat.h>

#include "commands/catalog/recent.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/portable/portable.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_record.hpp"

namespace kestrane::recent {
namespace {

// Owner-only permissions for a data root created by a save.
constexpr mode_t private_folder = 0700;

stored_file::Loaded<RecentList> load(const std::filesystem::path& path) {
  // The label names the file in load reports; a missing or failed file gives an empty list.
  return stored_file::load_json("recent_projects", path, RecentList{});
}

// Any successful stat keeps an entry, even a plain file at the path; any failure, including a
// denied permission, counts as gone.
bool folder_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::filesystem::path recent_projects_path(const std::filesystem::path& data_root) {
  return data_root / "recent-projects.json";
}

RecentList load_recent_projects(const std::filesystem::path& data_root) {
  const std::filesystem::path path = recent_projects_path(data_root);
  return stored_file::read(path, [&] { return load(path); });
}

void save_recent_projects(const std::filesystem::path& data_root, const RecentList& list) {
  const std::string text = wire::write_pretty(wire::encode(list));
  as_app_errors([&] {
    // The folders are made before the write, so the first save into a fresh data root does not
    // fail.
    stored_file::create_folders(data_root, private_folder);
    stored_file::write(recent_projects_path(data_root), text);
  });
}

void update_recent_projects(const std::filesystem::path& data_root, const std::function<void(RecentList&)>& change) {
  const std::filesystem::path path = recent_projects_path(data_root);
  stored_file::update(
      path, [&] { return load(path); },
      [&](RecentList& list) {
        change(list);
        // Always reports a change, so every cycle saves, even when `change` left the list as it
        // was.
        return true;
      },
      [&](const RecentList& list) { save_recent_projects(data_root, list); });
}

std::optional<RecentList> prune_recent_projects(const std::filesystem::path& data_root) {
  const std::filesystem::path path = recent_projects_path(data_root);
  bool dropped = false;
  try {
    RecentList remaining = stored_file::update(
        path, [&] { return load(path); },
        [&](RecentList& list) {
          const std::size_t before = list.size();
          std::erase_if(list, [](const auto& entry) { return !folder_exists(entry.path); });
          // Returning false makes update skip the save, so a prune that finds nothing writes
          // nothing.
          dropped = list.size() != before;
          // Sorted only when something was dropped, since the written list is the one returned for
          // the announcement.
          if (dropped) sort_recent(list);
          return dropped;
        },
        [&](const RecentList& list) { save_recent_projects(data_root, list); });
    if (dropped) return remaining;
  } catch (const AppError&) {
    // Not saved: the list stays as it is on disk.
  }
  // Only AppError is swallowed here; any other exception reaches the catch in start_detached.
  return std::nullopt;
}

void prune_and_announce(const std::filesystem::path& data_root, Events& events) {
  if (std::optional<RecentList> remaining = prune_recent_projects(data_root)) {
    events.emit_all("recent-projects-updated", wire::to_text(*remaining));
  }
}

RecentList get_recent(const std::filesystem::path& data_root, const std::function<void(std::function<void()>)>& start,
                      Events& events) {
  RecentList list = load_recent_projects(data_root);
  // The sort is applied only to the copy returned; the file keeps its stored order.
  sort_recent(list);
  // data_root is copied because the prune can outlive this call; events is captured by reference,
  // so it must outlive the prune.
  start([data_root, &events] { prune_and_announce(data_root, events); });
  return list;
}

void add_project(const std::filesystem::path& data_root, const std::string& path, const std::string& name,
                 std::chrono::system_clock::time_point now) {
  update_recent_projects(data_root, [&](RecentList& list) { add_recent(list, path, name, last_opened_text(now)); });
}

void remove_project(const std::filesystem::path& data_root, const std::string& path) {
  update_recent_projects(data_root, [&](RecentList& list) { remove_recent(list, path); });
}

void pin_project(const std::filesystem::path& data_root, const std::string& path, bool pinned) {
  update_recent_projects(data_root, [&](RecentList& list) {
    // false from set_pinned means the path is not listed; throwing inside `change` leaves the file
    // unwritten.
    if (!set_pinned(list, path, pinned)) throw AppError::other("Project not in recents: " + path);
  });
}

void reorder_projects(const std::filesystem::path& data_root, const std::vector<std::string>& ordered_paths) {
  update_recent_projects(data_root, [&](RecentList& list) { reorder_recent(list, ordered_paths); });
}

}  // namespace kestrane::recent

namespace kestrane::commands {
namespace {

std::filesystem::path data_root() { return portable::data_root(); }

// The prune outlives the reply on a thread of its own, which the program's
// exit waits for (it is short; nothing stops it).
// A thread that cannot be started skips this prune; the next listing runs one.
void start_detached(std::function<void()> task) {
  // Every exception is caught inside the task, so a failing prune never escapes its thread.
  background_threads().start([task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // The prune reports nothing; a failure leaves the file as it was.
    }
  });
}

std::vector<RecentProject> get_recent_projects(Events& events) {
  return recent::get_recent(data_root(), &start_detached, events);
}

void add_recent_project(std::string path, std::string name) {
  // The clock is read here, so recent::add_project itself can be given any time.
  recent::add_project(data_root(), path, name, std::chrono::system_clock::now());
}

void remove_recent_project(std::string path) { recent::remove_project(data_root(), path); }

void set_project_pinned(std::string path, bool pinned) { recent::pin_project(data_root(), path, pinned); }

void reorder_recent_projects(std::vector<std::string> ordered_paths) {
  recent::reorder_projects(data_root(), ordered_paths);
}

}  // namespace

void bind_recent_commands(command::CommandTable& table) {
  table.bind(catalog::get_recent_projects, &get_recent_projects);
  table.bind(catalog::add_recent_project, &add_recent_project);
  table.bind(catalog::remove_recent_project, &remove_recent_project);
  table.bind(catalog::set_project_pinned, &set_project_pinned);
  table.bind(catalog::reorder_recent_projects, &reorder_recent_projects);
}

}  // namespace kestrane::commands
