#include "services/watch/file_watcher_state.hpp"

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

void emit_path_event(Events& events, std::string_view name, const std::string& path,
                     std::optional<std::string> version = std::nullopt) {
  try {
    events.emit_all(name, wire::to_text(FileChangedPayload{utf8::lossy(path), std::move(version)}));
  } catch (const std::exception&) {
    // An event that cannot be sent is dropped; the watch goes on.
  }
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

void announce_to_others(AppHandle& app, std::string_view writer, const std::string& path,
                        std::optional<std::string> version) {
  emit_to_others(app, writer, "file-changed", wire::to_text(FileChangedPayload{utf8::lossy(path), std::move(version)}));
}

}  // namespace

void announce_write(AppHandle& app, std::string_view writer, const std::string& path, const std::string& version) {
  announce_to_others(app, writer, path, version);
}

void announce_removal(AppHandle& app, std::string_view writer, const std::string& path) {
  announce_to_others(app, writer, path, std::nullopt);
}

void announce_writes(AppHandle& app, std::string_view writer, const std::vector<std::string>& paths) {
  const auto& own = project_files::own_writes();
  for (const std::string& path : paths) announce_to_others(app, writer, path, own.written(path));
}

FileWatcherState::FileWatcherState(Options options)
    : options_(std::move(options)),
      renames_(options_.renames != nullptr ? *options_.renames : process_rename_suppressions()) {}

FileWatcherState::~FileWatcherState() { stop(); }

void FileWatcherState::start(const std::string& dir_path, Events& events) {
  // The system would take the path as cut short at a NUL: another folder.
  if (dir_path.find('\0') != std::string::npos) throw AppError::path_not_allowed(dir_path);
  if (!is_folder_following(dir_path)) throw AppError::not_a_directory(dir_path);
  auto session = std::make_unique<WatchSession>(
      dir_path, options_.debounce, [this, &events](std::vector<WatchEvent> batch) { flush(std::move(batch), events); });
  {
    const std::lock_guard guard(lock_);
    session_.swap(session);
  }
  // The old watch ends outside the lock: its last flush takes the lock too.
  session.reset();
}

void FileWatcherState::stop() {
  std::unique_ptr<WatchSession> ended;
  {
    const std::lock_guard guard(lock_);
    ended.swap(session_);
  }
  ended.reset();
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
  return session_ ? session_->folder_count() : 0;
}

void FileWatcherState::flush(std::vector<WatchEvent> batch, Events& events) {
  std::set<std::string> folders;
  std::set<std::string> files;
  for (WatchEvent& event : batch) {
    // A rename of the program's own hides its message whole, folder included.
    if (renames_.take(utf8::lossy(event.path))) continue;
    if (event.directory) folders.insert(std::move(*event.directory));
    files.insert(std::move(event.path));
  }
  for (const std::string& folder : folders) emit_path_event(events, "directory-changed", folder);
  for (const std::string& file : files) {
    if (auto version = outside_change(file)) emit_path_event(events, "file-changed", file, std::move(version));
  }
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
