#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/http/http_client.hpp"

namespace kestrane::commands {

/// The running streamed requests to AI services, by stream id, each with the
/// cancel it shares with its task. Constructed with none running.
class AiBridgeState {
 public:
  AiBridgeState() = default;
  AiBridgeState(const AiBridgeState&) = delete;
  AiBridgeState& operator=(const AiBridgeState&) = delete;

  /// Registers a stream started from the window `window` (empty: from
  /// none); an entry under the same id is replaced.
  void add(const std::string& id, std::shared_ptr<http::StreamCancel> cancel, std::string window = {}) {
    const std::lock_guard lock(mutex_);
    streams_[id] = Stream{std::move(cancel), std::move(window)};
  }

  /// Removes the entries of the streams started from the window `label` and
  /// cancels them: a closed window's requests end with it.
  void window_closed(const std::string& label) {
    std::vector<std::shared_ptr<http::StreamCancel>> ending;
    {
      const std::lock_guard lock(mutex_);
      std::erase_if(streams_, [&](const auto& entry) {
        if (entry.second.window != label) return false;
        ending.push_back(entry.second.cancel);
        return true;
      });
    }
    for (const auto& cancel : ending) cancel->fire();
  }

  /// Removes the stream's entry and gives its cancel, or null when none.
  std::shared_ptr<http::StreamCancel> take(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found == streams_.end()) return nullptr;
    auto cancel = std::move(found->second.cancel);
    streams_.erase(found);
    return cancel;
  }

  /// Removes the entry of a stream that ended, when it is still its own.
  void remove_own(const std::string& id, const std::shared_ptr<http::StreamCancel>& cancel) {
    const std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found != streams_.end() && found->second.cancel == cancel) streams_.erase(found);
  }

  bool running(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    return streams_.contains(id);
  }

 private:
  struct Stream {
    std::shared_ptr<http::StreamCancel> cancel;
    std::string window;  // the label of the window that started it
  };
  mutable std::mutex mutex_;
  std::map<std::string, Stream> streams_;
};

}  // namespace kestrane::commands
