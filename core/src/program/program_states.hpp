#pragma once

#include "lib/dispatch/state_registry.hpp"

namespace kestrane {

/// Registers the state objects of the program, empty, in their fixed order.
void register_states(StateRegistry& registry);

/// Ends the threads that state objects run of their own (the file watch, the
/// look at listed folders) and the child processes that commands wait for, so
/// that none of them meets the process's teardown. The states stay usable.
void stop_state_threads(StateRegistry& registry);

}  // namespace kestrane
