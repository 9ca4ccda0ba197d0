#pragma once

#include <memory>

#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane {

/// Every command of the catalog, in its order, none bound.
command::CommandTable declared_command_table();

/// Binds the handlers of every command group written so far.
void bind_program_commands(command::CommandTable& table);

/// The program's command table: the catalog with every handler written so far.
std::shared_ptr<const command::CommandTable> program_command_table();

}  // namespace kestrane
