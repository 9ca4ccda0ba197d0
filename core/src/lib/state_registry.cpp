/*
 * Registers the program's shared state types with a StateRegistry, one manage call per type, and
 * lets the registry report which types it holds.
 */
#include "lib/state_registry.hpp"

#include "commands/ai_bridge_state.hpp"
#include "commands/claude_bridge_state.hpp"
#include "lib/pending_open.hpp"
#include "services/encoding_state.hpp"
#include "services/file_routing_state.hpp"
#include "services/file_watcher_state.hpp"
#include "services/plugin_host_state.hpp"
#include "services/rope_document_state.hpp"

namespace kestrane {

// Lists the type of each stored entry in the order entries_ holds them; an empty registry gives an
// empty vector.
std::vector<std::type_index> StateRegistry::types() const {
  std::vector<std::type_index> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.type);
  return out;
}

// Nine types are registered here, each named once.
void register_states(StateRegistry& registry) {
  registry.manage<file_watcher::FileWatcherState>();
  registry.manage<plugin_host::PluginHostState>();
  registry.manage<rope_document::RopeDocumentState>();
  registry.manage<encoding::EncodingState>();
  registry.manage<PendingOpenFiles>();
  registry.manage<PendingOpenProjects>();
  registry.manage<file_routing::FileRoutingState>();
  registry.manage<commands::AiBridgeState>();
  registry.manage<commands::ClaudeBridgeState>();
}

}  // namespace kestrane
