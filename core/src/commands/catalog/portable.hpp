#pragma once

// The portable mode's command. Bound in commands/portable.cpp.

#include "commands/catalog/declare.hpp"
#include "commands/portable.hpp"

namespace kestrane::catalog::inline portable_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(is_portable_mode, entry<plain<commands::PortableModeInfo>>("is_portable_mode", Kind::async)
                                       .doc("Whether the program runs in portable mode, and its data root."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline portable_commands
