#pragma once

// A project's sync folder under the data root, sync/<key>, and the two files
// that outlast a run there: config.json, the settings, and sync-state.json,
// what the last complete run saw. Both are readable by their owner only.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"
#include "services/sync/sync_types.hpp"

namespace kestrane::sync {

/// The log target of every part of sync.
inline constexpr std::string_view kSyncLogTarget = "kestrane_lib::services::sync";
/// The mode of every file sync keeps in its folder: its owner's only.
inline constexpr mode_t kSyncPrivateFile = 0600;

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
  /// The project's collection on the server the versions above are of, as
  /// its address (without credentials); empty in a state from before it was
  /// kept, which is taken for the server configured now.
  std::string remote;
};

constexpr auto wire_shape(wire::type<SyncState>) {
  return wire::record<SyncState>("SyncState", types_module, wire::field("last_sync_iso", &SyncState::last_sync_iso),
                                 wire::field("file_mod_times", &SyncState::file_mod_times),
                                 wire::field("local_versions", &SyncState::local_versions).with_default(),
                                 wire::field("remote_versions", &SyncState::remote_versions).with_default(),
                                 wire::field("device_id", &SyncState::device_id).with_default(),
                                 wire::field("remote", &SyncState::remote).with_default());
}

/// data_root/sync/<first 16 hex digits of the BLAKE3 hash of project_dir>.
std::filesystem::path sync_dir(const std::filesystem::path& data_root, std::string_view project_dir);
/// Makes the project's sync folder, private to its owner, and returns it.
/// Throws when it cannot be made.
std::filesystem::path make_sync_dir(const std::filesystem::path& data_root, std::string_view project_dir);

SyncConfig default_sync_config();
/// The stored settings, or the defaults when none are stored. Throws
/// AppError (io or json).
SyncConfig load_sync_config(const std::filesystem::path& data_root, std::string_view project_dir);
/// Stores the settings (the file is readable by its owner only); a password
/// of "****" keeps the stored one.
void save_sync_config(const std::filesystem::path& data_root, std::string_view project_dir, SyncConfig config);

/// The stored state, or the empty state when it is missing or unusable.
SyncState load_sync_state(const std::filesystem::path& data_root, std::string_view project_dir);
/// Stores the state, replacing the earlier one whole. Throws when it cannot
/// be written.
void save_sync_state(const std::filesystem::path& data_root, std::string_view project_dir, const SyncState& state);

}  // namespace kestrane::sync
