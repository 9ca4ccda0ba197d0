#pragma once

#include "lib/command_table.hpp"

namespace kestrane {

/// Binds the handler of every command written so far to its catalog entry.
/// Each module that implements commands adds its own lines here.
void bind_program_commands(command::CommandTable& table);

}  // namespace kestrane
