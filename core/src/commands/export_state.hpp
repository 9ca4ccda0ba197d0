#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/child_process.hpp"

namespace kestrane::commands {

/// The Pandoc runs a window waits on (its exports, a post's conversion
/// before it is published), by the window that started them, each with the
/// cancel it shares with its run: the window's Stop (`cancel_export`) and its
/// closing end them. Constructed with none running.
class ExportState {
 public:
  /// A run registered for as long as it lives.
  class Running {
   public:
    Running(ExportState& state, std::string window)
        : state_(state), window_(std::move(window)), cancel_(state.begin(window_)) {}
    ~Running() { state_.end(window_, cancel_); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    child_process::Cancel* cancel() const { return cancel_.get(); }

   private:
    ExportState& state_;
    std::string window_;
    std::shared_ptr<child_process::Cancel> cancel_;
  };

  ExportState() = default;
  ExportState(const ExportState&) = delete;
  ExportState& operator=(const ExportState&) = delete;

  /// Registers a new run of `window` and gives its cancel.
  std::shared_ptr<child_process::Cancel> begin(const std::string& window) {
    auto cancel = std::make_shared<child_process::Cancel>();
    const std::lock_guard lock(mutex_);
    running_[window].push_back(cancel);
    return cancel;
  }

  /// Removes the entry of a run that ended.
  void end(const std::string& window, const std::shared_ptr<child_process::Cancel>& cancel) {
    const std::lock_guard lock(mutex_);
    const auto found = running_.find(window);
    if (found == running_.end()) return;
    std::erase(found->second, cancel);
    if (found->second.empty()) running_.erase(found);
  }

  /// Stops every run `window` waits on (none is nothing).
  void stop(const std::string& window) {
    std::vector<std::shared_ptr<child_process::Cancel>> stopping;
    {
      const std::lock_guard lock(mutex_);
      const auto found = running_.find(window);
      if (found == running_.end()) return;
      stopping = std::move(found->second);
      running_.erase(found);
    }
    for (const auto& cancel : stopping) cancel->fire();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<child_process::Cancel>>> running_;
};

}  // namespace kestrane::commands
