#pragma once

// What a group's command declarations are written with. Each group declares
// its commands once, in its own header (commands/catalog/<group>.hpp), inside
// an inline namespace of its own, so that the constants read catalog::<id>
// wherever they are used:
//
//   namespace kestrane::catalog::inline menu_commands {
//   KESTRANE_COMMAND_GROUP_BEGIN;
//
//   KESTRANE_COMMAND(refresh_menu,
//       entry<fallible<void>>("refresh_menu", Kind::async, ...)
//           .doc("Rebuild the native menu ..."));
//
//   KESTRANE_COMMAND_GROUP_END;
//   }  // namespace kestrane::catalog::inline menu_commands
//
// A group's source includes its group's header alone; the whole catalog
// (commands/catalog.hpp) puts the groups in the program's order.

#include <utility>

#include "lib/dispatch/command_declaration.hpp"

namespace kestrane::catalog {

using command::app_handle;
using command::arg;
using command::calling_window;
using command::capability;
using command::entry;
using command::fallible;
using command::Kind;
using command::no_value;
using command::plain;
using command::state;

/// Calls `visit` with the declaration of each line of a group that declares
/// one, in line order.
template <template <int> class Declared, class Visit, int... Line>
constexpr void visit_declared(Visit& visit, std::integer_sequence<int, Line...>) {
  (
      [&] {
        if constexpr (requires { Declared<Line>::declaration; }) visit(Declared<Line>::declaration);
      }(),
      ...);
}

}  // namespace kestrane::catalog

// Opens a group's declarations: its commands are visited in the order of the
// lines they are declared on, counted from here.
#define KESTRANE_COMMAND_GROUP_BEGIN \
  template <int Line>                \
  struct Declared;                   \
  inline constexpr int kFirstLine = __LINE__

// KESTRANE_COMMAND(id, declaration) declares the command `id` once: the
// constant catalog::id, placed in its group's order by the line it is
// declared on.
#define KESTRANE_COMMAND(id, ...)                                                \
  inline constexpr auto id = __VA_ARGS__;                                        \
  static_assert(id.name == #id, "a command's constant is named as the command"); \
  template <>                                                                    \
  struct Declared<__LINE__ - kFirstLine> {                                       \
    static constexpr const auto& declaration = id;                               \
  }

// Closes a group's declarations with for_each_in_group(visit), which calls
// `visit` with each of the group's declarations in order.
#define KESTRANE_COMMAND_GROUP_END                                                                                  \
  template <class Visit>                                                                                            \
  constexpr void for_each_in_group(Visit& visit) {                                                                  \
    ::kestrane::catalog::visit_declared<Declared>(visit, std::make_integer_sequence<int, __LINE__ - kFirstLine>{}); \
  }                                                                                                                 \
  static_assert(true)
