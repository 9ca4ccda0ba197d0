/*
 * Routes GLib's structured log records into the program's own log: install_glib_log_forwarding
 * makes forward GLib's writer, and forward takes each record's domain and message and maps its
 * GLib level onto log::Level.
 */
#include <glib.h>

#include <string_view>

#include "lib/log/logging.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  // Checked from most to least severe, so flags with several bits get the worst; DEBUG and any
  // other level become Debug.
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return log::Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return log::Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return log::Level::Info;
  return log::Level::Debug;
}

// The toolkit's messages join the program's log under their log domain as
// the target, so the default filter (this program's targets only) hides them.
GLogWriterOutput forward(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  // A record without GLIB_DOMAIN is logged under "glib"; one without MESSAGE logs an empty
  // message.
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (fields[i].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length marks a NUL-terminated value.
    const std::string_view text = fields[i].length < 0
                                      ? std::string_view(value)
                                      : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    if (key == "GLIB_DOMAIN") domain = text;
    if (key == "MESSAGE") message = text;
  }
  log::event(level_of(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_forwarding() {
  // GLib accepts a writer function only once per process, so later calls return early.
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_log_set_writer_func(forward, nullptr, nullptr);
}

}  // namespace kestrane::shell
