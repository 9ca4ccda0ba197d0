#pragma once

// A guard for tests of readers that must never wait on a named pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrane::test {

// Runs `call`; when it is still running after a while (a reader stuck opening
// one of `pipes`), keeps opening the pipes for writing so that a stuck reader
// goes on and the check fails instead of the suite hanging.
inline void unless_stuck(const std::vector<std::filesystem::path>& pipes, const std::function<void()>& call) {
  using namespace std::chrono_literals;
  std::mutex lock;
  std::condition_variable_any finished;
  bool done = false;
  std::jthread watchdog([&](std::stop_token stop) {
    std::unique_lock guard(lock);
    if (finished.wait_for(guard, stop, 10s, [&] { return done; }) || stop.stop_requested()) return;
    ADD_FAILURE() << "the call waited on a named pipe";
    do {
      for (const std::filesystem::path& pipe : pipes) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    } while (!finished.wait_for(guard, stop, 100ms, [&] { return done; }) && !stop.stop_requested());
  });
  call();
  {
    const std::lock_guard guard(lock);
    done = true;
  }
  finished.notify_all();
}

}  // namespace kestrane::test
