/*
 * Declares two native-window commands: refresh_menu rebuilds the menu through the MenuHost
 * capability, and set_window_appearance themes the calling window's title bar.
 */
#pragma once

// The native menu's commands and the window's appearance. Bound in
// commands/menu.cpp.

#include <vector>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "menu/menu_types.hpp"

namespace kestrane::catalog::inline menu_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Both the labels and the recent entries are passed on every call, because the menu is rebuilt
// from them rather than patched.
KESTRANE_COMMAND(refresh_menu,
                 entry<fallible<void>>("refresh_menu", Kind::async, arg<menu::MenuLabels>("labels"),
                                       arg<std::vector<menu::RecentEntry>>("recent"), capability<MenuHost>())
                     .doc("Rebuild the native menu from the front end's labels and recent projects."));

// Sync and no_value: there is no error path, so a platform without the feature simply sees no
// change.
KESTRANE_COMMAND(
    set_window_appearance,
    entry<no_value>("set_window_appearance", Kind::sync, calling_window(), arg<bool>("dark"))
        .doc("Match the native title bar's appearance to a dark or light theme where the platform draws it; no effect "
             "on Linux."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline menu_commands
