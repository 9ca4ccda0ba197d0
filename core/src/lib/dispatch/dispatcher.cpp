/*
 * Routes a command call by name to its slot in the command table and makes sure every routable
 * call gets one reply. A synchronous slot runs and answers on the calling thread; any other slot
 * runs and answers inside a task on the worker pool. execute builds the Invocation and turns every
 * exception into an error reply, and only faults that are not expected errors are logged to
 * standard error. answer passes the reply to the call's callback when the call has one.
 */
#include "lib/dispatch/dispatcher.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/reply.hpp"

namespace kestrane {
namespace {

// A handler that throws something other than an AppError has a fault. The
// fault ends this call only; the page still gets an answer, so its promise
// settles instead of waiting forever.
Reply fault_reply(std::string_view command, std::string_view what) {
  std::string line =
      "kestrane: command `" + std::string(command) + "` failed unexpectedly: " + std::string(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return error_reply("Internal error: " + std::string(what));
}

// AppError, ArgumentError and DispatchFailure are expected failures whose message goes to the page
// unchanged. They are caught before std::exception so that, if they derive from it, they still get
// their own reply. Anything else is a handler fault: it is logged and answered as an internal
// error.
Reply execute(const command::Slot& slot, const CommandCall& call, AppHandle& app, StateRegistry& states) {
  const command::Invocation invocation(slot.name, call.body, call.caller, app, states);
  try {
    return slot.runner(invocation);
  } catch (const AppError& error) {
    return error_reply(error.message());
  } catch (const wire::ArgumentError& error) {
    return error_reply(error.what());
  } catch (const command::DispatchFailure& error) {
    return error_reply(error.what());
  } catch (const std::exception& error) {
    return fault_reply(slot.name, error.what());
  } catch (...) {
    return fault_reply(slot.name, "an exception that is not a std::exception");
  }
}

// A call without a reply callback is still run; its reply is dropped.
void answer(const CommandCall& call, Reply reply) {
  if (call.reply) call.reply(std::move(reply));
}

}  // namespace

bool dispatch_command(const std::shared_ptr<const command::CommandTable>& table, CommandCall call, AppHandle& app,
                      StateRegistry& states, WorkerPool& pool) {
  const command::Slot* slot = table->find(call.name);
  // A missing slot, or a slot whose runner is empty, is not routable. Nothing runs, and false lets
  // the shell answer.
  if (slot == nullptr || !slot->runner) return false;
  if (slot->kind == command::Kind::sync) {
    answer(call, execute(*slot, call, app, states));
    return true;
  }
  // The task holds a copy of the table's shared_ptr, which keeps the table, and with it *slot,
  // alive until the task ends. The call is moved into the task and is only used there from now on.
  // app and states are captured by reference, which is why they must outlive every task.
  pool.submit(
      [table, slot, call = std::move(call), &app, &states] { answer(call, execute(*slot, call, app, states)); });
  return true;
}

CommandHandler make_dispatcher(std::shared_ptr<const command::CommandTable> table, AppHandle& app,
                               StateRegistry& states, WorkerPool& pool) {
  // The handler shares ownership of the table and holds app, states and pool only by reference.
  return [table = std::move(table), &app, &states, &pool](CommandCall call) {
    return dispatch_command(table, std::move(call), app, states, pool);
  };
}

}  // namespace kestrane
