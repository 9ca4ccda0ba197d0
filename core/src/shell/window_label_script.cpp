// The page learns which window shows it from a script the shell runs before
// any of the page's own: routing files between windows names them by label.

#include <nlohmann/json.hpp>

#include "shell/shell_app.hpp"

namespace kestrane::shell {

void expose_window_label(Window& window) {
  const std::string label = nlohmann::json(window.label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string source = "Object.defineProperty(window, '__KESTRANE_WINDOW_LABEL__', {value: " + label +
                             ", writable: false, configurable: false});";
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                              nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace kestrane::shell
