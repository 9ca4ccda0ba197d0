#pragma once

#include <unistd.h>

#include <mutex>
#include <optional>

#include "commands/claude_bridge_detect_types.hpp"
#include "services/ai/claude_agent.hpp"

namespace kestrane::commands {

/// The local agent's sessions and the cached result of looking for the agent.
/// Constructed with no session and detection not yet run. An agent found is
/// kept while its program is still there; "not found" is never kept, so an
/// agent installed later is found at the next look (the agent panel looks
/// each time it opens).
class ClaudeBridgeState {
 public:
  ClaudeBridgeState() = default;
  ClaudeBridgeState(const ClaudeBridgeState&) = delete;
  ClaudeBridgeState& operator=(const ClaudeBridgeState&) = delete;

  /// The agent found before while its program is still there, else the
  /// result of running `detect` now. Callers that come while it runs wait
  /// for its result.
  template <class Detect>
  std::optional<DetectedCli> detected(Detect&& detect) {
    const std::lock_guard lock(detection_mutex_);
    if (!cached_ || ::access(cached_->path.c_str(), X_OK) != 0) cached_ = detect();
    return cached_;
  }

  /// Drops the agent found before (its program failed to start), so the
  /// next look searches again.
  void forget() {
    const std::lock_guard lock(detection_mutex_);
    cached_.reset();
  }

  agent::Sessions& sessions() { return sessions_; }

 private:
  // Guards the cache alone, held while the one detection runs.
  std::mutex detection_mutex_;
  std::optional<DetectedCli> cached_;
  agent::Sessions sessions_;
};

}  // namespace kestrane::commands
