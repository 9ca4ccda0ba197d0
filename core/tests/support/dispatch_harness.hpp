#pragma once

// Drives the real dispatcher without a window: a recording application
// handle, a reply recorder, and stub handlers for any catalog command.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_call.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "lib/dispatch/state_registry.hpp"
#include "lib/dispatch/worker_pool.hpp"
#include "lib/wire/wire_text.hpp"
#include "program/command_bindings.hpp"
#include "program/program_states.hpp"

namespace kestrane::test {

class FakeApp final : public AppHandle {
 public:
  void emit_all(std::string_view, std::string) override {}
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  bool present_window(std::string_view) override { return false; }
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override { return std::nullopt; }
};

// Collects the replies of calls, from any thread.
class ReplyRecorder {
 public:
  ReplySink sink() {
    return [this](Reply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      arrived_.notify_all();
    };
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

  // Waits until `n` replies have arrived; false on time-out.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return replies_.size() >= n; });
  }

  std::vector<Reply> replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Reply> replies_;
};

// The handler parameter that takes a declared parameter.
template <class P>
struct handler_param;
template <class T>
struct handler_param<command::ArgParam<T>> {
  using type = T;
};
template <class S>
struct handler_param<command::StateParam<S>> {
  using type = S&;
};
template <>
struct handler_param<command::AppParam> {
  using type = AppHandle&;
};
template <class C>
struct handler_param<command::CapabilityParam<C>> {
  using type = C&;
};
template <>
struct handler_param<command::WindowParam> {
  using type = command::CallingWindow;
};

// Binds a handler that takes the command's parameters and answers a
// default-built value (null for commands without one).
template <class Result, class... Params>
void bind_stub(command::CommandTable& table, const command::Declaration<Result, Params...>& decl) {
  using Value = typename Result::value_type;
  table.bind(decl, [](typename handler_param<Params>::type...) -> Value {
    if constexpr (!std::is_void_v<Value>) return Value{};
  });
}

// `text` as a JSON string, as a reply carries it.
inline std::string json_text(const std::string& text) { return wire::write_compact(wire::Json(text)); }

// A dispatcher over a table of the test's own, with the state objects
// registered. The pool goes first, so every task ends while the rest lives.
struct DispatchHarness {
  FakeApp app;
  StateRegistry states;
  std::shared_ptr<command::CommandTable> table = std::make_shared<command::CommandTable>(declared_command_table());
  WorkerPool pool;

  DispatchHarness() { register_states(states); }

  // Dispatches `name` with a JSON text body (empty: no body).
  bool call(std::string name, std::string body, ReplyRecorder& recorder, Caller caller = {"main", true}) {
    return dispatch_command(table,
                            CommandCall{std::move(name), CallBody{CallBody::Kind::Json, std::move(body)},
                                        std::move(caller), recorder.sink()},
                            app, states, pool);
  }

  // Dispatches `name` with a JSON text body and waits for its one reply.
  Reply reply_to(std::string name, std::string body) {
    ReplyRecorder recorder;
    EXPECT_TRUE(call(std::move(name), std::move(body), recorder));
    EXPECT_TRUE(recorder.wait_for(1));
    return recorder.replies().at(0);
  }

  bool call_bytes(std::string name, std::string bytes, ReplyRecorder& recorder) {
    return dispatch_command(table,
                            CommandCall{std::move(name), CallBody{CallBody::Kind::Bytes, std::move(bytes)},
                                        Caller{"main", true}, recorder.sink()},
                            app, states, pool);
  }
};

}  // namespace kestrane::test
