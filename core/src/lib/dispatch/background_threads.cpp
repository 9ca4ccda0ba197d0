#include "lib/dispatch/background_threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/dispatch/worker_pool.hpp"

namespace kestrane {

struct BackgroundThreads::Shared {
  mutable std::mutex mutex;
  std::condition_variable ended;
  // The stop of each running thread, by the number it was started under.
  std::map<std::uint64_t, std::function<void()>> stops;
  std::uint64_t next = 0;
  bool shutting_down = false;
};

BackgroundThreads::BackgroundThreads() : shared_(std::make_shared<Shared>()) {}

BackgroundThreads::~BackgroundThreads() { shut_down(std::chrono::milliseconds::max()); }

bool BackgroundThreads::start(std::function<void()> body, std::function<void()> stop) {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->shutting_down) return false;
    number = shared_->next++;
    shared_->stops.emplace(number, std::move(stop));
  }
  const auto finish = [](Shared& shared, std::uint64_t which) {
    const std::lock_guard lock(shared.mutex);
    shared.stops.erase(which);
    shared.ended.notify_all();
  };
  try {
    std::thread([shared = shared_, number, body = std::move(body), finish]() mutable {
      try {
        body();
      } catch (...) {
        // A thread's own failures are its to report; it still ends here.
      }
      // Whatever the body held is released before the thread counts as ended.
      body = nullptr;
      finish(*shared, number);
    }).detach();
  } catch (const std::system_error&) {
    finish(*shared_, number);
    return false;
  }
  return true;
}

bool BackgroundThreads::shut_down(std::chrono::milliseconds limit) {
  std::vector<std::function<void()>> stops;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->shutting_down = true;
    for (auto& [number, stop] : shared_->stops) {
      if (stop) stops.push_back(std::exchange(stop, nullptr));
    }
  }
  // Outside the lock: a stop may wait for its thread's own locks.
  for (auto& stop : stops) {
    try {
      stop();
    } catch (...) {
      // A stop that fails leaves its thread to end on its own.
    }
  }
  std::unique_lock lock(shared_->mutex);
  const auto none_left = [&] { return shared_->stops.empty(); };
  if (limit == std::chrono::milliseconds::max()) {
    shared_->ended.wait(lock, none_left);
    return true;
  }
  return shared_->ended.wait_for(lock, limit, none_left);
}

std::size_t BackgroundThreads::running() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->stops.size();
}

BackgroundThreads& background_threads() {
  static auto* const threads = new BackgroundThreads;
  return *threads;
}

bool end_background_work(WorkerPool& pool, std::chrono::milliseconds limit, BackgroundThreads& threads) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool threads_ended = threads.shut_down(limit);
  const auto left =
      std::max(std::chrono::milliseconds::zero(),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  return pool.wait_idle(left) && threads_ended;
}

}  // namespace kestrane
