#include "lib/command_bindings.hpp"

#include "commands/bench.hpp"
#include "commands/portable.hpp"
#include "lib/command_catalog.hpp"

namespace kestrane {

void bind_program_commands(command::CommandTable& table) {
  table.bind(catalog::is_portable_mode, &commands::is_portable_mode);
  table.bind(catalog::log_startup_phase, &commands::log_startup_phase);
}

}  // namespace kestrane
