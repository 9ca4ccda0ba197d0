/*
 * Runs queued tasks on a growing set of threads that all share one mutex. submit queues a task and
 * starts a new thread only when the idle threads cannot cover the queue and the cap allows it.
 * work loops taking tasks, and ends surplus threads once they time out idle. A thread that ends
 * marks its Worker done, and the next submit joins it. busy_ and queue_ together decide when
 * all_done_ wakes wait_idle.
 */
#include "lib/dispatch/worker_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace kestrane {
namespace {

void report_escaped(const char* what) {
  std::string line = "kestrane: a background task failed: ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// At least four threads are kept, or more on machines with more hardware threads; a
// hardware_concurrency of 0 is also covered by the max.
std::size_t WorkerPool::default_kept_threads() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

WorkerPool::WorkerPool(Options options) : options_(options) {
  // A cap of zero would let no thread start, so it is raised to one.
  options_.max_threads = std::max<std::size_t>(1, options_.max_threads);
}

WorkerPool::~WorkerPool() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The list is moved out under the lock so the joins can run without it, because each exiting
    // worker needs the mutex to leave its loop.
    all.splice(all.end(), workers_);
  }
  wake_.notify_all();
  // Workers drain the queue before they end, so every task runs.
  for (Worker& worker : all) worker.thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  // Joins ended threads before taking the lock, because join_finished takes the mutex itself.
  join_finished();
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Example: after the push, two idle threads and a queue of two means each queued task already
  // has a waiting thread, so one is woken and none is started.
  if (idle_ >= queue_.size() || live_ >= options_.max_threads) {
    wake_.notify_one();
    return;
  }
  Worker& worker = workers_.emplace_back();
  try {
    // Worker entries live in a std::list, so self stays valid while other entries are added or
    // spliced away.
    worker.thread = std::thread([this, self = &worker] { work(self); });
  } catch (...) {
    // No thread will ever take this task or end this entry: undo both, so the
    // caller may answer for the task and destruction joins only real threads.
    workers_.pop_back();
    queue_.pop_back();
    throw;
  }
  ++live_;
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return all_done_.wait_for(lock, limit, [this] { return busy_ == 0 && queue_.empty(); });
}

void WorkerPool::work(Worker* self) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      try {
        task();
      } catch (const std::exception& error) {
        report_escaped(error.what());
      } catch (...) {
        report_escaped("an exception that is not a std::exception");
      }
      task = nullptr;  // the task's captures die outside the lock
      lock.lock();
      // Counting the task as done only after its captures are destroyed means wait_idle cannot
      // return while a task's captures still exist.
      if (--busy_ == 0 && queue_.empty()) all_done_.notify_all();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, options_.idle_timeout, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // A thread that timed out ends only while more than kept_threads are alive. The lock is held
    // from this check through the decrement below, so two idle threads cannot both act on the same
    // count.
    if (!woken && live_ > options_.kept_threads) break;
  }
  --live_;
  // done is set under the lock, so join_finished only picks threads that have left the loop; join
  // then waits for the thread's return.
  self->done = true;
}

void WorkerPool::join_finished() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      const auto next = std::next(it);
      // next is taken first because splice moves this node out of workers_.
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : finished) worker.thread.join();
}

}  // namespace kestrane
