#pragma once

#include <cstdint>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// The sync configuration as the page sees it; the same keys as the stored
/// one, the password masked.
struct SyncConfigMasked {
  bool enabled = false;
  std::string webdav_url;
  std::string username;
  std::string password;
  std::uint32_t interval_minutes = 0;
  /// Whether a password is stored, which the masked one cannot tell.
  bool password_stored = false;
};

constexpr auto wire_shape(wire::type<SyncConfigMasked>) {
  return wire::record<SyncConfigMasked>(
      "SyncConfigMasked", "kestrane_lib::commands::sync", wire::field("enabled", &SyncConfigMasked::enabled),
      wire::field("webdav_url", &SyncConfigMasked::webdav_url), wire::field("username", &SyncConfigMasked::username),
      wire::field("password", &SyncConfigMasked::password),
      wire::field("interval_minutes", &SyncConfigMasked::interval_minutes),
      wire::field("password_stored", &SyncConfigMasked::password_stored));
}

}  // namespace kestrane::commands
