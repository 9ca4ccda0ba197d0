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
  /// Portable mode: the data folder was made by this decision (a copy's
  /// first start), not found there from an earlier run.
  bool data_root_made = false;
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

/// Portable mode: whether this start made the data folder, so no earlier run
/// of this copy left anything to carry on with.
bool data_root_made();

/// In portable mode, points the caches of this process and of the processes
/// it starts as part of itself (the web engine's, which inherit its
/// environment) into "<data root>/cache": the desktop's cache folder that GLib,
/// GTK, GStreamer and fontconfig use (XDG_CACHE_HOME), and Mesa's shader
/// cache (MESA_SHADER_CACHE_DIR, MESA_GLSL_CACHE_DIR for older Mesa), which
/// without them finds the home folder through the user database whatever
/// HOME says. Other programs it starts get the writer's values back
/// (program_environment). Nothing outside portable mode. Call right after
/// init(), before any other thread exists.
void keep_caches_in_data_root();

}  // namespace kestrane::portable
