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

constexpr auto wire_shape(wire::type<SyncConfig>) {
  return wire::record<SyncConfig>(
      "SyncConfig", types_module, wire::field("enabled", &SyncConfig::enabled),
      wire::field("webdav_url", &SyncConfig::webdav_url), wire::field("username", &SyncConfig::username),
      wire::field("password", &SyncConfig::password), wire::field("interval_minutes", &SyncConfig::interval_minutes));
}

/// A chapter changed on two computers at once, whose other text is kept in a
/// copy beside it.
struct SyncConflict {
  /// The chapter, relative to the project folder.
  std::string path;
  /// The copy, "{stem}.conflict-{time}[-n].{ext}" beside it.
  std::string copy;
  /// True when this run kept the local text and saved the server's in the
  /// copy; false when the copy came from the other computer, which did so.
  bool copy_made_here = false;
};

constexpr auto wire_shape(wire::type<SyncConflict>) {
  return wire::record<SyncConflict>("SyncConflict", types_module, wire::field("path", &SyncConflict::path),
                                    wire::field("copy", &SyncConflict::copy),
                                    wire::field("copy_made_here", &SyncConflict::copy_made_here));
}

struct SyncStatus {
  std::optional<std::string> last_sync;
  std::uint32_t files_uploaded = 0;
  std::uint32_t files_downloaded = 0;
  std::vector<std::string> errors;
  bool in_progress = false;
  /// Every local file the run wrote (downloads and conflict copies), as the
  /// project folder joined with its relative path.
  std::vector<std::string> changed;
  std::vector<SyncConflict> conflicts;
};

constexpr auto wire_shape(wire::type<SyncStatus>) {
  return wire::record<SyncStatus>(
      "SyncStatus", types_module, wire::field("last_sync", &SyncStatus::last_sync),
      wire::field("files_uploaded", &SyncStatus::files_uploaded),
      wire::field("files_downloaded", &SyncStatus::files_downloaded), wire::field("errors", &SyncStatus::errors),
      wire::field("in_progress", &SyncStatus::in_progress), wire::field("changed", &SyncStatus::changed),
      wire::field("conflicts", &SyncStatus::conflicts));
}

}  // namespace kestrane::sync
