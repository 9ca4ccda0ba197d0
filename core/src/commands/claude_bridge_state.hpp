#pragma once

namespace kestrane::commands {

/// The local agent's sessions and the cached result of looking for the agent.
/// Constructed with no session and detection not yet run.
class ClaudeBridgeState {
 public:
  ClaudeBridgeState() = default;
  ClaudeBridgeState(const ClaudeBridgeState&) = delete;
  ClaudeBridgeState& operator=(const ClaudeBridgeState&) = delete;
};

}  // namespace kestrane::commands
