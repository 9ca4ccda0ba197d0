#pragma once

#include "lib/dispatch/state_registry.hpp"

namespace kestrane {

/// Registers the nine state objects of the program, empty, in their fixed order.
void register_states(StateRegistry& registry);

}  // namespace kestrane
