#pragma once

#include <glib-object.h>

#include <utility>

namespace kestrane::shell {

/// Calls `handler(response)` on each "response" of `dialog` (a GtkDialog or a
/// GtkNativeDialog), which answers without a loop of its own: the main loop
/// goes on serving every window meanwhile. The connection owns the handler;
/// it goes with the dialog, and not before a running call has returned.
template <class Handler>
void on_response(gpointer dialog, Handler handler) {
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GObject*, gint response, gpointer data) { (*static_cast<Handler*>(data))(response); }),
      new Handler(std::move(handler)), [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace kestrane::shell
