// The native menu bar in the running application: installing a built menu,
// and the actions its entries and accelerators trigger.

#include <fcntl.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "menu/gmenu_model.hpp"
#include "menu/menu_tree.hpp"
#include "shell/shell_app.hpp"
#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/write_all.hpp"

namespace kestrane::shell {
namespace {

// What a window's actions need to find their window again; lives as long as
// the window.
struct WindowActionContext {
  Shell* shell;
  std::string label;
};

Window* window_of(gpointer data) {
  auto* context = static_cast<WindowActionContext*>(data);
  return context->shell->find_window(context->label);
}

void on_menu_command(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* context = static_cast<WindowActionContext*>(data);
  const auto& forward = context->shell->config().facilities.on_menu_event;
  if (!forward || parameter == nullptr) return;
  forward(*context->shell, context->label, g_variant_get_string(parameter, nullptr));
}

template <const char* Command>
void on_editing_command(GSimpleAction*, GVariant*, gpointer data) {
  if (Window* window = window_of(data)) webkit_web_view_execute_editing_command(window->view, Command);
}

constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// Through the close request, as the title-bar button: the page may still
// hold unsaved text.
void on_close_window(GSimpleAction*, GVariant*, gpointer data) {
  if (Window* window = window_of(data)) gtk_window_close(window->window);
}

void on_minimize(GSimpleAction*, GVariant*, gpointer data) {
  if (Window* window = window_of(data)) gtk_window_iconify(window->window);
}

void on_maximize(GSimpleAction*, GVariant*, gpointer data) {
  Window* window = window_of(data);
  if (window == nullptr) return;
  if (gtk_window_is_maximized(window->window)) {
    gtk_window_unmaximize(window->window);
  } else {
    gtk_window_maximize(window->window);
  }
}

void on_fullscreen(GSimpleAction*, GVariant*, gpointer data) {
  Window* window = window_of(data);
  if (window == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  const bool fullscreen = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window->window);
  } else {
    gtk_window_fullscreen(window->window);
  }
}

// The About panel: the page of the active window shows its own (name,
// version, licences, in the page's language), as for the Help menu's About
// item. Only when no window of ours is active does the toolkit's box show.
void on_about(GSimpleAction*, GVariant*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto& forward = shell.config().facilities.on_menu_event;
  if (GtkWindow* active = gtk_application_get_active_window(shell.gtk_app()); active != nullptr && forward) {
    for (const std::string& label : shell.window_labels()) {
      const Window* window = shell.find_window(label);
      if (window == nullptr || window->window != active) continue;
      forward(shell, label, menu::kAboutId);
      return;
    }
  }
  // A toplevel, held by GTK until its response destroys it.
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, shell.about().name.c_str());
  gtk_about_dialog_set_version(about, shell.about().version.c_str());
  gtk_about_dialog_set_copyright(about, shell.about().copyright.c_str());
  if (GtkWindow* parent = gtk_application_get_active_window(shell.gtk_app())) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) { static_cast<Shell*>(data)->request_close_all(); }

#ifdef KESTRANE_TEST_BUILD
// Lets end-to-end tests read back the menu a refresh installed.
void write_test_dump(GMenuModel* model) {
  const char* path = std::getenv("KESTRANE_TEST_MENU_DUMP");
  if (path == nullptr || *path == '\0') return;
  const std::string text = menu::describe_model(model);
  const FilePrimitives files;
  if (UniqueFd file(files.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)); file) {
    write_all(file.get(), text);
  }
}
#endif

}  // namespace

std::optional<std::string> Shell::install_menu(const menu::MenuBar& bar) { return app_handle().install_menu(bar); }

