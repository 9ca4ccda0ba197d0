#include <algorithm>

#include "shell/shell_app.hpp"

namespace kestrane::shell {

bool Shell::present_window(std::string_view label) {
  {
    const std::lock_guard guard(labels_lock_);
    if (!std::binary_search(labels_.begin(), labels_.end(), label)) return false;
  }
  run_on_main([label = std::string(label)] {
    // The window may have closed since the labels were read, or the shell gone.
    Shell* shell = running_shell();
    Window* window = shell != nullptr ? shell->find_window(label) : nullptr;
    if (window == nullptr) return;
    gtk_widget_show(GTK_WIDGET(window->window));
    gtk_window_deiconify(window->window);
    gtk_window_present(window->window);
  });
  return true;
}

}  // namespace kestrane::shell
