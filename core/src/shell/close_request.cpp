// A close of a window (its title-bar button, the window menu, Quit, the
// system) while its page listens becomes a question to the page; the page
// answers by destroying the window or by keeping it.

#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  for (const std::string& label : shell.window_labels()) {
    Window* window = shell.find_window(label);
    if (window == nullptr || GTK_WIDGET(window->window) != widget) continue;
    if (!window->page_decides_close) return FALSE;
    shell.emit_to(label, kCloseRequestedEvent, "null");
    return TRUE;
  }
  return FALSE;
}

// A page that went away cannot answer: its window closes as any other.
void forget_listener(WebKitWebView* view, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  Window* window = shell.window_for_view(view);
  if (window == nullptr) return;
  window->page_decides_close = false;
  window->page_keeps_text_at_end = false;
  window->page_listens = false;
  shell.session_end_ready(*window);
}

// Only a load that replaced the page takes its listener: one that starts and
// is refused (by the shell's guard, or fails) leaves the page in place.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) forget_listener(view, self);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
  forget_listener(view, self);
}

}  // namespace

void attach_close_request(Shell& shell, Window& window) {
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
}

}  // namespace kestrane::shell
