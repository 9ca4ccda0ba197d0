#pragma once

#include <string>

#include "lib/dispatch/command_table_fwd.hpp"

#include "lib/wire/wire.hpp"
#include "services/portable/portable.hpp"

namespace kestrane::commands {

/// What the page learns about portable mode (it turns updates off there).
struct PortableModeInfo {
  bool enabled = false;
  std::string data_root;  // valid UTF-8
};

constexpr auto wire_shape(wire::type<PortableModeInfo>) {
  return wire::record<PortableModeInfo>("PortableModeInfo", "kestrane_lib::commands::portable",
                                        wire::field("enabled", &PortableModeInfo::enabled),
                                        wire::field("data_root", &PortableModeInfo::data_root));
}

PortableModeInfo portable_mode_info(const portable::PortableConfig& config);

/// Body of the command `is_portable_mode`: reads the stored decision.
PortableModeInfo is_portable_mode();

/// Binds the handlers of this group to their commands (is_portable_mode).
void bind_portable_commands(command::CommandTable& table);

}  // namespace kestrane::commands
