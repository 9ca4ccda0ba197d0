#pragma once

// Every command of the program, in its fixed order: wire name, kind,
// parameters in declaration order (arguments with their C++ types, and the
// values the dispatcher supplies), result and documentation. This one table
// is the source of the dispatcher's routing (lib/dispatch/command_table.hpp),
// of the command entries of the schema (program/command_schema.hpp) and,
// through the exported schema, of the page's bindings
// (app/src/lib/ipc/bindings.ts).
//
// Each group declares its commands once, in its own header
// (commands/catalog/<group>.hpp), which its source includes alone; this file
// joins the groups, in the order below, for the table of every command
// (commands/catalog_table.hpp) and the tests. A command is declared before
// its handler exists; it becomes routable once its group binds a handler to
// it (commands/<group>.cpp).

#include <cstddef>

#include "commands/catalog/ai.hpp"
#include "commands/catalog/bench.hpp"
#include "commands/catalog/claude.hpp"
#include "commands/catalog/cli_shim.hpp"
#include "commands/catalog/draft.hpp"
#include "commands/catalog/export.hpp"
#include "commands/catalog/file_actions.hpp"
#include "commands/catalog/file_routing.hpp"
#include "commands/catalog/file_search.hpp"
#include "commands/catalog/file_text.hpp"
#include "commands/catalog/file_tree.hpp"
#include "commands/catalog/file_watcher.hpp"
#include "commands/catalog/image_host.hpp"
#include "commands/catalog/menu.hpp"
#include "commands/catalog/pending_open.hpp"
#include "commands/catalog/plugins.hpp"
#include "commands/catalog/portable.hpp"
#include "commands/catalog/project.hpp"
#include "commands/catalog/publish.hpp"
#include "commands/catalog/recent.hpp"
#include "commands/catalog/rope_document.hpp"
#include "commands/catalog/settings.hpp"
#include "commands/catalog/snapshots.hpp"
#include "commands/catalog/sync.hpp"
#include "commands/catalog/templates.hpp"
#include "commands/catalog/writing_stats.hpp"

namespace kestrane::catalog {

/// Calls `visit` with each command's declaration, in catalog order: the
/// groups in this order, each group's commands in the order of its header.
template <class Visit>
constexpr void for_each_declared(Visit&& visit) {
  file_text_commands::for_each_in_group(visit);
  file_tree_commands::for_each_in_group(visit);
  export_commands::for_each_in_group(visit);
  project_commands::for_each_in_group(visit);
  settings_commands::for_each_in_group(visit);
  file_watcher_commands::for_each_in_group(visit);
  recent_commands::for_each_in_group(visit);
  plugins_commands::for_each_in_group(visit);
  portable_commands::for_each_in_group(visit);
  rope_document_commands::for_each_in_group(visit);
  draft_commands::for_each_in_group(visit);
  file_search_commands::for_each_in_group(visit);
  snapshots_commands::for_each_in_group(visit);
  writing_stats_commands::for_each_in_group(visit);
  templates_commands::for_each_in_group(visit);
  pending_open_commands::for_each_in_group(visit);
  file_routing_commands::for_each_in_group(visit);
  cli_shim_commands::for_each_in_group(visit);
  image_host_commands::for_each_in_group(visit);
  publish_commands::for_each_in_group(visit);
  file_actions_commands::for_each_in_group(visit);
  bench_commands::for_each_in_group(visit);
  ai_commands::for_each_in_group(visit);
  claude_commands::for_each_in_group(visit);
  menu_commands::for_each_in_group(visit);
  sync_commands::for_each_in_group(visit);
}

/// The number of commands of the program.
inline constexpr std::size_t command_count = [] {
  std::size_t count = 0;
  for_each_declared([&](const auto&) { ++count; });
  return count;
}();

}  // namespace kestrane::catalog

namespace kestrane::command {

/// Calls `visit` with each command's declaration, in catalog order.
template <class Visit>
constexpr void for_each_command(Visit&& visit) {
  catalog::for_each_declared(visit);
}

}  // namespace kestrane::command
