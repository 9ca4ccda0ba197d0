#pragma once

namespace kestrane::plugin_host {

/// The plug-in host's process-wide state: the loaded plug-ins and the document
/// snapshot they may read. Constructed with nothing loaded.
class PluginHostState {
 public:
  PluginHostState() = default;
  PluginHostState(const PluginHostState&) = delete;
  PluginHostState& operator=(const PluginHostState&) = delete;
};

}  // namespace kestrane::plugin_host
