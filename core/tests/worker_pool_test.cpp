#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/dispatch/worker_pool.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, SurvivesATaskThatThrowsAndRunsEveryQueuedTaskBeforeItGoes) {
  std::atomic<int> ran = 0;
  testing::internal::CaptureStderr();
  {
    WorkerPool pool(WorkerPool::Options{.max_threads = 2, .kept_threads = 1, .idle_timeout = 10s});
    pool.submit([] { throw std::runtime_error("task fault"); });
    for (int i = 0; i < 50; ++i) {
      pool.submit([&ran] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran.load(), 50);
  EXPECT_NE(err.find("task fault"), std::string::npos);
}

TEST(WorkerPool, GrowsWhileTasksBlockAndShrinksBackWhenIdle) {
  WorkerPool pool(WorkerPool::Options{.max_threads = 64, .kept_threads = 1, .idle_timeout = 20ms});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting = 0;
  for (int i = 0; i < 12; ++i) {
    pool.submit([released, &waiting] {
      ++waiting;
      released.wait();
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (waiting.load() < 12 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(waiting.load(), 12);  // all blocked at once: one thread each
  EXPECT_EQ(pool.thread_count(), 12u);

  release.set_value();
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.thread_count(), 1u);

  std::promise<int> later;
  pool.submit([&later] { later.set_value(7); });
  EXPECT_EQ(later.get_future().get(), 7);
}

// A thread the system refuses to start must leave the pool as it was: the
// task is not kept to run behind the caller's back, and the pool still ends
// cleanly. Runs in a child that drops to an unprivileged user, whose process
// limit does bind, and allows it no thread beyond its own.
[[noreturn]] void submit_with_no_thread_to_spare() {
  if (::geteuid() == 0 && ::setresgid(65534, 65534, 65534) == 0) {
    // Still root when this fails: the limit may then not bind, which the
    // thread starting after all shows below.
    if (::setresuid(65534, 65534, 65534) != 0) {
    }
  }
  const rlimit one_process{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one_process) != 0) std::_Exit(2);
  bool ran = false;
  {
    WorkerPool pool;
    try {
      pool.submit([&ran] { ran = true; });
      std::_Exit(3);  // the thread started after all: nothing to check
    } catch (const std::system_error&) {
    }
    if (pool.thread_count() != 0) std::_Exit(4);
  }
  std::_Exit(ran ? 5 : 0);
}

TEST(WorkerPoolDeathTest, RefusedThreadLeavesThePoolAsItWas) {
  EXPECT_EXIT(submit_with_no_thread_to_spare(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrane
