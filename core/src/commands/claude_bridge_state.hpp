#pragma once

#include <mutex>
#include <optional>

#include "commands/claude_bridge_detect_types.hpp"
#include "services/claude_agent.hpp"

namespace kestrane::commands {

/// The local agent's sessions and the cached result of looking for the agent.
/// Constructed with no session and detection not yet run; once run, the
/// result (found or not) stays for the life of the process.
class ClaudeBridgeState {
 public:
  ClaudeBridgeState() = default;
  ClaudeBridgeState(const ClaudeBridgeState&) = delete;
  ClaudeBridgeState& operator=(const ClaudeBridgeState&) = delete;

  /// The cached detection, running `detect` the first time. Callers that
  /// come while it runs wait for its result.
  template <class Detect>
  std::optional<DetectedCli> detected(Detect&& detect) {
    const std::lock_guard lock(detection_mutex_);
    if (!probed_) {
      cached_ = detect();
      probed_ = true;
    }
    return cached_;
  }

  agent::Sessions& sessions() { return sessions_; }

 private:
  // Guards the cache alone, held while the one detection runs.
  std::mutex detection_mutex_;
  bool probed_ = false;
  std::optional<DetectedCli> cached_;
  agent::Sessions sessions_;
};

}  // namespace kestrane::commands
