#pragma once

// The declaration of one command: its wire name, its kind, its parameters in
// declaration order (what the page sends and what the dispatcher supplies)
// and its result. The catalog declares all of them, each group in its own
// header (commands/catalog/<group>.hpp, joined by commands/catalog.hpp); the
// dispatcher, the command schema and the page's bindings are derived from
// those declarations, and a handler is bound to one
// (lib/dispatch/command_table.hpp) only when its signature matches it exactly.
//
//   KESTRANE_COMMAND(rename_item,
//       entry<fallible<std::string>>("rename_item", Kind::async,
//           arg<std::string>("old_path"), arg<std::string>("new_name"),
//           arg<std::optional<bool>>("allow_collision_bump"),
//           state<encoding::EncodingState>("encoding_state"))
//           .doc("Rename a file or folder in place. …"));
//
// binds a handler `std::string f(std::string, std::string, std::optional<bool>,
// encoding::EncodingState&)` (arguments may also be taken by const reference).

#include <string>
#include <string_view>
#include <type_traits>

#include "lib/dispatch/capabilities.hpp"
#include "lib/wire/pack.hpp"

namespace kestrane::command {

enum class Kind { sync, async };

/// The window whose web view made the call, for the one command that takes it.
struct CallingWindow {
  std::string label;
};

/// An argument that the page sends under the camelCase form of `name`.
template <class T>
struct ArgParam {
  using value_type = T;
  std::string_view name;
};

/// A process-wide state object, looked up by its type.
template <class S>
struct StateParam {
  using value_type = S;
  std::string_view name;
};

/// The running application, whole. Declarations of commands whose handlers
/// are not written yet use it; a handler declares the capability it needs
/// instead (capability<C>()).
struct AppParam {
  std::string_view name;
};

/// One capability of the running application (lib/dispatch/capabilities.hpp).
template <class C>
struct CapabilityParam {
  using value_type = C;
  std::string_view name;
};

/// The calling window.
struct WindowParam {
  std::string_view name;
};

template <class T>
constexpr ArgParam<T> arg(std::string_view name) {
  return {name};
}

template <class S>
constexpr StateParam<S> state(std::string_view name = "state") {
  return {name};
}

constexpr AppParam app_handle(std::string_view name = "app") { return {name}; }

template <class C>
requires std::is_base_of_v<C, AppHandle>
constexpr CapabilityParam<C> capability(std::string_view name = "app") { return {name}; }

constexpr WindowParam calling_window() { return {"window"}; }

/// A result that is the handler's value or, when it throws an AppError, an
/// error; the page's bindings wrap it as {status, data | error}. `void`
/// succeeds with null.
template <class T>
struct fallible {
  using value_type = T;
};

/// A value the handler always produces; the bindings pass it on unwrapped.
template <class T>
struct plain {
  using value_type = T;
};

/// No value at all: the reply is null and the bindings unwrapped.
struct no_value {
  using value_type = void;
};

template <class Result, class... Params>
struct Declaration {
  using result_type = Result;
  std::string_view name;
  Kind kind;
  wire::Pack<Params...> params;
  std::string_view doc_text{};

  constexpr Declaration doc(std::string_view text) const {
    Declaration copy = *this;
    copy.doc_text = text;
    return copy;
  }
};

template <class Result, class... Params>
constexpr Declaration<Result, Params...> entry(std::string_view name, Kind kind, Params... params) {
  return {name, kind, wire::Pack<Params...>(params...)};
}

template <class P>
inline constexpr bool is_argument_v = false;
template <class T>
inline constexpr bool is_argument_v<ArgParam<T>> = true;

template <class R>
inline constexpr bool is_fallible_v = false;
template <class T>
inline constexpr bool is_fallible_v<fallible<T>> = true;

// ---------------------------------------------------------------------------
// Handler signatures, checked when a handler is bound.

template <class F>
struct callable_traits : callable_traits<decltype(&F::operator())> {};

/// A list of types, compared as a whole.
template <class... T>
struct type_list {};

template <class R, class... A>
struct callable_traits<R (*)(A...)> {
  using result_type = R;
  using args_type = type_list<A...>;
};
template <class R, class... A>
struct callable_traits<R (*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const noexcept> : callable_traits<R (*)(A...)> {};

/// Whether a handler parameter of type `H` takes the declared parameter `P`:
/// an argument by value or const reference, a state object and the
/// application by reference, the window by value or const reference.
template <class P, class H>
inline constexpr bool takes_param_v = false;
template <class T, class H>
inline constexpr bool takes_param_v<ArgParam<T>, H> = std::is_same_v<std::remove_cvref_t<H>, T> &&
                                                      (!std::is_lvalue_reference_v<H> ||
                                                       std::is_const_v<std::remove_reference_t<H>>);
template <class S, class H>
inline constexpr bool takes_param_v<StateParam<S>, H> = std::is_same_v<H, S&>;
template <class H>
inline constexpr bool takes_param_v<AppParam, H> = std::is_same_v<H, AppHandle&>;
template <class C, class H>
inline constexpr bool takes_param_v<CapabilityParam<C>, H> = std::is_same_v<H, C&>;
template <class H>
inline constexpr bool takes_param_v<WindowParam, H> = std::is_same_v<std::remove_cvref_t<H>, CallingWindow> &&
                                                      (!std::is_lvalue_reference_v<H> ||
                                                       std::is_const_v<std::remove_reference_t<H>>);

template <class ParamsTuple, class ArgsTuple>
struct takes_params : std::false_type {};
template <class... P, class... H>
requires(sizeof...(P) == sizeof...(H)) struct takes_params<type_list<P...>, type_list<H...>>
    : std::bool_constant<(takes_param_v<P, H> && ...)> {
};

/// Whether `F` can be bound to a command declared as `Declaration<Result, Params...>`.
template <class F, class Result, class... Params>
inline constexpr bool matches_declaration_v =
    takes_params<type_list<Params...>, typename callable_traits<F>::args_type>::value&&
        std::is_same_v<typename callable_traits<F>::result_type, typename Result::value_type>;

}  // namespace kestrane::command
