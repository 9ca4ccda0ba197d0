#include "commands/portable.hpp"

#include "util/utf8.hpp"

namespace kestrane::commands {

PortableModeInfo portable_mode_info(const portable::PortableConfig& config) {
  return PortableModeInfo{config.enabled, utf8::lossy(config.data_root)};
}

PortableModeInfo is_portable_mode() { return portable_mode_info(portable::config()); }

nlohmann::ordered_json to_json(const PortableModeInfo& info) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["enabled"] = info.enabled;
  json["data_root"] = info.data_root;
  return json;
}

}  // namespace kestrane::commands
