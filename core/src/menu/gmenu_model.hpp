#pragma once

// The menu bar as a GIO menu model: what GTK shows in every application
// window. Only menu and shell sources include this.

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_tree.hpp"

namespace kestrane::menu {

/// Window action of an ordinary item; its string parameter is the item id.
inline constexpr const char* kCommandAction = "menu-command";
/// Window action of a disabled item: never enabled, so the toolkit greys the
/// item out and it reports nothing.
inline constexpr const char* kUnavailableAction = "menu-unavailable";

/// The action ("app.quit", "win.undo") behind a predefined entry; empty for
/// the entries this platform does not show.
std::string_view predefined_action(Predefined kind);

/// A new model of `bar` (the caller owns it). Separators become sections.
GMenu* to_gmenu(const MenuBar& bar);

/// The keyboard accelerators of `bar`: detailed action name and accelerator
/// in the toolkit's notation.
struct AcceleratorBinding {
  std::string detailed_action;
  std::string accelerator;
};
std::vector<AcceleratorBinding> accelerators_of(const MenuBar& bar);

/// One line per entry of `model`, indented by depth: "text -> action 'target'
/// [accel]" for items, the title for submenus, "---" between sections.
std::string describe_model(GMenuModel* model);

}  // namespace kestrane::menu
