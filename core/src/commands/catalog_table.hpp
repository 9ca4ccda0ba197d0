#pragma once

#include <span>

#include "lib/dispatch/command_info.hpp"

namespace kestrane::command {

/// Every command of the catalog (commands/catalog.hpp), in its order, as
/// constant data.
std::span<const CommandInfo> catalog_commands();

}  // namespace kestrane::command
