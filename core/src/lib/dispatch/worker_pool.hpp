#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kestrane {

/// The threads that run the asynchronous commands. A task may block for
/// minutes (Pandoc, HTTP, sync, an agent session), so the pool starts another
/// thread whenever a task arrives and no thread is free, up to `max_threads`;
/// threads above `kept_threads` end after `idle_timeout` without work. Tasks
/// are never cancelled: destroying the pool waits for every task submitted.
class WorkerPool {
 public:
  struct Options {
    std::size_t max_threads = 512;
    std::size_t kept_threads = default_kept_threads();
    std::chrono::milliseconds idle_timeout{10'000};
  };

  WorkerPool() : WorkerPool(Options{}) {}
  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `task`. An exception escaping it ends that task only and is
  /// written to standard error. Throws std::system_error, with nothing
  /// queued, when the thread it needs cannot be started.
  void submit(std::function<void()> task);

  /// Threads alive now, busy or idle.
  std::size_t thread_count() const;

  /// Waits up to `limit` until no task is queued or running. True when none
  /// is. The program's exit waits so before it tears down what tasks use.
  bool wait_idle(std::chrono::milliseconds limit);

  static std::size_t default_kept_threads();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void work(Worker* self);
  void join_finished();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  std::list<Worker> workers_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrane
