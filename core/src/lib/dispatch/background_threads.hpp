#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kestrane {

/// The threads that outlive the call that started them: streamed requests,
/// the readers and waiter of an agent session, update checks and downloads,
/// the recent list's prune. Each is counted while it runs, with a way to stop
/// it, so that the program's exit can stop them all and wait for them before
/// it tears down what they use. Safe from any thread.
class BackgroundThreads {
 public:
  BackgroundThreads();
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  /// Stops what still runs and waits for it without a limit.
  ~BackgroundThreads();

  /// Runs `body` on a thread of its own. `stop`, when given, is called once
  /// from the thread that shuts down while `body` runs, and must make it end
  /// soon (fire a cancel, end a child process); it may run at the same time
  /// as `body`. Returns false, with nothing run, once shutting down has begun
  /// or when no thread can be started.
  bool start(std::function<void()> body, std::function<void()> stop = {});

  /// Starts no more threads, stops each running one and waits up to `limit`
  /// for all to end. True when none runs any more.
  bool shut_down(std::chrono::milliseconds limit);

  /// Threads running now.
  std::size_t running() const;

 private:
  struct Shared;
  // Shared with each thread, which may end after this object when a shut
  // down gave up waiting.
  std::shared_ptr<Shared> shared_;
};

/// The program's background threads, stopped by its exit (never destroyed:
/// a thread that outlives the wait still finds it).
BackgroundThreads& background_threads();

class WorkerPool;

/// The program's exit, once its windows are gone: stops `threads`, and waits
/// for them and for the tasks of `pool` (which nothing stops), all within
/// `limit`. True when nothing runs any more.
bool end_background_work(WorkerPool& pool, std::chrono::milliseconds limit,
                         BackgroundThreads& threads = background_threads());

}  // namespace kestrane
