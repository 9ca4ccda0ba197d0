/*
 * Plain records shared by the sync code: the stored per-project settings and the report of a run.
 * Each has a wire_shape that names its fields for serialisation under the one types_module.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::sync {

inline constexpr std::string_view types_module = "kestrane_lib::services::sync";

/// A project's WebDAV sync settings; every key is required on reading.
struct SyncConfig {
  bool enabled = false;
  std::string webdav_url;
  std::string username;
  std::string password;
  std::uint32_t interval_minutes = 0;
};

// The keys match the member names one for one. None has a default, so renaming one makes settings
// stored earlier unreadable.
constexpr auto wire_shape(wire::type<SyncConfig>) {
  return wire::record<SyncConfig>("SyncConfig", types_module, wire::field("enabled", &SyncConfig::enabled),
                                  wire::field("webdav_url", &SyncConfig::webdav_url),
                                  wire::field("username", &SyncConfig::username),
                                  wire::field("password", &SyncConfig::password),
                                  wire::field("interval_minutes", &SyncConfig::interval_minutes));
}

// What sync_now hands back: the last sync time if there is one, the counts of files uploaded and
// downloaded, the error texts collected, and the in_progress flag.
struct SyncStatus {
  std::optional<std::string> last_sync;
  std::uint32_t files_uploaded = 0;
  std::uint32_t files_downloaded = 0;
  std::vector<std::string> errors;
  bool in_progress = false;
};

// These field names are the keys the status is written under, so renaming one changes what every
// reader of the record sees.
constexpr auto wire_shape(wire::type<SyncStatus>) {
  return wire::record<SyncStatus>("SyncStatus", types_module, wire::field("last_sync", &SyncStatus::last_sync),
                                  wire::field("files_uploaded", &SyncStatus::files_uploaded),
                                  wire::field("files_downloaded", &SyncStatus::files_downloaded),
                                  wire::field("errors", &SyncStatus::errors),
                                  wire::field("in_progress", &SyncStatus::in_progress));
}

}  // namespace kestrane::sync
