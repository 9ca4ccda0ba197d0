/*
 * Pairs each catalog entry with its handler function in the table, one line per command. A command
 * without a line here keeps the null handler that the table's constructor gave it.
 */
#include "lib/command_bindings.hpp"

#include "commands/bench.hpp"
#include "commands/portable.hpp"
#include "lib/command_catalog.hpp"
#include "lib/pending_open_commands.hpp"
#include "commands/menu.hpp"

namespace kestrane {

void bind_program_commands(command::CommandTable& table) {
  table.bind(catalog::is_portable_mode, &commands::is_portable_mode);
  table.bind(catalog::log_startup_phase, &commands::log_startup_phase);
  table.bind(catalog::refresh_menu, &menu::refresh_menu);
  table.bind(catalog::set_window_appearance, &commands::set_window_appearance);
  table.bind(catalog::get_pending_open_files, &get_pending_open_files);
  table.bind(catalog::get_pending_open_projects, &get_pending_open_projects);
}

}  // namespace kestrane
