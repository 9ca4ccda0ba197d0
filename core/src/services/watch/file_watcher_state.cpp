#include "services/watch/file_watcher_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/watch/file_digest.hpp"
#include "services/files/file_paths.hpp"
#include "services/watch/file_watcher_paths.hpp"
#include "services/files/project_files.hpp"
#include "util/utf8.hpp"

namespace kestrane::file_watcher {
namespace {

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Sends the event to each of `windows`; one that cannot be told is passed
// over, and the watch goes on.
void emit_path_event(Events& events, const std::set<std::string>& windows, std::string_view name,
                     const std::string& path, std::optional<std::string> version = std::nullopt) {
  const std::string payload = wire::to_text(FileChangedPayload{utf8::lossy(path), std::move(version)});
  for (const std::string& window : windows) {
    try {
      events.emit_to(window, name, payload);
    } catch (const std::exception&) {
      // dropped
    }
  }
}

// Whether the path with watch key `key` is the folder with watch key
// `folder` or lies below it.
bool holds(const std::string& folder, const std::string& key) {
  if (!key.starts_with(folder)) return false;
  return key.size() == folder.size() || folder.ends_with('/') || key[folder.size()] == '/';
}

}  // namespace

void emit_to_others(AppHandle& app, std::string_view writer, std::string_view event, const std::string& payload) {
  for (const std::string& label : app.window_labels()) {
    if (label == writer) continue;
    try {
      app.emit_to(label, event, payload);
    } catch (const std::exception&) {
      // A window that cannot be told is passed over, as the watcher's events are.
    }
  }
}

namespace {

std::optional<std::string> resolved_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

std::optional<std::string> resolved(const std::string& path) {
  if (const auto whole = resolved_path(path)) return whole;
  const std::filesystem::path written(path);
  const auto folder = resolved_path(written.parent_path().native());
  if (!folder) return std::nullopt;
  return join_child(*folder, written.filename().native());
}

namespace {

// `path` with the links of its folders resolved and its own name kept: the
// entry a rename or a deletion acts on, a link itself rather than what it
// leads to. A path ending in "." or ".." names a folder, resolved whole.
std::optional<std::string> resolved_entry(const std::string& path) {
  std::string_view trimmed(path);
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::filesystem::path written(trimmed);
  const std::string name = written.filename().native();
  if (name.empty() || name == "." || name == "..") return resolved(path);
  const auto folder = resolved_path(written.parent_path().native());
  if (!folder) return std::nullopt;
  return join_child(*folder, name);
}

}  // namespace

std::optional<std::string> other_spelling(const std::string& path) {
  auto real = resolved(path);
  if (!real || watch_key(*real) == watch_key(path)) return std::nullopt;
  return real;
}

namespace {

std::mutex& live_states_lock() {
  static auto* const lock = new std::mutex();  // never destroyed: workers may outlive main
  return *lock;
}

std::set<const FileWatcherState*>& live_states() {
  static auto* const states = new std::set<const FileWatcherState*>();
  return *states;
}

// The folders the windows watch as their projects, as they opened them.
std::set<std::string> watched_roots() {
  const std::lock_guard guard(live_states_lock());
  std::set<std::string> roots;
  for (const FileWatcherState* state : live_states()) roots.merge(state->watched_roots());
  return roots;
}

// `real`, a resolved path, under `root` whose resolved path is `real_root`.
std::string under(const std::string& root, const std::string& real_root, const std::string& real) {
  if (real.size() == real_root.size()) return root;
  return join_child(root,
                    std::string_view(real).substr(real_root.ends_with('/') ? real_root.size() : real_root.size() + 1));
}

// Each watching window's folder, by window label, over every live state.
std::map<std::string, std::string> window_projects() {
  const std::lock_guard guard(live_states_lock());
  std::map<std::string, std::string> projects;
  for (const FileWatcherState* state : live_states()) projects.merge(state->window_projects());
  return projects;
}

}  // namespace

std::map<std::string, std::string> spellings_by_window(const std::string& path) {
  std::map<std::string, std::string> spellings;
  const auto real = resolved(path);
  if (!real) return spellings;
  const std::string given = watch_key(path);
  for (const auto& [window, root] : window_projects()) {
    const auto real_root = resolved(root);
    if (!real_root || !holds(watch_key(*real_root), watch_key(*real))) continue;
    std::string spelling = under(root, *real_root, *real);
    if (watch_key(spelling) != given) spellings.emplace(window, std::move(spelling));
  }
  return spellings;
}

std::map<std::string, std::string> spellings_by_project(const std::string& path) {
  std::map<std::string, std::string> spellings;
  const auto real = resolved_entry(path);
  if (!real) return spellings;
  const std::string given = watch_key(path);
  if (watch_key(*real) != given) spellings.emplace("", *real);
  for (const std::string& root : watched_roots()) {
    const auto real_root = resolved(root);
    if (!real_root || watch_key(*real_root) == root) continue;
    if (!holds(watch_key(*real_root), watch_key(*real))) continue;
    std::string spelling = under(root, *real_root, *real);
    if (watch_key(spelling) != given) spellings.emplace(root, std::move(spelling));
  }
  return spellings;
}

namespace {

void announce_to_others(AppHandle& app, std::string_view writer, const std::string& path,
                        const std::optional<std::string>& version) {
  emit_to_others(app, writer, "file-changed", wire::to_text(FileChangedPayload{utf8::lossy(path), version}));
  // A window that opened the folder by its own path, where the writer went
  // through a link, has its watch keep quiet about the program's own write
  // (the write is recorded under both paths): it hears of it here.
  if (const auto real = other_spelling(path)) {
    emit_to_others(app, writer, "file-changed", wire::to_text(FileChangedPayload{utf8::lossy(*real), version}));
  }
}

}  // namespace

void announce_write(AppHandle& app, std::string_view writer, const std::string& path, const std::string& version) {
  announce_to_others(app, writer, path, version);
}

void announce_unwatched_write(AppHandle& app, std::string_view writer, const std::string& path,
                              const std::string& version) {
  emit_to_others(app, writer, "file-changed", wire::to_text(FileChangedPayload{utf8::lossy(path), version}));
  std::set<std::string> told{path};
  for (const auto& [project, spelling] : spellings_by_project(path)) {
    if (!told.insert(spelling).second) continue;
    emit_to_others(app, writer, "file-changed", wire::to_text(FileChangedPayload{utf8::lossy(spelling), version}));
  }
}

void announce_removal(AppHandle& app, std::string_view writer, const std::string& path) {
  announce_to_others(app, writer, path, std::nullopt);
}

void announce_deletion(AppHandle& app, std::string_view writer, const std::string& path,
                       const std::map<std::string, std::string>& others) {
  emit_to_others(app, writer, "file-deleted", wire::to_text(FileChangedPayload{utf8::lossy(path), std::nullopt}));
  std::set<std::string> told{path};
  for (const auto& [project, spelling] : others) {
    if (!told.insert(spelling).second) continue;
    emit_to_others(app, writer, "file-deleted", wire::to_text(FileChangedPayload{utf8::lossy(spelling), std::nullopt}));
  }
}

void announce_writes(AppHandle& app, std::string_view writer, const std::vector<std::string>& paths) {
  const auto& own = project_files::own_writes();
  for (const std::string& path : paths) announce_to_others(app, writer, path, own.written(path));
}

FileWatcherState::FileWatcherState(Options options)
    : options_(std::move(options)),
      renames_(options_.renames != nullptr ? *options_.renames : process_rename_suppressions()) {
  const std::lock_guard guard(live_states_lock());
  live_states().insert(this);
}

FileWatcherState::~FileWatcherState() {
  {
    const std::lock_guard guard(live_states_lock());
    live_states().erase(this);
  }
  stop_all();
}

std::map<std::string, std::string> FileWatcherState::window_projects() const {
  const std::lock_guard guard(lock_);
  return window_watches_;
}

std::set<std::string> FileWatcherState::watched_roots() const {
  const std::lock_guard guard(lock_);
  std::set<std::string> roots;
  for (const auto& [key, watch] : watches_) roots.insert(key);
  return roots;
}

void FileWatcherState::start(const std::string& dir_path, Events& events, const std::string& window) {
  // The system would take the path as cut short at a NUL: another folder.
  if (dir_path.find('\0') != std::string::npos) throw AppError::path_not_allowed(dir_path);
  if (!is_folder_following(dir_path)) throw AppError::not_a_directory(dir_path);
  const std::string key = watch_key(dir_path);
  if (join(window, key)) return;

  // Walking the tree takes a while: outside the lock.
  auto watch = std::make_shared<Watch>();
  watch->key = key;
  watch->windows.insert(window);
  watch->session = std::make_unique<WatchSession>(
      dir_path, options_.debounce,
      [this, &events, &made = *watch](std::vector<WatchEvent> batch) { flush(made, std::move(batch), events); });
  std::shared_ptr<Watch> ended;
  std::shared_ptr<Watch> unneeded;
  {
    const std::lock_guard guard(lock_);
    ended = leave(window);
    const auto [at, added] = watches_.try_emplace(key, watch);
    // Another window started the same folder meanwhile: its watch serves both.
    if (!added) {
      at->second->windows.insert(window);
      unneeded = std::move(watch);
    }
    window_watches_[window] = key;
  }
  end(std::move(ended));
  end(std::move(unneeded));
}

void FileWatcherState::stop(const std::string& window) {
  std::shared_ptr<Watch> ended;
  {
    const std::lock_guard guard(lock_);
    ended = leave(window);
  }
  end(std::move(ended));
}

void FileWatcherState::window_closed(const std::string& window) {
  stop(window);
  const std::lock_guard guard(lock_);
  for (auto file = open_files_.begin(); file != open_files_.end();) {
    file->second.windows.erase(window);
    file = file->second.windows.empty() ? open_files_.erase(file) : std::next(file);
  }
}

void FileWatcherState::stop_all() {
  std::map<std::string, std::shared_ptr<Watch>> ended;
  {
    const std::lock_guard guard(lock_);
    ended.swap(watches_);
    window_watches_.clear();
  }
  for (auto& [key, watch] : ended) end(std::move(watch));
}

bool FileWatcherState::join(const std::string& window, const std::string& key) {
  std::shared_ptr<Watch> ended;
  {
    const std::lock_guard guard(lock_);
    const auto mine = window_watches_.find(window);
    if (mine != window_watches_.end() && mine->second == key) return true;
    const auto shared = watches_.find(key);
    if (shared == watches_.end()) return false;
    ended = leave(window);
    shared->second->windows.insert(window);
    window_watches_[window] = key;
  }
  end(std::move(ended));
  return true;
}

std::shared_ptr<FileWatcherState::Watch> FileWatcherState::leave(const std::string& window) {
  const auto mine = window_watches_.find(window);
  if (mine == window_watches_.end()) return nullptr;
  const auto watch = watches_.find(mine->second);
  window_watches_.erase(mine);
  if (watch == watches_.end()) return nullptr;
  if (watch->second->windows.size() > 1) {
    watch->second->windows.erase(window);
    return nullptr;
  }
  // The last window keeps its place: the batch being collected still reaches it.
  std::shared_ptr<Watch> ended = std::move(watch->second);
  watches_.erase(watch);
  return ended;
}

void FileWatcherState::end(std::shared_ptr<Watch> watch) {
  if (watch) watch->session.reset();
}

void FileWatcherState::register_open_file(const std::string& path, const std::string& window) {
  if (!is_regular_file(path)) throw AppError::file_not_found(path);
  const Blake3Digest digest = hash_file_contents(path);
  const std::lock_guard guard(lock_);
  OpenFile& file = open_files_[watch_key(path)];
  file.digest = digest;
  file.windows.insert(window);
}

void FileWatcherState::unregister_open_file(const std::string& path, const std::string& window) {
  const std::lock_guard guard(lock_);
  const auto found = open_files_.find(watch_key(path));
  if (found == open_files_.end()) return;
  found->second.windows.erase(window);
  if (found->second.windows.empty()) open_files_.erase(found);
}

bool FileWatcherState::is_open_file(const std::string& path, const std::string& window) const {
  const std::string key = watch_key(path);
  const std::lock_guard guard(lock_);
  const auto found = open_files_.find(key);
  return found != open_files_.end() && found->second.windows.contains(window);
}

std::size_t FileWatcherState::watched_folders() const {
  const std::lock_guard guard(lock_);
  std::size_t folders = 0;
  for (const auto& [key, watch] : watches_) folders += watch->session->folder_count();
  return folders;
}

std::size_t FileWatcherState::watches() const {
  const std::lock_guard guard(lock_);
  return watches_.size();
}

void FileWatcherState::flush(const Watch& watch, std::vector<WatchEvent> batch, Events& events) {
  std::set<std::string> folders;
  std::set<std::string> files;
  for (WatchEvent& event : batch) {
    // A rename of the program's own hides its message whole, folder included.
    if (renames_.take(utf8::lossy(event.path))) continue;
    if (event.directory) folders.insert(std::move(*event.directory));
    files.insert(std::move(event.path));
  }
  if (!folders.empty()) {
    std::set<std::string> watching;
    {
      const std::lock_guard guard(lock_);
      watching = watch.windows;
    }
    for (const std::string& folder : folders) emit_path_event(events, watching, "directory-changed", folder);
  }
  for (const std::string& file : files) {
    auto version = outside_change(file);
    if (!version) continue;
    emit_path_event(events, windows_holding(file, watch), "file-changed", file, std::move(version));
  }
}

std::set<std::string> FileWatcherState::windows_holding(const std::string& path, const Watch& watch) const {
  const std::string key = watch_key(path);
  const std::lock_guard guard(lock_);
  std::set<std::string> windows = watch.windows;
  // A window whose project lies inside this one's, or holds it, may have
  // been told by its own watch's flush already: the digest is news once.
  for (const auto& [window, project] : window_watches_) {
    if (holds(project, key)) windows.insert(window);
  }
  if (const auto open = open_files_.find(key); open != open_files_.end()) {
    windows.insert(open->second.windows.begin(), open->second.windows.end());
  }
  return windows;
}

// An open file whose content differs from the digest last known for it, and
// is not what the program itself wrote there, changed outside: its new
// version. The new digest is kept either way. The file is read without the
// lock held.
std::optional<std::string> FileWatcherState::outside_change(const std::string& path) {
  if (!is_regular_file(path)) return std::nullopt;
  const std::string key = watch_key(path);
  {
    const std::lock_guard guard(lock_);
    if (!open_files_.contains(key)) return std::nullopt;
  }
  Blake3Digest digest;
  try {
    digest = hash_file_contents(path);
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::string version = to_hex(digest);
  auto& own = project_files::own_writes();
  const bool ours = own.is_own(path, version);
  // Someone else wrote since: the program's last content coming back later is their doing too.
  if (!ours) own.forget(path);
  const std::lock_guard guard(lock_);
  const auto known = open_files_.find(key);
  // Closed meanwhile, or registered again with this very content.
  if (known == open_files_.end() || known->second.digest == digest) return std::nullopt;
  known->second.digest = digest;
  if (ours) return std::nullopt;
  return version;
}

}  // namespace kestrane::file_watcher
