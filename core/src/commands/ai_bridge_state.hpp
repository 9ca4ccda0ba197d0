#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/http/http_client.hpp"

namespace kestrane::commands {

/// The running streamed requests to AI services, by stream id, each with the
/// cancel it shares with its task. Constructed with none running.
class AiBridgeState {
 public:
  AiBridgeState() = default;
  AiBridgeState(const AiBridgeState&) = delete;
  AiBridgeState& operator=(const AiBridgeState&) = delete;

  /// Registers a stream; an entry under the same id is replaced.
  void add(const std::string& id, std::shared_ptr<http::StreamCancel> cancel) {
    const std::lock_guard lock(mutex_);
    streams_[id] = std::move(cancel);
  }

  /// Removes the stream's entry and gives its cancel, or null when none.
  std::shared_ptr<http::StreamCancel> take(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found == streams_.end()) return nullptr;
    auto cancel = std::move(found->second);
    streams_.erase(found);
    return cancel;
  }

  /// Removes the entry of a stream that ended, when it is still its own.
  void remove_own(const std::string& id, const std::shared_ptr<http::StreamCancel>& cancel) {
    const std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found != streams_.end() && found->second == cancel) streams_.erase(found);
  }

  bool running(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    return streams_.contains(id);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<http::StreamCancel>> streams_;
};

}  // namespace kestrane::commands
