#include "services/sync/sync_config.hpp"

#include <mutex>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/app_errors.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_file_notices.hpp"
#include "services/files/stored_record.hpp"
#include "util/blake3_digest.hpp"
#include "util/utf8.hpp"

namespace kestrane::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSyncConfigMasked = "****";

fs::path sync_config_path(const fs::path& data_root, std::string_view project_dir) {
  return sync_dir(data_root, project_dir) / "config.json";
}
fs::path sync_state_path(const fs::path& data_root, std::string_view project_dir) {
  return sync_dir(data_root, project_dir) / "sync-state.json";
}
fs::path sync_progress_path(const fs::path& data_root, std::string_view project_dir) {
  return sync_dir(data_root, project_dir) / "sync-progress.jsonl";
}

// The settings file read under its lock: the defaults when none is stored.
// Throws AppError (io or json) when it does not load.
SyncConfig read_sync_config(const fs::path& path) {
  const stored_file::StoredText stored = stored_file::read_text(path);
  if (stored.state == stored_file::StoredText::State::missing) return default_sync_config();
  if (stored.state == stored_file::StoredText::State::unreadable) {
    throw AppError::io_text(stored_file::unreadable_reason(stored));
  }
  try {
    return wire::from_text<SyncConfig>(stored.text);
  } catch (const wire::Error& error) {
    throw AppError::json(error);
  }
}

}  // namespace

fs::path sync_dir(const fs::path& data_root, std::string_view project_dir) {
  return data_root / "sync" / to_hex(blake3_digest(project_dir)).substr(0, 16);
}

fs::path make_sync_dir(const fs::path& data_root, std::string_view project_dir) {
  fs::path folder = sync_dir(data_root, project_dir);
  stored_file::create_folders(folder, stored_file::private_folder_mode);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  return folder;
}

SyncConfig default_sync_config() {
  SyncConfig config;
  config.interval_minutes = 30;
  return config;
}

SyncConfig load_sync_config(const fs::path& data_root, std::string_view project_dir) {
  const fs::path path = sync_config_path(data_root, project_dir);
  std::lock_guard cycle(stored_file::lock_of(path));
  return read_sync_config(path);
}

void save_sync_config(const fs::path& data_root, std::string_view project_dir, SyncConfig config) {
  const fs::path path = sync_config_path(data_root, project_dir);
  // A stored file that does not load is copied aside (and the writer told)
  // before the new settings replace it; without a copy it stays as it is.
  bool stored_loaded = true;
  const auto load = [&] {
    stored_file::Loaded<SyncConfig> loaded{default_sync_config(), std::nullopt};
    try {
      loaded.value = read_sync_config(path);
    } catch (const AppError& error) {
      stored_loaded = false;
      loaded.unloadable = stored_file::keep_unloadable("sync_config", path, error.detail());
    }
    return loaded;
  };
  stored_file::update(
      path, load,
      [&](SyncConfig& stored) {
        // The masked password sent back keeps the stored one; when the stored
        // file is unreadable the masked text is all there is.
        if (config.password == kSyncConfigMasked && stored_loaded) config.password = stored.password;
        stored = config;
        return true;
      },
      [&](const SyncConfig& settings) {
        as_app_errors([&] {
          make_sync_dir(data_root, project_dir);
          stored_file::write(path, wire::write_pretty(wire::encode(settings)), kSyncPrivateFile);
        });
      });
}

SyncState load_sync_state(const fs::path& data_root, std::string_view project_dir) {
  const stored_file::StoredText stored = stored_file::read_text(sync_state_path(data_root, project_dir));
  if (stored.state != stored_file::StoredText::State::text) return {};
  try {
    return wire::from_text<SyncState>(stored.text);
  } catch (const std::exception&) {
    return {};
  }
}

void save_sync_state_keeping_journal(const fs::path& data_root, std::string_view project_dir, const SyncState& state) {
  make_sync_dir(data_root, project_dir);
  stored_file::write(sync_state_path(data_root, project_dir), wire::write_pretty(wire::encode(state)),
                     kSyncPrivateFile);
}

void save_sync_state(const fs::path& data_root, std::string_view project_dir, const SyncState& state) {
  save_sync_state_keeping_journal(data_root, project_dir, state);
  stored_file::remove_if_present(sync_progress_path(data_root, project_dir));
}

void apply_sync_progress(const fs::path& data_root, std::string_view project_dir, SyncState& state) {
  const fs::path journal = sync_progress_path(data_root, project_dir);
  // Read as bytes: a line cut inside a character leaves the others.
  const stored_file::StoredText stored = stored_file::read_bytes(journal);
  if (stored.state != stored_file::StoredText::State::text) return;
  const std::string_view text = stored.text;
  if (!text.empty() && text.back() != '\n') {
    // A line without its end was being written when a run was killed: it is
    // ended here, so that the next note is a line of its own, not its tail.
    try {
      stored_file::append(journal, "\n", kSyncPrivateFile);
    } catch (const std::exception&) {
      // The state written at this run's end drops the journal all the same.
    }
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!utf8::is_valid(line)) continue;
    SyncProgress note;
    try {
      note = wire::from_text<SyncProgress>(line);
    } catch (const std::exception&) {
      continue;
    }
    if (note.after != state.last_sync_iso || note.path.empty()) continue;
    state.file_mod_times[note.path] = note.seconds;
    state.local_versions[note.path] = note.local;
    if (note.stamp.empty()) {
      state.local_stamps.erase(note.path);
    } else {
      state.local_stamps[note.path] = note.stamp;
    }
    if (note.digest.empty()) {
      state.local_digests.erase(note.path);
    } else {
      state.local_digests[note.path] = note.digest;
    }
    if (note.remote) {
      state.remote_versions[note.path] = *note.remote;
    } else {
      state.remote_versions.erase(note.path);
    }
  }
}

void note_sync_progress(const fs::path& data_root, std::string_view project_dir, const SyncProgress& note) {
  make_sync_dir(data_root, project_dir);
  stored_file::append(sync_progress_path(data_root, project_dir), wire::to_text(note) + "\n", kSyncPrivateFile);
}

}  // namespace kestrane::sync
