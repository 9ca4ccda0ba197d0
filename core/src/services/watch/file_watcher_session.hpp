#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/watch/recursive_watch.hpp"

namespace kestrane::file_watcher {

/// One message from the notification thread to the debounce thread.
struct WatchEvent {
  std::string path;                      // the changed entry
  std::optional<std::string> directory;  // the folder whose listing changed; none for temporary files
};

/// One running watch of a root: the notifications, turned into messages, and
/// the debounce thread that collects them for a fixed window after the first
/// one and hands each batch to `flush`. Ending it ends the notifications at
/// once; a batch being collected is flushed before the thread ends.
class WatchSession {
 public:
  using Flush = std::function<void(std::vector<WatchEvent>)>;

  /// Starts watching `root`. Throws AppError::other with "Failed to create
  /// file watcher: …" or "Failed to watch directory: …".
  WatchSession(std::string root, std::chrono::milliseconds debounce, Flush flush);
  ~WatchSession();
  WatchSession(const WatchSession&) = delete;
  WatchSession& operator=(const WatchSession&) = delete;

  /// The number of folders watched now.
  std::size_t folder_count() const { return watch_->folder_count(); }

 private:
  void forward(const Notification& notification);
  void debounce_loop();

  std::string root_;
  std::chrono::milliseconds debounce_;
  Flush flush_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<WatchEvent> queue_;
  bool closed_ = false;
  std::unique_ptr<RecursiveWatch> watch_;
  std::thread debouncer_;
};

}  // namespace kestrane::file_watcher
