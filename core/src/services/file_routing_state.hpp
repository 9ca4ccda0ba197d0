#pragma once

namespace kestrane::file_routing {

/// The windows' bids for a file being opened from outside. Constructed with
/// no pending bid.
class FileRoutingState {
 public:
  FileRoutingState() = default;
  FileRoutingState(const FileRoutingState&) = delete;
  FileRoutingState& operator=(const FileRoutingState&) = delete;
};

}  // namespace kestrane::file_routing
