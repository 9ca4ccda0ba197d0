#pragma once

#include <cstddef>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// One text replacement that a plug-in command asks the editor to make.
struct PluginReplacementResult {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string text;
};

constexpr auto wire_shape(wire::type<PluginReplacementResult>) {
  return wire::record<PluginReplacementResult>(
      "PluginReplacementResult", "kestrane_lib::commands::plugin", wire::field("from", &PluginReplacementResult::from),
      wire::field("to", &PluginReplacementResult::to), wire::field("text", &PluginReplacementResult::text));
}

}  // namespace kestrane::commands
