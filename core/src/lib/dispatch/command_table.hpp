#pragma once

// The routable commands: one slot per command of the catalog, in catalog
// order, each with the handler bound to it or none. A command without a
// handler is not routable; the dispatcher treats its name as unknown.
//
//   CommandTable table;
//   table.bind(catalog::is_portable_mode, &commands::is_portable_mode);
//
// bind() refuses at compile time a handler whose parameters or result differ
// from the command's declaration (lib/dispatch/command_declaration.hpp).

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_args.hpp"
#include "lib/dispatch/command_call.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/reply.hpp"
#include "lib/dispatch/state_registry.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::command {

/// A failure of the dispatcher itself rather than of a handler: a state object
/// that is not registered, a caller that is not a window. `what()` is the
/// error reply.
class DispatchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One call as its handler's parameters are supplied from it. The body is
/// read as JSON only when the first argument is looked up, so a command
/// without arguments accepts any body.
class Invocation {
 public:
  Invocation(std::string_view command, const CallBody& body, const Caller& caller, AppHandle& app,
             StateRegistry& states)
      : command_(command), body_(body), caller_(caller), app_(app), states_(states) {}

  std::string_view command() const { return command_; }

  /// The argument declared as `name`, read from its camelCase key; throws
  /// wire::ArgumentError.
  template <class T>
  T argument(std::string_view name) const {
    const std::string key = wire::camel_case_key(name);
    return wire::decode_argument<T>(arguments(key), key, command_);
  }

  /// The registered state object of type `S`; throws DispatchFailure.
  template <class S>
  S& state_object(std::string_view name) const {
    S* object = states_.find<S>();
    if (object == nullptr) throw state_not_managed(name);
    return *object;
  }

  AppHandle& app() const { return app_; }

  /// The calling window; throws DispatchFailure for a web view that is not a
  /// window's own.
  CallingWindow window() const;

 private:
  const wire::Json& arguments(const std::string& key) const;
  DispatchFailure state_not_managed(std::string_view name) const;

  std::string_view command_;
  const CallBody& body_;
  const Caller& caller_;
  AppHandle& app_;
  StateRegistry& states_;
  mutable std::optional<wire::Json> parsed_;
};

/// Runs a bound handler for one call and returns its reply (an error only for
/// a value that cannot be written). Throws
/// what the handler throws (AppError, or an unexpected fault) and the
/// dispatcher's own failures (wire::ArgumentError, DispatchFailure).
using Runner = std::function<Reply(const Invocation&)>;

struct Slot {
  std::string_view name;
  Kind kind = Kind::async;
  Runner runner;  // empty: not routable yet
};

template <class T>
T supply(const ArgParam<T>& param, const Invocation& call) {
  return call.argument<T>(param.name);
}
template <class S>
S& supply(const StateParam<S>& param, const Invocation& call) {
  return call.state_object<S>(param.name);
}
inline AppHandle& supply(const AppParam&, const Invocation& call) { return call.app(); }
template <class C>
C& supply(const CapabilityParam<C>&, const Invocation& call) {
  return call.app();
}
inline CallingWindow supply(const WindowParam&, const Invocation& call) { return call.window(); }

template <class P>
using supplied_t = decltype(supply(std::declval<const P&>(), std::declval<const Invocation&>()));

/// Supplies the parameters in declaration order (the first failure ends the
/// call), runs the handler and turns its value into the reply.
template <class F, class Result, class... Params>
Reply run_handler(const Declaration<Result, Params...>& decl, const F& handler, const Invocation& call) {
  return wire::pack_apply(
      [&](const Params&... params) {
        // A braced list is evaluated left to right: declaration order.
        wire::Pack<supplied_t<Params>...> values{supply(params, call)...};
        using Value = typename Result::value_type;
        if constexpr (std::is_void_v<Value>) {
          wire::pack_apply_moved(handler, values);
          return ok_reply();
        } else {
          return value_reply(wire::pack_apply_moved(handler, values));
        }
      },
      decl.params);
}

class CommandTable {
 public:
  /// A table of no commands; declare() adds them.
  CommandTable() = default;

  /// Adds a command, not routable until a handler is bound to it.
  void declare(std::string_view name, Kind kind) { slots_.push_back(Slot{name, kind, nullptr}); }

  /// Binds `handler` to the command `decl` declares, replacing an earlier one.
  template <class F, class Result, class... Params>
  void bind(const Declaration<Result, Params...>& decl, F handler) {
    static_assert(matches_declaration_v<F, Result, Params...>,
                  "the handler's parameters and result must be those the catalog declares for the command");
    slot_for(decl.name, decl.kind).runner = [decl, handler = std::move(handler)](const Invocation& call) {
      return run_handler(decl, handler, call);
    };
  }

  /// The command named exactly `name`, routable or not; null when none is.
  const Slot* find(std::string_view name) const;

  /// The commands in catalog order.
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  Slot& slot_for(std::string_view name, Kind kind);

  std::vector<Slot> slots_;
};

}  // namespace kestrane::command
