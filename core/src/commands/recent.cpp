#include "commands/recent.hpp"

#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "commands/catalog/recent.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/atomic_write.hpp"
#include "services/portable.hpp"
#include "services/stored_file.hpp"
#include "services/stored_file_notices.hpp"

namespace kestrane::recent {
namespace {

constexpr mode_t private_folder = 0700;

// Held across the file work of one cycle on purpose: the cycle is the unit
// that must not interleave, and the file is small.
std::mutex& recent_lock() {
  static std::mutex lock;
  return lock;
}

struct Loaded {
  RecentList list;
  // Something is at the path but did not load: what became of it.
  std::optional<stored_file::Unloadable> unloadable;
};

// Under the list's lock: the copy of a file that did not load is made once.
Loaded load(const std::filesystem::path& path) {
  const stored_file::StoredText stored = stored_file::read_text(path);
  if (stored.state == stored_file::StoredText::State::missing) return {};
  std::string reason;
  if (stored.state == stored_file::StoredText::State::text) {
    try {
      return {wire::from_text<RecentList>(stored.text), std::nullopt};
    } catch (const wire::Error& error) {
      reason = error.what();
    }
  } else {
    reason = stored_file::unreadable_reason(stored);
  }
  return {{}, stored_file::keep_unloadable("recent_projects", path, std::move(reason))};
}

// Loads under the lock the caller holds; the finding is recorded by
// `finding` once that lock is released.
RecentList load_locked(const std::filesystem::path& data_root, stored_file::RecordOnExit& finding,
                       std::optional<stored_file::Unloadable>* unloadable = nullptr) {
  Loaded loaded = load(recent_projects_path(data_root));
  if (loaded.unloadable) finding.set(loaded.unloadable->notice);
  if (unloadable != nullptr) *unloadable = std::move(loaded.unloadable);
  return std::move(loaded.list);
}

bool folder_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::filesystem::path recent_projects_path(const std::filesystem::path& data_root) {
  return data_root / "recent-projects.json";
}

RecentList load_recent_projects(const std::filesystem::path& data_root) {
  stored_file::RecordOnExit finding;
  std::lock_guard cycle(recent_lock());
  return load_locked(data_root, finding);
}

void save_recent_projects(const std::filesystem::path& data_root, const RecentList& list) {
  const std::string text = wire::write_pretty(wire::encode(list));
  try {
    stored_file::create_folders(data_root, private_folder);
    atomic_write_file(recent_projects_path(data_root), text);
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  }
}

void update_recent_projects(const std::filesystem::path& data_root, const std::function<void(RecentList&)>& change) {
  stored_file::RecordOnExit finding;
  std::lock_guard cycle(recent_lock());
  std::optional<stored_file::Unloadable> unloadable;
  RecentList list = load_locked(data_root, finding, &unloadable);
  change(list);
  // What the writer had is never overwritten without a copy.
  if (unloadable && unloadable->copy_error != 0) throw AppError::io_errno(unloadable->copy_error);
  save_recent_projects(data_root, list);
}

std::optional<RecentList> prune_recent_projects(const std::filesystem::path& data_root) {
  stored_file::RecordOnExit finding;
  std::lock_guard cycle(recent_lock());
  RecentList list = load_locked(data_root, finding);
  const std::size_t before = list.size();
  std::erase_if(list, [](const auto& entry) { return !folder_exists(entry.path); });
  if (list.size() == before) return std::nullopt;
  sort_recent(list);
  try {
    save_recent_projects(data_root, list);
  } catch (const AppError&) {
    return std::nullopt;
  }
  return list;
}

void prune_and_announce(const std::filesystem::path& data_root, Events& events) {
  if (std::optional<RecentList> remaining = prune_recent_projects(data_root)) {
    events.emit_all("recent-projects-updated", wire::to_text(*remaining));
  }
}

RecentList get_recent(const std::filesystem::path& data_root, const std::function<void(std::function<void()>)>& start,
                      Events& events) {
  RecentList list = load_recent_projects(data_root);
  sort_recent(list);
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
