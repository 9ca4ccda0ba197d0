#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/opening/file_routing_state.hpp"
#include "services/opening/file_routing_types.hpp"

namespace kestrane::commands {

file_routing::RouteResult route_single_file_open_cmd(std::optional<std::string> source_label, std::string path,
                                                     std::optional<std::uint32_t> line,
                                                     std::optional<std::uint32_t> col, bool force_new,
                                                     file_routing::FileRoutingState& state, Events& events,
                                                     Windows& windows);

/// Counts the bid for the calling window: the label the page names is not
/// trusted, so that no window can bid in another's name.
void submit_file_open_bid(command::CallingWindow window, std::uint64_t bid_id, std::string window_label, bool can_claim,
                          bool has_project, file_routing::FileRoutingState& state);

/// Binds the two routing commands.
void bind_file_routing_commands(command::CommandTable& table);

}  // namespace kestrane::commands
