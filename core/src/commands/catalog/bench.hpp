#pragma once

// The command that logs the page's start-up phases. Bound in
// commands/bench.cpp.

#include <string>

#include "commands/catalog/declare.hpp"

namespace kestrane::catalog::inline bench_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(log_startup_phase,
    entry<no_value>("log_startup_phase", Kind::sync, arg<std::string>("name"), arg<double>("since_start_ms"))
        .doc("Log a front-end start-up phase with the milliseconds that the front end measured on its own clock."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline bench_commands
