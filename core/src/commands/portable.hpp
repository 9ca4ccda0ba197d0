#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "services/portable.hpp"

namespace kestrane::commands {

/// What the page learns about portable mode (it turns updates off there).
struct PortableModeInfo {
  bool enabled = false;
  std::string data_root;  // valid UTF-8
};

PortableModeInfo portable_mode_info(const portable::PortableConfig& config);

/// Body of the command `is_portable_mode`: reads the stored decision.
PortableModeInfo is_portable_mode();

nlohmann::ordered_json to_json(const PortableModeInfo& info);

}  // namespace kestrane::commands
