#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::snapshots {

struct SnapshotMeta {
  std::string id;
  std::string name;
  std::uint64_t timestamp = 0;
  std::size_t file_count = 0;
  std::uint64_t total_bytes = 0;
  /// Set only in a listing, on a snapshot whose metadata.json cannot be read
  /// (not a file, not UTF-8, not such a record): its id and time then come
  /// from its folder's name, and it can still be restored or deleted.
  std::optional<bool> damaged;
};

constexpr auto wire_shape(wire::type<SnapshotMeta>) {
  return wire::record<SnapshotMeta>(
      "SnapshotMeta", "kestrane_lib::services::snapshots", wire::field("id", &SnapshotMeta::id),
      wire::field("name", &SnapshotMeta::name), wire::field("timestamp", &SnapshotMeta::timestamp),
      wire::field("file_count", &SnapshotMeta::file_count), wire::field("total_bytes", &SnapshotMeta::total_bytes),
      wire::field("damaged", &SnapshotMeta::damaged).omit_if_null());
}

/// What a restore did.
struct RestoreResult {
  std::vector<std::string> changed;
  std::optional<std::string> before_restore;
};

constexpr auto wire_shape(wire::type<RestoreResult>) {
  return wire::record<RestoreResult>(
             "RestoreResult", "kestrane_lib::services::snapshots",
             wire::field("changed", &RestoreResult::changed)
                 .doc("The files the restore wrote, as the project folder spells them; the others already held the "
                      "snapshot's "
                      "text."),
             wire::field("before_restore", &RestoreResult::before_restore)
                 .doc(
                     "The snapshot of the files as they were before the restore (\"Before restore\"), which undoes it; "
                     "null when nothing changed."))
      .doc("The outcome of a snapshot restore.");
}

}  // namespace kestrane::snapshots
