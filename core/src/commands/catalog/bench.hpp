/*
 * Declares the two sync commands that log the page's start-up phases; neither answers with a
 * value.
 */
#pragma once

// The commands that log the page's start-up phases. Bound in
// commands/bench.cpp.

#include <string>
#include <vector>

#include "commands/bench_types.hpp"

#include "commands/catalog/declare.hpp"

namespace kestrane::catalog::inline bench_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// no_value rather than fallible: the page gets no error result from this command.
KESTRANE_COMMAND(
    log_startup_phase,
    entry<no_value>("log_startup_phase", Kind::sync, arg<std::string>("name"), arg<double>("since_start_ms"))
        .doc("Log a front-end start-up phase with the milliseconds that the front end measured on its own clock."));

// Each phase's fields travel in camel case, as StartupPhaseLine's wire shape renames them.
KESTRANE_COMMAND(
    log_startup_phases,
    entry<no_value>("log_startup_phases", Kind::sync, arg<std::vector<commands::StartupPhaseLine>>("phases"))
        .doc("Log front-end start-up phases in their order, each as `log_startup_phase` logs one: the page sends\n"
             "the phases of its start together in one call."));

// Closes the group so the catalog can visit both commands in line order.
KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline bench_commands
