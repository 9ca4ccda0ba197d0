/*
 * Declares the two async commands that report and install the command-line launcher link, both
 * answering its status.
 */
#pragma once

// The command-line launcher's commands. Bound in commands/cli_shim.cpp.

#include "commands/catalog/declare.hpp"
#include "commands/cli_shim_types.hpp"

namespace kestrane::catalog::inline cli_shim_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// No arguments and no dispatcher-supplied values; the answer is the link's current status.
KESTRANE_COMMAND(cli_shim_status, entry<fallible<commands::CliShimStatus>>("cli_shim_status", Kind::async)
                                      .doc("The state of the command-line launcher link."));

// Answers the same status type as cli_shim_status, describing the link after installing.
KESTRANE_COMMAND(install_cli_shim, entry<fallible<commands::CliShimStatus>>("install_cli_shim", Kind::async)
                                       .doc("Install the command-line launcher link."));

// Closes the group for the catalog's visit.
KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline cli_shim_commands
