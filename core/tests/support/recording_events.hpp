#pragma once

// An event sink that records what the back end sends, from any thread, and
// lets a test wait for a condition on it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"

namespace kestrane::test {

struct Emitted {
  std::string target;  // "*" for every window, else the window's label
  std::string event;
  std::string payload;
};

class RecordingEvents : public Events {
 public:
  void emit_all(std::string_view event, std::string payload_json) override {
    record({"*", std::string(event), std::move(payload_json)});
  }

  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    record({std::string(label), std::string(event), std::move(payload_json)});
    return true;
  }

  std::vector<Emitted> all() const {
    const std::lock_guard guard(lock_);
    return emitted_;
  }

  // Waits until `done` holds for what was sent so far; false on time-out.
  bool wait_until(const std::function<bool(const std::vector<Emitted>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return done(emitted_); });
  }

 private:
  void record(Emitted emitted) {
    {
      const std::lock_guard guard(lock_);
      emitted_.push_back(std::move(emitted));
    }
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Emitted> emitted_;
};

}  // namespace kestrane::test
