/*
 * Answers is_portable_mode from the stored portable configuration, with the data root passed
 * through utf8::lossy so the string sent to the page is valid UTF-8.
 */
#include "commands/portable.hpp"

#include "commands/catalog/portable.hpp"
#include "lib/dispatch/command_table.hpp"
#include "util/utf8.hpp"

namespace kestrane::commands {

PortableModeInfo portable_mode_info(const portable::PortableConfig& config) {
  return PortableModeInfo{config.enabled, utf8::lossy(config.data_root)};
}

PortableModeInfo is_portable_mode() { return portable_mode_info(portable::config()); }

void bind_portable_commands(command::CommandTable& table) { table.bind(catalog::is_portable_mode, &is_portable_mode); }

}  // namespace kestrane::commands
