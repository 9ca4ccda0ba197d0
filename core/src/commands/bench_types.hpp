#pragma once

#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// One start-up phase of the page, with the milliseconds the page measured on
/// its own clock.
struct StartupPhaseLine {
  std::string name;
  double since_start_ms = 0;
};

constexpr auto wire_shape(wire::type<StartupPhaseLine>) {
  return wire::record<StartupPhaseLine>("StartupPhaseLine", "kestrane_lib::commands::bench",
                                        wire::field("name", &StartupPhaseLine::name),
                                        wire::field("since_start_ms", &StartupPhaseLine::since_start_ms))
      .rename_all(wire::RenameAll::camel_case);
}

}  // namespace kestrane::commands
