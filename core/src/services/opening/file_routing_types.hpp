#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::file_routing {

struct RouteResult {
  std::optional<std::string> winner_label;
};

constexpr auto wire_shape(wire::type<RouteResult>) {
  return wire::record<RouteResult>("RouteResult", "kestrane_lib::services::file_routing",
                                   wire::field("winner_label", &RouteResult::winner_label)
                                       .doc("A window label: the back end has delivered the open to that window,\n"
                                            "and the front-end caller may stop. Null: no window claimed it, and the\n"
                                            "front-end caller should open a new window."));
}

}  // namespace kestrane::file_routing

namespace kestrane::file_routing {

/// One window's answer to a bid request.
struct FileOpenBid {
  std::string window_label;
  bool can_claim = false;    // the window can show the file
  bool has_project = false;  // the window has a project folder open
};

/// Payload of "file-open-bid-request", to every window.
struct BidRequest {
  std::uint64_t bid_id = 0;
  std::string path;
};

constexpr auto wire_shape(wire::type<BidRequest>) {
  return wire::record<BidRequest>("BidRequest", "kestrane_lib::services::file_routing",
                                  wire::field("bid_id", &BidRequest::bid_id), wire::field("path", &BidRequest::path));
}

/// Payload of "open-file-deliver", to the winning window alone.
struct OpenFileDeliver {
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> col;
  std::string target_label;
};

constexpr auto wire_shape(wire::type<OpenFileDeliver>) {
  return wire::record<OpenFileDeliver>(
      "OpenFileDeliver", "kestrane_lib::services::file_routing", wire::field("path", &OpenFileDeliver::path),
      wire::field("line", &OpenFileDeliver::line), wire::field("col", &OpenFileDeliver::col),
      wire::field("target_label", &OpenFileDeliver::target_label));
}

}  // namespace kestrane::file_routing
