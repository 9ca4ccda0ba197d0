/*
 * Picks the MIME type for a file served from disk. A fixed table of suffixes wins first, then GIO
 * guesses from the name and the leading bytes, and any failure ends in application/octet-stream.
 */
#include "shell/asset_content_type_guess.hpp"

#include <gio/gio.h>

#include <memory>

#include "shell/gobject_ptr.hpp"

namespace kestrane::shell {

std::string guess_content_type(std::string_view file_name, std::string_view content) {
  // Module scripts load only with a script type, which GIO does not always give.
  if (file_name.ends_with(".js") || file_name.ends_with(".mjs")) return "text/javascript";
  // Suffixes match case-sensitively, so "STYLE.CSS" falls through to GIO's guess.
  if (file_name.ends_with(".css")) return "text/css";
  if (file_name.ends_with(".html") || file_name.ends_with(".htm")) return "text/html";
  if (file_name.ends_with(".json")) return "application/json";
  if (file_name.ends_with(".svg")) return "image/svg+xml";
  if (file_name.ends_with(".wasm")) return "application/wasm";
  // g_content_type_guess wants a NUL-terminated name, which a string_view does not promise.
  const std::string name(file_name);
  gboolean uncertain = FALSE;
  std::unique_ptr<gchar, GFreeDeleter> type(
      g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(content.data()), content.size(), &uncertain));
  std::unique_ptr<gchar, GFreeDeleter> mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? std::string(mime.get()) : "application/octet-stream";
}

}  // namespace kestrane::shell
