/*
 * Holds the answer given to the front end after a file opened from outside is offered to the
 * windows.
 */
#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::file_routing {

struct RouteResult {
  std::optional<std::string> winner_label;
};

// Describes RouteResult to the wire library under the given record name and namespace, with the
// field's documentation.
constexpr auto wire_shape(wire::type<RouteResult>) {
  return wire::record<RouteResult>(
      "RouteResult", "kestrane_lib::services::file_routing",
      wire::field("winner_label", &RouteResult::winner_label)
          .doc("A window label: the back end has delivered the open to that window,\n"
               "and the front-end caller may stop. Null: no window claimed it, and the\n"
               "front-end caller should open a new window."));
}

}  // namespace kestrane::file_routing
