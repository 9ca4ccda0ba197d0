#include "services/watch/file_watcher_session.hpp"

#include <iterator>

#include "services/app_errors.hpp"
#include "services/watch/file_watcher_paths.hpp"

namespace kestrane::file_watcher {

WatchSession::WatchSession(std::string root, std::chrono::milliseconds debounce, Flush flush)
    : root_(std::move(root)), debounce_(debounce), flush_(std::move(flush)) {
  watch_ =
      as_app_errors([this] { return std::make_unique<RecursiveWatch>([this](const Notification& n) { forward(n); }); },
                    "Failed to create file watcher: ");
  as_app_errors([this] { watch_->watch(root_); }, "Failed to watch directory: ");
  debouncer_ = std::thread([this] { debounce_loop(); });
}

WatchSession::~WatchSession() {
  watch_.reset();  // no message arrives after this
  {
    const std::lock_guard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
  if (debouncer_.joinable()) debouncer_.join();
}

void WatchSession::forward(const Notification& notification) {
  if (notification.kind == ChangeKind::other) return;
  WatchEvent event{notification.path, std::nullopt};
  if (!is_atomic_write_temp(notification.path)) {
    event.directory = notification.path == root_ ? root_ : notification.folder;
  }
  {
    const std::lock_guard guard(lock_);
    queue_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void WatchSession::debounce_loop() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // The window opens with the first message and does not move; an ended
    // watch sends nothing more, so its batch goes out at once.
    changed_.wait_until(lock, std::chrono::steady_clock::now() + debounce_, [&] { return closed_; });
    std::vector<WatchEvent> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();
    try {
      flush_(std::move(batch));
    } catch (...) {
      // A failed flush loses its batch, never the watch.
    }
    lock.lock();
  }
}

}  // namespace kestrane::file_watcher
