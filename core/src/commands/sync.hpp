#pragma once

// The WebDAV sync commands over the process's data root.

#include "lib/dispatch/command_table.hpp"

namespace kestrane::commands {

void bind_sync_commands(command::CommandTable& table);

}  // namespace kestrane::commands
