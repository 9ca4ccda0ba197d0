#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launch/pending_open_types.hpp"

namespace kestrane {

/// A queue filled from the command line and emptied by the page; one lock
/// over one list.
template <class T>
class PendingQueue {
 public:
  PendingQueue() = default;
  PendingQueue(const PendingQueue&) = delete;
  PendingQueue& operator=(const PendingQueue&) = delete;

  void push(T entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }

  /// Whether nothing waits.
  bool empty() const {
    std::lock_guard lock(mutex_);
    return entries_.empty();
  }

  /// Everything queued, in order; the queue is empty afterwards.
  std::vector<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> entries_;
};

/// The files of the first launch, until the page collects them.
class PendingOpenFiles : public PendingQueue<PendingFile> {};

/// The folders of the first launch, as text, until the page collects them.
class PendingOpenProjects : public PendingQueue<std::string> {};

}  // namespace kestrane
