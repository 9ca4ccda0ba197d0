// The reply to a command answered on a worker: the engine's request it
// finishes belongs to the main thread, and only the main thread lets go of it,
// however the worker and the main loop happen to interleave.

#include <gtest/gtest.h>

#include <glib-object.h>

#include <atomic>
#include <future>
#include <thread>

#include "lib/dispatch/reply.hpp"
#include "shell/ipc_bridge.hpp"

namespace {

struct Released {
  std::atomic<bool> done = false;
  std::thread::id on;
};

void note_release(gpointer data, GObject*) {
  auto* released = static_cast<Released*>(data);
  released->on = std::this_thread::get_id();
  released->done = true;
}

// The stand-in below is no request of the engine's, which says so when the
// main thread tries to finish it; that warning is expected and kept quiet.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

TEST(ReplySink, TheRequestIsReleasedOnTheMainThreadEvenWhenTheWorkerLetsGoLast) {
  // The main thread owns the default context for the whole run, as in the shell.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  const GLogFunc previous = g_log_set_default_handler(quiet, nullptr);

  // Only the engine makes requests: a plain object stands in for one.
  GObject* request = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  Released released;
  g_object_weak_ref(request, note_release, &released);
  kestrane::ReplySink sink =
      kestrane::shell::reply_sink_for(reinterpret_cast<WebKitURISchemeRequest*>(request), nullptr, 0);
  g_object_unref(request);  // the engine is done with it (the page has gone)

  // The worker answers, then keeps its copy of the sink (its task's
  // captures) until the main thread has finished the request.
  std::promise<void> answered;
  std::promise<void> finished_on_main;
  std::thread worker([&, sink = std::move(sink)]() mutable {
    sink(kestrane::ok_reply(nullptr));
    answered.set_value();
    finished_on_main.get_future().wait();
    sink = nullptr;
  });
  answered.get_future().wait();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  finished_on_main.set_value();
  worker.join();

  EXPECT_TRUE(released.done);
  EXPECT_EQ(released.on, std::this_thread::get_id()) << "the request was released on the worker";

  g_log_set_default_handler(previous, nullptr);
  g_main_context_release(nullptr);
}

}  // namespace
