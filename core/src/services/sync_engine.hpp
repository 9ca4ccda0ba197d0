#pragma once

// A project's WebDAV sync: its settings and memory under the data root
// (sync/<key>/config.json and sync-state.json) and the two-way run.
//
// A run compares every syncable file of the project folder, sub-folders
// included, with the project's collection on the server and its sub-
// collections. It remembers what both sides looked like after the last run
// (local times and sizes, the server's times, lengths and entity tags), so a
// side counts as changed only when it differs from that memory: an upload is
// not downloaded back, and a file changed on both sides is kept locally with
// the server's copy saved beside it. Nothing is ever deleted, and a download
// never replaces a local file in place or over an edit made during the run.
// Runs of one project wait for each other, in this process and across
// processes.
//
// An upload holds the server's lock on its file while it checks and sends
// it. Each lock names this computer as its owner and is noted in
// sync/<key>/held-locks.json until it is given back, so a run that ended
// while holding one (killed, or cut off) leaves nothing in the way: the next
// run gives such a lock back, by the noted token or by the server's lock
// discovery. A lock another computer holds means the file goes at the next
// sync. The empty file a lock makes on a new name (or a resource with no
// content at all) is not a chapter: it is never downloaded, and an upload
// goes over it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"
#include "services/project_files.hpp"
#include "services/sync_types.hpp"

namespace kestrane::sync {

/// What the last complete run saw.
struct SyncState {
  std::optional<std::string> last_sync_iso;
  /// Local modification times in whole seconds, per relative path.
  std::map<std::string, std::uint64_t> file_mod_times;
  /// Local "mtime-in-nanoseconds:size" per relative path.
  std::map<std::string, std::string> local_versions;
  /// The server's "entity-tag|time|length" per relative path.
  std::map<std::string, std::string> remote_versions;
  /// This computer, as the owner of its locks on the server names it:
  /// made by the first run and kept from then on.
  std::string device_id;
};

constexpr auto wire_shape(wire::type<SyncState>) {
  return wire::record<SyncState>("SyncState", types_module, wire::field("last_sync_iso", &SyncState::last_sync_iso),
                                 wire::field("file_mod_times", &SyncState::file_mod_times),
                                 wire::field("local_versions", &SyncState::local_versions).with_default(),
                                 wire::field("remote_versions", &SyncState::remote_versions).with_default(),
                                 wire::field("device_id", &SyncState::device_id).with_default());
}

/// A local file as one scan saw it.
struct LocalFile {
  std::uint64_t seconds = 0;
  std::string version;
};

/// data_root/sync/<first 16 hex digits of the BLAKE3 hash of project_dir>.
std::filesystem::path sync_dir(const std::filesystem::path& data_root, std::string_view project_dir);

SyncConfig default_sync_config();
/// The stored settings, or the defaults when none are stored. Throws
/// AppError (io or json).
SyncConfig load_sync_config(const std::filesystem::path& data_root, std::string_view project_dir);
/// Stores the settings (the file is readable by its owner only); a password
/// of "****" keeps the stored one.
void save_sync_config(const std::filesystem::path& data_root, std::string_view project_dir, SyncConfig config);
/// The stored state, or the empty state when it is missing or unusable.
SyncState load_sync_state(const std::filesystem::path& data_root, std::string_view project_dir);

/// Whether sync carries the file: any of the writer's texts, boards and
/// pictures (the one table of file types).
bool is_syncable_file(std::string_view path);
/// A relative path the server may name: not blank, no NUL, not absolute, and
/// no hidden name (".." among them) save the program's pictures folder.
bool is_safe_relative_path(std::string_view path);
/// Every syncable regular file below the project folder, hidden names
/// skipped (save the pictures the program keeps for the chapters,
/// util/project_own_files.hpp), nothing reached through a link out of the
/// project.
std::map<std::string, LocalFile> scan_local_files(const project_files::ProjectFiles& project);
std::map<std::string, LocalFile> scan_local_files(const std::filesystem::path& project);

/// The owner a device's server locks name: "Kestrane sync, device {id}".
std::string lock_owner(std::string_view device_id);

struct RunOptions {
  std::chrono::milliseconds request_timeout{60'000};
  /// The largest file a download takes; a larger one is an error.
  std::uint64_t max_file_bytes = kWholeFileLimit;
  /// Told the relative path of each upload once its lock is held and noted,
  /// before anything is sent (tests end a run there).
  std::function<void(std::string_view path)> on_lock_taken{};
};

/// One two-way run. Throws AppError only when the settings cannot be read.
SyncStatus sync_now(const std::filesystem::path& data_root, const std::string& project_dir,
                    const RunOptions& options = {});

}  // namespace kestrane::sync
