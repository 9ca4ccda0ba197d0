#pragma once

// The menu command group: rebuilding the native menu for the page, passing
// chosen items back to it, and the window appearance.

#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "menu/menu_types.hpp"

namespace kestrane::menu {

/// Builds a complete menu bar from `labels` and the first ten of `recent`
/// and installs it in place of the one in use. Throws AppError with the
/// shell's text, unchanged, when that fails; the old menu then stays.
void refresh_menu(MenuLabels labels, std::vector<RecentEntry> recent, MenuHost& menu_host);

/// Sends the id of a chosen item, as a JSON string, to the page of the
/// window whose menu (or accelerator) chose it, as "menu-command". Only that
/// window: each page acts on what it receives, so one choice must act once.
/// Failures to deliver are dropped.
void forward_menu_event(Events& events, std::string_view window_label, std::string_view id);

}  // namespace kestrane::menu

namespace kestrane::commands {

/// Body of `set_window_appearance`. The title bars of this platform are drawn
/// by the window manager, which follows its own theme: nothing to change.
/// The dispatcher has already refused a caller that is not a window.
void set_window_appearance(command::CallingWindow window, bool dark);

/// Binds the handlers of this group to their commands (refresh_menu, set_window_appearance).
void bind_menu_commands(command::CommandTable& table);

}  // namespace kestrane::commands
