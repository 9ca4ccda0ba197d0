/*
 * Brings a window forward with the keyboard focus, and presents a window named by its label. The
 * label is first checked against the sorted label list under its lock. Only then are showing,
 * deiconifying and presenting handed to the main thread, which looks the window up again.
 */
#include "shell/window_present.hpp"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/shell_app.hpp"

namespace kestrane::shell {

void present_with_focus(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  // Only a visible X11 window on a screen lacking _NET_ACTIVE_WINDOW support is stamped with the
  // server's time; every other case takes the toolkit's plain request.
  if (shown != nullptr && GDK_IS_X11_WINDOW(shown) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
      gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(shown),
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")) == FALSE) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(shown));
    return;
  }
#endif
  gtk_window_present(window);
}

bool Shell::present_window(std::string_view label) {
  {
    const std::lock_guard guard(labels_lock_);
    // binary_search needs labels_ kept sorted; false means no such window, and nothing is queued
    // for the main thread.
    if (!std::binary_search(labels_.begin(), labels_.end(), label)) return false;
  }
  run_on_main([label = std::string(label)] {
    // The window may have closed since the labels were read, or the shell gone.
    Shell* shell = running_shell();
    Window* window = shell != nullptr ? shell->find_window(label) : nullptr;
    if (window == nullptr) return;
    gtk_widget_show(GTK_WIDGET(window->window));
    gtk_window_deiconify(window->window);
    present_with_focus(window->window);
  });
  return true;
}

}  // namespace kestrane::shell
