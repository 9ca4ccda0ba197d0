#pragma once

#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Binds the handlers of the file group: the text-file commands and the file
/// tree's commands.
void bind_file_commands(command::CommandTable& table);

}  // namespace kestrane::commands
