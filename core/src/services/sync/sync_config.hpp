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
  /// Local status-change times in nanoseconds per relative path, beside its
  /// version (a state written before it was kept has none: the version
  /// alone then tells a change).
  std::map<std::string, std::string> local_stamps;
  /// The digest (its first 32 hexadecimal digits) of each local file's text
  /// as last sent, brought or found
  /// the same on both sides: a file whose time or status changed since, but
  /// not its text, has no change of its own.
  std::map<std::string, std::string> local_digests;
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
                                 wire::field("remote", &SyncState::remote).with_default(),
                                 wire::field("local_stamps", &SyncState::local_stamps).with_default(),
                                 wire::field("local_digests", &SyncState::local_digests).with_default());
}

/// One file a run sent or brought, noted as soon as it was, in a journal
/// beside the state: a run killed before it wrote its state has still told
/// the next one how far it got, so the next one neither takes the text sent
/// or brought for a change of its own side nor keeps a copy of the other
/// computer's revision of it as a conflict.
struct SyncProgress {
  /// The `last_sync_iso` of the state the run started from: a note is of
  /// that state alone.
  std::optional<std::string> after;
  std::string path;
  std::uint64_t seconds = 0;
  std::string local;
  std::string stamp;
  /// The server's version after the transfer; none when it is not known.
  std::optional<std::string> remote;
  std::string digest;
};

constexpr auto wire_shape(wire::type<SyncProgress>) {
  return wire::record<SyncProgress>(
      "SyncProgress", types_module, wire::field("after", &SyncProgress::after),
      wire::field("path", &SyncProgress::path), wire::field("seconds", &SyncProgress::seconds),
      wire::field("local", &SyncProgress::local), wire::field("stamp", &SyncProgress::stamp),
      wire::field("remote", &SyncProgress::remote), wire::field("digest", &SyncProgress::digest).with_default());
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
/// Stores the state, replacing the earlier one whole, and drops the journal
/// of transfers it now holds. Throws when it cannot be written.
void save_sync_state(const std::filesystem::path& data_root, std::string_view project_dir, const SyncState& state);
/// Stores the state as a run started from it (its `last_sync_iso` and what it
/// held then), and keeps the journal: the notes of the transfers the run has
/// made so far, which that state does not hold, still apply over it.
void save_sync_state_keeping_journal(const std::filesystem::path& data_root, std::string_view project_dir,
                                     const SyncState& state);

/// Applies to `state` (as stored) the journal's notes of the transfers made
/// since by a run that did not write its state, in the order noted; a note
/// cut short by the run's end, or of another state, is passed over.
void apply_sync_progress(const std::filesystem::path& data_root, std::string_view project_dir, SyncState& state);
/// Adds a note to the journal (one line). Throws when it cannot be written.
void note_sync_progress(const std::filesystem::path& data_root, std::string_view project_dir, const SyncProgress& note);

}  // namespace kestrane::sync
