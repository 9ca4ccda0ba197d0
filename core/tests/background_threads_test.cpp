// The program's background threads and its exit: what runs is told to stop
// and waited for within a limit, and nothing new starts once the exit began.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/worker_pool.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundThreads, TheExitStopsEachThreadAndWaitsForItWithinItsLimit) {
  BackgroundThreads threads;
  WorkerPool pool;
  // One thread ends when told to; another only when the test lets it.
  std::promise<void> told;
  std::atomic<bool> stopped = false;
  ASSERT_TRUE(threads.start([future = told.get_future().share()] { future.wait(); }, [&told] { told.set_value(); }));
  std::promise<void> release;
  ASSERT_TRUE(
      threads.start([future = release.get_future().share()] { future.wait(); }, [&stopped] { stopped = true; }));
  // A command still running on the pool is waited for too.
  std::promise<void> task_release;
  std::shared_future<void> task_may_end = task_release.get_future().share();
  pool.submit([task_may_end] { task_may_end.wait(); });
  EXPECT_EQ(threads.running(), 2u);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(end_background_work(pool, 200ms, threads));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(threads.running(), 1u) << "the thread that heard its stop has ended";

  // Nothing new starts once the exit has begun.
  bool ran = false;
  EXPECT_FALSE(threads.start([&ran] { ran = true; }));
  release.set_value();
  EXPECT_FALSE(pool.wait_idle(50ms));
  task_release.set_value();
  EXPECT_TRUE(end_background_work(pool, 10s, threads));
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_FALSE(ran);
}

TEST(BackgroundThreads, AThreadsCapturesAreReleasedBeforeItCountsAsEnded) {
  BackgroundThreads threads;
  auto held = std::make_shared<int>(7);
  const std::weak_ptr<int> watch = held;
  ASSERT_TRUE(threads.start([held = std::move(held)] { EXPECT_EQ(*held, 7); }));
  EXPECT_TRUE(threads.shut_down(10s));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kestrane
