// Lets WebKitWebDriver drive the real program. Compiled into test builds only.
#ifdef KESTRANE_TEST_BUILD

#include <chrono>
#include <cstdio>
#include <string>

#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

// Gives the automation session a web view: the first request opens the configured windows and
// returns the main view if there is one. Later requests, or a first one with no main view, open a
// new window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  // The session's first browsing context is the window start-up opened.
  static bool main_given = false;
  if (!main_given) {
    main_given = true;
    shell.open_configured_windows();
    if (WebKitWebView* view = shell.main_view()) return view;
  }
  // A new window copies the first configured window's settings, or uses defaults when none are
  // configured.
  WindowSettings settings = shell.context().windows.empty() ? WindowSettings{} : shell.context().windows.front();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The label is "kestrane-" followed by the clock's milliseconds since the epoch.
  settings.label = "kestrane-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  std::string error;
  Window* window = shell.create_window(settings, &error);
  // When creation fails the session gets null, and the error text is not passed on.
  return window != nullptr ? window->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context().product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay 0: "2.5" gives 2.5.0.
  std::sscanf(shell.context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

// Allows automation on the shell's web context and hands the shell to each session that starts.
void enable_automation(Shell& shell) {
  webkit_web_context_set_automation_allowed(shell.web_context(), TRUE);
  g_signal_connect(shell.web_context(), "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace kestrane::shell

#endif
