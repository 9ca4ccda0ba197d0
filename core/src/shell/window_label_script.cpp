// The page learns which window shows it from a script the shell runs before
// any of the page's own: routing files between windows names them by label.
// The same script says whether the launch named folders or files still to be
// opened when the window was made (when it named none, the page shows its
// first screen without asking), whether the build has the update check, and
// whether it is a test build.

#include <nlohmann/json.hpp>

#include "menu/menu_tree.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {

void expose_window_label(Window& window, bool launch_opens_pending) {
  const std::string label = nlohmann::json(window.label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string source = "Object.defineProperty(window, '__KESTRANE_WINDOW_LABEL__', {value: " + label +
                       ", writable: false, configurable: false});";
  source += "Object.defineProperty(window, '__KESTRANE_LAUNCH_OPENS__', {value: ";
  source += launch_opens_pending ? "true" : "false";
  source += ", writable: false, configurable: false});";
  // A build without the update check tells the page, which then neither
  // schedules a check nor offers the command.
  if (!menu::kUpdateCheckBuilt) {
    source +=
        "Object.defineProperty(window, '__KESTRANE_UPDATE_CHECK__', {value: false, writable: false, "
        "configurable: false});";
  }
#ifdef KESTRANE_TEST_BUILD
  // A test build offers the editor's diagnostics (benchmark, scroll check) in the palette.
  source +=
      "Object.defineProperty(window, '__KESTRANE_TEST_BUILD__', {value: true, writable: false, configurable: false});";
#endif
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

}  // namespace kestrane::shell
