#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrane::portable {

/// Where this process keeps its per-user data, fixed once at start-up.
struct PortableConfig {
  bool enabled = false;
  std::string data_root;  // file-system path, raw bytes
};

/// Diagnostic text: PortableConfig { enabled: true, data_root: "/opt/kestrane/data" }
std::string describe(const PortableConfig& config);

/// What the decision reads from the system; tests substitute their own.
/// Each answers std::nullopt when the value cannot be found.
struct Probe {
  std::function<std::optional<std::string>()> executable_path;
  std::function<std::optional<std::string>()> home_env;
  std::function<std::optional<std::string>()> passwd_home;
};

Probe system_probe();

/// Exactly one of `config` and `fatal_message` is set.
struct Decision {
  std::optional<PortableConfig> config;
  std::string fatal_message;
};

/// Decides portable mode and the data root. In portable mode this creates the
/// data folder and checks that a file can be created in it.
Decision decide(const Probe& probe);

/// Decides with the system probe and stores the result for the rest of the
/// process. Any failure, and a second call, ends the process with status 101.
void init();

/// The stored decision. Before init() this ends the process with status 101.
const PortableConfig& config();
const std::string& data_root();
bool is_portable();

}  // namespace kestrane::portable
