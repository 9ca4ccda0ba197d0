/*
 * Registers, empty, every state object the commands reach, and at exit stops the background work
 * those states own. run calls register_states once, before any command can be dispatched. It calls
 * stop_state_threads on the exit path after the event loop ends: that first stops the file watch
 * and the listed-folder look, then ends the child processes that commands wait on.
 */
#include "program/program_states.hpp"

#include "commands/ai_bridge_state.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/export_state.hpp"
#include "launch/pending_open.hpp"
#include "services/child_process.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/opening/file_routing_state.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/watch/listed_folders.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/files/read_scope.hpp"
#include "services/rope/rope_document_state.hpp"

namespace kestrane {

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
  registry.manage<read_scope::ReadScope>();
  registry.manage<file_watcher::ListedFolders>();
  registry.manage<commands::ExportState>();
}

void stop_state_threads(StateRegistry& registry) {
  // find gives a pointer, so a state missing from the registry is skipped rather than stopped.
  if (auto* watcher = registry.find<file_watcher::FileWatcherState>()) watcher->stop_all();
  if (auto* listed = registry.find<file_watcher::ListedFolders>()) listed->stop();
  // The programs commands wait for (an export's Pandoc, a conversion) are
  // ended rather than waited for: a runaway one would hold the exit, then
  // outlive it.
  child_process::end_runs();
}

}  // namespace kestrane
