/*
 * Declares the stored record for one recently opened project and its wire shape, which names each
 * field's key. The shape lets "pinned" and "sort_order" take their defaults when a stored file
 * lacks them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

struct RecentProject {
  std::string path;
  std::string name;
  std::string last_opened;
  bool pinned = false;
  // A signed 64-bit rank, so negative values are allowed; the field doc gives its meaning within a
  // group.
  std::optional<std::int64_t> sort_order;
};

constexpr auto wire_shape(wire::type<RecentProject>) {
  return wire::record<RecentProject>(
      "RecentProject", "kestrane_lib::commands::recent", wire::field("path", &RecentProject::path),
      wire::field("name", &RecentProject::name), wire::field("last_opened", &RecentProject::last_opened),
      wire::field("pinned", &RecentProject::pinned)
          .with_default()
          .doc("`true` keeps the project above all unpinned ones. Optional in the\n"
               "persisted JSON so pre-existing files deserialize cleanly."),
      wire::field("sort_order", &RecentProject::sort_order)
          .with_default()
          .doc("Manual rank within the pinned or unpinned group; smaller comes earlier.\n"
               "Null falls back to `last_opened` order. Optional for backward compatibility."));
}

}  // namespace kestrane::commands
