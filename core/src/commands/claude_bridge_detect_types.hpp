/*
 * Holds what detection found for the local agent executable: its path and an optional version. The
 * wire record defines the shape in which callers of the detect command receive it.
 */
#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// The local agent executable that detection found.
struct DetectedCli {
  std::string path;
  std::optional<std::string> version;
};

constexpr auto wire_shape(wire::type<DetectedCli>) {
  return wire::record<DetectedCli>("DetectedCli", "kestrane_lib::commands::claude_bridge",
                                   wire::field("path", &DetectedCli::path),
                                   wire::field("version", &DetectedCli::version));
}

}  // namespace kestrane::commands
