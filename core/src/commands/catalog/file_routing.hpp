/*
 * Declares both halves of file-open routing. route_single_file_open_cmd asks the open windows to
 * bid through the Events capability and picks a winner. Each window answers through
 * submit_file_open_bid. Both commands take FileRoutingState, which ties a bid's bid_id to the
 * routing that asked for it.
 */
#pragma once

// The commands that route a file's opening among the open windows. Bound in
// commands/file_routing.cpp.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "services/opening/file_routing_state.hpp"
#include "services/opening/file_routing_types.hpp"

namespace kestrane::catalog::inline file_routing_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Its result is plain rather than fallible, so a routing with no winner is an ordinary result and
// not an error. line and col are optional positions, and force_new is a required flag.
KESTRANE_COMMAND(
    route_single_file_open_cmd,
    entry<plain<file_routing::RouteResult>>(
        "route_single_file_open_cmd", Kind::async, arg<std::optional<std::string>>("source_label"),
        arg<std::string>("path"), arg<std::optional<std::uint32_t>>("line"), arg<std::optional<std::uint32_t>>("col"),
        arg<bool>("force_new"), state<file_routing::FileRoutingState>(), capability<Events>(), capability<Windows>())
        .doc("Route the opening of one file among the open windows: the windows bid, the winner receives the file; the "
             "result names the winner, or none, and then the front end opens a new window."));

// Besides calling_window(), the bid names a window_label explicitly. It carries can_claim and
// has_project and is matched to its request by bid_id.
KESTRANE_COMMAND(submit_file_open_bid,
                 entry<fallible<void>>("submit_file_open_bid", Kind::async, calling_window(),
                                       arg<std::uint64_t>("bid_id"), arg<std::string>("window_label"),
                                       arg<bool>("can_claim"), arg<bool>("has_project"),
                                       state<file_routing::FileRoutingState>())
                     .doc("One window's bid, in answer to a `file-open-bid-request` event."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_routing_commands
