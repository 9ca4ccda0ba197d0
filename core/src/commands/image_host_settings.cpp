/*
 * Reads and replaces the image-host section of the global settings. The public pair takes an
 * explicit data root, and the bound command bodies pass the process's root from
 * portable::data_root.
 */
#include "commands/image_host_settings.hpp"

#include <utility>

#include "commands/catalog/image_host.hpp"
#include "commands/settings_file.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/portable/portable.hpp"

namespace kestrane::commands {

models::ImageHostSettings image_host_settings(const std::filesystem::path& data_root) {
  return settings::load_global_settings(data_root).image_hosts;
}

void store_image_host_settings(const std::filesystem::path& data_root, models::ImageHostSettings section) {
  // The update callback swaps in only image_hosts, so every other section is written back exactly
  // as it was loaded.
  settings::update_global_settings(data_root,
                                   [&](models::GlobalSettings& global) { global.image_hosts = std::move(section); });
}

namespace {

models::ImageHostSettings get_image_host_settings() { return image_host_settings(portable::data_root()); }

void set_image_host_settings(models::ImageHostSettings section) {
  store_image_host_settings(portable::data_root(), std::move(section));
}

}  // namespace

void bind_image_host_settings_commands(command::CommandTable& table) {
  table.bind(catalog::get_image_host_settings, &get_image_host_settings);
  table.bind(catalog::set_image_host_settings, &set_image_host_settings);
}

}  // namespace kestrane::commands
