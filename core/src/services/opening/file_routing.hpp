#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/log/logging.hpp"
#include "services/opening/file_routing_state.hpp"
#include "services/opening/file_routing_types.hpp"

namespace kestrane::file_routing {

/// A single file to open, as a window asks for it.
struct OpenRequest {
  std::optional<std::string> source_label;  // the asking window
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> col;
  bool force_new = false;
  /// The path as the windows whose projects hold the file through a link
  /// know it, by window label (see file_watcher::spellings_by_window): such a
  /// window claims the file, with its project, and is given it by that path.
  std::map<std::string, std::string> spellings = {};
};

/// How long the windows have to bid.
inline constexpr std::chrono::milliseconds kBidWait{250};

/// The winner among `bids`: the asking window when it can claim the file,
/// else the first claimant with a project, else the first claimant; none when
/// no window claims it.
std::optional<std::string> choose_winner(const std::vector<FileOpenBid>& bids,
                                         const std::optional<std::string>& source_label);

/// Asks every window for a bid, waits until all have answered or `wait` has
/// passed, raises the winner and delivers the file to it alone. A null winner
/// tells the caller to open a new window. Blocks its thread while it waits;
/// never fails. Warnings go to `logger`, or to the process's log when null.
RouteResult route_single_file_open(FileRoutingState& state, Events& events, Windows& windows,
                                   const OpenRequest& request, std::chrono::milliseconds wait = kBidWait,
                                   const log::Logger* logger = nullptr);

}  // namespace kestrane::file_routing