void Shell::apply_menu(const menu::MenuBar& bar) {
  // Windows take the application's menu bar when they are made and do not
  // follow a new one later; they do follow changes inside it. So the bar
  // stays one model whose submenus are replaced.
  if (!menubar_) {
    menubar_ = GObjectPtr<GMenu>::adopt(g_menu_new());
    gtk_application_set_menubar(app_.get(), G_MENU_MODEL(menubar_.get()));
  }
  // Only the submenus that changed are replaced: replacing one closes it if
  // the writer has it open, and the page refreshes the bar whenever the
  // language or the recent list may have changed (at every start, and in
  // every window when another opens a project). The new submenu goes in
  // before the old one leaves, so the bar is never empty and the windows
  // keep their menu bar widget.
  const auto model = GObjectPtr<GMenu>::adopt(menu::to_gmenu(bar));
  const auto item_of = [&](std::size_t i) {
    return GObjectPtr<GMenuItem>::adopt(g_menu_item_new_from_model(G_MENU_MODEL(model.get()), static_cast<int>(i)));
  };
  const std::size_t wanted = bar.submenus.size();
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i < menubar_submenus_.size() && menubar_submenus_[i] == bar.submenus[i]) continue;
    g_menu_insert_item(menubar_.get(), static_cast<int>(i), item_of(i).get());
    if (i < menubar_submenus_.size()) g_menu_remove(menubar_.get(), static_cast<int>(i) + 1);
  }
  while (g_menu_model_get_n_items(G_MENU_MODEL(menubar_.get())) > static_cast<int>(wanted)) {
    g_menu_remove(menubar_.get(), static_cast<int>(wanted));
  }
  menubar_submenus_ = bar.submenus;
  about_ = bar.about;

  // Keys stay with the actions of the menu in use only.
  const std::vector<menu::AcceleratorBinding> bindings = menu::accelerators_of(bar);
  const char* const none[] = {nullptr};
  for (const std::string& action : accelerated_actions_) {
    gtk_application_set_accels_for_action(app_.get(), action.c_str(), none);
  }
  accelerated_actions_.clear();
  for (const auto& binding : bindings) {
    const char* const keys[] = {binding.accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(app_.get(), binding.detailed_action.c_str(), keys);
    accelerated_actions_.push_back(binding.detailed_action);
  }
#ifdef KESTRANE_TEST_BUILD
  write_test_dump(G_MENU_MODEL(menubar_.get()));
#endif
}

void Shell::request_close_all() {
  std::vector<GtkWindow*> open;
  for (const auto& [label, window] : windows_) open.push_back(window->window);
  for (GtkWindow* window : open) gtk_window_close(window);
}

void add_menu_app_actions(Shell& shell) {
  static const GActionEntry entries[] = {
      {"about", on_about, nullptr, nullptr, nullptr, {}},
      {"quit", on_quit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(shell.gtk_app()), entries, G_N_ELEMENTS(entries), &shell);
}

void add_menu_window_actions(Shell& shell, Window& window) {
  // The window owns the context and frees it when it goes.
  auto* context = new WindowActionContext{&shell, window.label};
  g_object_set_data_full(G_OBJECT(window.window), "kestrane-menu-actions", context,
                         [](gpointer data) { delete static_cast<WindowActionContext*>(data); });
  const GActionEntry entries[] = {
      {menu::kCommandAction, on_menu_command, "s", nullptr, nullptr, {}},
      {menu::kUnavailableAction, nullptr, "s", nullptr, nullptr, {}},
      {"close-window", on_close_window, nullptr, nullptr, nullptr, {}},
      {"undo", on_editing_command<kUndo>, nullptr, nullptr, nullptr, {}},
      {"redo", on_editing_command<kRedo>, nullptr, nullptr, nullptr, {}},
      {"cut", on_editing_command<kCut>, nullptr, nullptr, nullptr, {}},
      {"copy", on_editing_command<kCopy>, nullptr, nullptr, nullptr, {}},
      {"paste", on_editing_command<kPaste>, nullptr, nullptr, nullptr, {}},
      {"select-all", on_editing_command<kSelectAll>, nullptr, nullptr, nullptr, {}},
      {"minimize", on_minimize, nullptr, nullptr, nullptr, {}},
      {"maximize", on_maximize, nullptr, nullptr, nullptr, {}},
      {"fullscreen", on_fullscreen, nullptr, nullptr, nullptr, {}},
  };
  GActionMap* actions = G_ACTION_MAP(window.window);
  g_action_map_add_action_entries(actions, entries, G_N_ELEMENTS(entries), context);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, menu::kUnavailableAction)), FALSE);
}

}  // namespace kestrane::shell
