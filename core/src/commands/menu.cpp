/*
 * Rebuilds and installs the native menu, forwards chosen items to the page of the window that
 * chose them, and binds the menu commands. The appearance command takes its arguments and changes
 * nothing.
 */
#include "commands/menu.hpp"

#include "commands/catalog/menu.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/wire/wire_text.hpp"
#include "menu/menu_tree.hpp"

namespace kestrane::menu {

void refresh_menu(MenuLabels labels, std::vector<RecentEntry> recent, MenuHost& menu_host) {
  // install_menu reports failure through the text it returns rather than by throwing. Any such
  // text is rethrown unchanged as AppError Other.
  if (auto failure = menu_host.install_menu(build_menu(labels, recent))) throw AppError::other(std::move(*failure));
}

void forward_menu_event(Events& events, std::string_view window_label, std::string_view id) {
  try {
    // The id is wrapped as a JSON string value, so the page receives it quoted and escaped rather
    // than as raw text.
    events.emit_to(window_label, "menu-command", wire::write_compact(wire::Json(std::string(id))));
  } catch (const wire::Error&) {
    // An id that cannot be written reaches no page; nothing else is affected.
  }
}

}  // namespace kestrane::menu

namespace kestrane::commands {

void set_window_appearance(command::CallingWindow window, bool dark) {
  (void)window;
  (void)dark;
}

void bind_menu_commands(command::CommandTable& table) {
  table.bind(catalog::refresh_menu, &menu::refresh_menu);
  table.bind(catalog::set_window_appearance, &set_window_appearance);
}

}  // namespace kestrane::commands
