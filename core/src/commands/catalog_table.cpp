/*
 * Builds at compile time a flat table of every catalog command and its parameters. Two passes
 * count the commands and the parameters. A third copies all parameters into one array, and a
 * fourth gives each command a slice of that array. A static_assert then rejects duplicate command
 * names, and catalog_commands exposes the finished table.
 */
#include "commands/catalog_table.hpp"

#include <array>
#include <cstddef>

#include "commands/catalog.hpp"
#include "lib/wire/pack.hpp"

namespace kestrane::command {
namespace {

constexpr std::size_t command_total = [] {
  std::size_t n = 0;
  for_each_command([&](const auto&) { ++n; });
  return n;
}();

constexpr std::size_t parameter_total = [] {
  std::size_t n = 0;
  for_each_command([&](const auto& decl) { n += parameter_count(decl); });
  return n;
}();

// The comma fold writes each command's parameters in their declared order, so each command's
// parameters sit next to each other in the array.
constexpr std::array<ParameterInfo, parameter_total> parameter_table = [] {
  std::array<ParameterInfo, parameter_total> out{};
  std::size_t next = 0;
  for_each_command([&](const auto& decl) {
    wire::pack_apply([&](const auto&... params) { ((out[next++] = parameter_info(params)), ...); }, decl.params);
  });
  return out;
}();

// The slices line up only because for_each_command visits the commands in the same order as when
// parameter_table was filled. Example: for commands with 2, 0 and 3 parameters, the slices start
// at 0, 2 and 2.
constexpr std::array<CommandInfo, command_total> command_table = [] {
  std::array<CommandInfo, command_total> out{};
  std::size_t next = 0;
  std::size_t first_parameter = 0;
  for_each_command([&](const auto& decl) {
    const std::size_t count = parameter_count(decl);
    out[next++] = command_info(decl, std::span(parameter_table).subspan(first_parameter, count));
    first_parameter += count;
  });
  return out;
}();

// The groups declare their commands apart, so a name declared twice would not
// clash where it is declared.
static_assert(
    [] {
      // Compares every pair of names. The work grows with the square of the command count, but the
      // compiler does it once.
      for (std::size_t i = 0; i < command_total; ++i) {
        for (std::size_t j = i + 1; j < command_total; ++j) {
          if (command_table[i].name == command_table[j].name) return false;
        }
      }
      return true;
    }(),
    "two commands of the catalog share a name");

}  // namespace

std::span<const CommandInfo> catalog_commands() { return command_table; }

}  // namespace kestrane::command
