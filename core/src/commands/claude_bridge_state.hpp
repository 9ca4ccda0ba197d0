#pragma once

#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

  /// Notes that the session `id` was started from the window `label`, which
  /// it goes with (a session started again under the same id belongs to the
  /// window that started it last).
  void started_from(const std::string& id, const std::string& label) {
    const std::lock_guard lock(owners_mutex_);
    owners_[id] = label;
  }

  /// Ends the session `id`, wherever it was started.
  void kill(const std::string& id) {
    {
      const std::lock_guard lock(owners_mutex_);
      owners_.erase(id);
    }
    sessions_.kill(id);
  }

  /// Ends every session started from the window `label`: a closed window
  /// leaves no agent working in its project.
  void window_closed(const std::string& label) {
    std::vector<std::string> ending;
    {
      const std::lock_guard lock(owners_mutex_);
      std::erase_if(owners_, [&](const auto& owner) {
        if (owner.second != label) return false;
        ending.push_back(owner.first);
        return true;
      });
    }
    for (const std::string& id : ending) sessions_.kill(id);
  }

 private:
  // Guards the cache alone, held while the one detection runs.
  std::mutex detection_mutex_;
  std::optional<DetectedCli> cached_;
  agent::Sessions sessions_;
  // The window each session was started from, by session id.
  std::mutex owners_mutex_;
  std::map<std::string, std::string> owners_;
};

}  // namespace kestrane::commands
