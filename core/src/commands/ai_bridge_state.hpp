#pragma once

namespace kestrane::commands {

/// The running streamed requests to AI services, by stream id. Constructed
/// with none running.
class AiBridgeState {
 public:
  AiBridgeState() = default;
  AiBridgeState(const AiBridgeState&) = delete;
  AiBridgeState& operator=(const AiBridgeState&) = delete;
};

}  // namespace kestrane::commands
