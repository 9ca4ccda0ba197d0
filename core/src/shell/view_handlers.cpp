#include <string>
#include <string_view>

#include "lib/log/logging.hpp"
#include "shell/opener.hpp"
#include "shell/script_dialog.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell";

bool is_app_document(std::string_view uri) {
  return uri == Shell::kAppOrigin || (uri.starts_with(Shell::kAppOrigin) && uri[Shell::kAppOrigin.size()] == '/');
}

bool is_external(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") || uri.starts_with("tel:");
}

// "about:" documents (blank, srcdoc, any other name; the scheme in any case,
// with or without a query or fragment). They load without a response, so the
// response guard below never sees them, and a navigation does not say which
// frame it is for: let through anywhere, one sent into the top frame would
// replace our page with an empty one. Frames need none of them: a new frame
// starts with an empty document of its own, and a frame's content can come
// from its own files or a data: or blob: address instead of srcdoc.
bool is_about_document(std::string_view uri) {
  return uri.size() >= 6 && g_ascii_strncasecmp(uri.data(), "about:", 6) == 0;
}

gboolean decide_navigation(WebKitPolicyDecision* decision, bool new_window, Window* window) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  if (is_about_document(address)) {
    log::warn(kLogTarget, "navigation refused", {log::text("address", address)});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!is_external(address)) {
    if (new_window) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Our page reloading itself (the error screen's Reload) is a load of the
    // top document the shell lets through: a reload asks for the address of
    // the document it replaces, and only a window's top document is ever
    // ours, while a frame cannot make another frame reload.
    if (window != nullptr && is_app_document(address) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
      window->top_load_expected = true;
    }
    return FALSE;  // the response guard below decides
  }
  // Web, mail and telephone links never replace a page of ours: links that
  // ask for a new window go to the system's handler, others are dropped.
  if (new_window && webkit_navigation_action_is_user_gesture(action)) {
    if (auto error = open_with_system(address)) {
      log::info(kLogTarget, "link not opened", {log::text("address", address), log::display("error", *error)});
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Our own page may only be a window's top document, and a window's top
// document may only be our own page, loaded by the shell itself. Custom-scheme
// documents ignore frame-ancestors, so without this a plug-in frame could
// embed our page and reach the bridge through it; and a frame that sends the
// top frame anywhere, our own page included, would throw away the writer's
// unsaved state.
gboolean decide_response(WebKitPolicyDecision* decision, Window* window) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  const std::string_view address = uri != nullptr ? uri : "";
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  bool expected = !main_frame;
  if (main_frame && window != nullptr && window->top_load_expected) {
    window->top_load_expected = false;
    expected = true;
  }
  if (!expected || main_frame != is_app_document(address) ||
      !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    log::warn(kLogTarget, "document refused", {log::text("address", address)});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(decision, false, static_cast<Shell*>(self)->window_for_view(view));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(decision, true, nullptr);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(decision, static_cast<Shell*>(self)->window_for_view(view));
  }
  return FALSE;
}

// A load the shell started that ends without a response (it failed, or was
// stopped) must not leave its permission behind for a later one. A document
// that takes the place of another does not inherit what was held for it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  Window* window = shell.window_for_view(view);
  if (window == nullptr) return;
  if (event == WEBKIT_LOAD_COMMITTED) shell.renew_page(*window);
  if (event == WEBKIT_LOAD_FINISHED) window->top_load_expected = false;
}

void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
}

// The page's process ended under the window: say why, and which page it
// was showing, so a crash can be told from a kill. Its page is gone, and
// what was held for it with it.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  if (Window* window = shell.window_for_view(view)) shell.renew_page(*window);
  std::string_view why = "unknown";
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      why = "crashed";
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      why = "exceeded its memory limit";
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      why = "ended by the program";
      break;
  }
  const char* uri = webkit_web_view_get_uri(view);
  log::warn(kLogTarget, "web process ended",
            {log::text("reason", why), log::text("address", uri != nullptr ? uri : "")});
}

}  // namespace

void attach_view_handlers(Shell& shell, Window& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(window.view, "close", G_CALLBACK(on_close), &shell);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  if (shell.config().facilities.dialogs) {
    g_signal_connect(window.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
  }
}

}  // namespace kestrane::shell
