#pragma once

#include <unistd.h>

#include <cstdint>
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

  /// Notes, before it starts, that the session `id` goes with the window
  /// `label` (a session started again under the same id belongs to the
  /// window that started it last). Returns the number of this start, which
  /// `ended` names.
  std::uint64_t started_from(const std::string& id, const std::string& label) {
    const std::lock_guard lock(owners_mutex_);
    owners_[id] = {label, ++starts_};
    return starts_;
  }

  /// The start numbered `start` of the session `id` ended (by itself, or it
  /// did not start): the session no longer goes with its window, so that
  /// window's close leaves the id alone when another window starts it again.
  void ended(const std::string& id, std::uint64_t start) {
    const std::lock_guard lock(owners_mutex_);
    const auto found = owners_.find(id);
    if (found != owners_.end() && found->second.start == start) owners_.erase(found);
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
        if (owner.second.label != label) return false;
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
  // The window each running session was started from, with the number of
  // that start, by session id.
  struct Owner {
    std::string label;
    std::uint64_t start;
  };
  std::mutex owners_mutex_;
  std::map<std::string, Owner> owners_;
  std::uint64_t starts_ = 0;
  // Last, so it goes first: its sessions report nothing (their ends among it) once it is gone.
  agent::Sessions sessions_;
};

}  // namespace kestrane::commands
