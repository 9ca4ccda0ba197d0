#pragma once

#include <functional>
#include <memory>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_call.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/dispatch/state_registry.hpp"
#include "lib/dispatch/worker_pool.hpp"

namespace kestrane {

/// What the shell hands every call that is not for one of its own services.
/// True: the call is answered (already, or later by its task). False: no
/// routable command has that name; the call is released without a reply and
/// the shell answers "Command {} not found".
using CommandHandler = std::function<bool(CommandCall)>;

/// Matches the name exactly; runs a synchronous command on this thread and
/// replies before returning; moves an asynchronous one into a task on `pool`,
/// which decodes, runs and replies. Every routable call gets exactly one
/// reply. `table`, `app`, `states` and `pool` must outlive every task.
bool dispatch_command(const std::shared_ptr<const command::CommandTable>& table, CommandCall call, AppHandle& app,
                      StateRegistry& states, WorkerPool& pool);

/// The dispatcher over `table` (tests bind handlers of their own).
CommandHandler make_dispatcher(std::shared_ptr<const command::CommandTable> table, AppHandle& app,
                               StateRegistry& states, WorkerPool& pool);

}  // namespace kestrane
