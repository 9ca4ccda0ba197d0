/*
 * Builds the program's command table in two steps. declared_command_table declares every catalog
 * command by name and kind. bind_program_commands then attaches handlers group by group, plus the
 * two pending-open queries from start-up. program_command_table runs both on one heap table and
 * hands it out as a pointer to const, so holders can dispatch through it but not bind.
 */
#include "program/command_bindings.hpp"

#include "commands/ai.hpp"
#include "commands/bench.hpp"
#include "commands/catalog/pending_open.hpp"
#include "commands/catalog_table.hpp"
#include "commands/claude.hpp"
#include "commands/cli_shim.hpp"
#include "commands/draft.hpp"
#include "commands/export.hpp"
#include "commands/file.hpp"
#include "commands/file_routing.hpp"
#include "commands/file_search.hpp"
#include "commands/file_watcher.hpp"
#include "commands/image_host.hpp"
#include "commands/image_host_settings.hpp"
#include "commands/menu.hpp"
#include "commands/plugins.hpp"
#include "commands/portable.hpp"
#include "commands/project.hpp"
#include "commands/publish.hpp"
#include "commands/recent.hpp"
#include "commands/rope_document.hpp"
#include "commands/settings.hpp"
#include "commands/snapshot.hpp"
#include "commands/stats.hpp"
#include "commands/template.hpp"
#include "commands/template_files.hpp"
#include "commands/sync.hpp"
#include "launch/pending_open_commands.hpp"
#include "lib/dispatch/command_table.hpp"

namespace kestrane {

command::CommandTable declared_command_table() {
  command::CommandTable table;
  // Declarations follow the order of catalog_commands, each with the kind the catalog gives it.
  for (const command::CommandInfo& info : command::catalog_commands()) table.declare(info.name, info.kind);
  return table;
}

void bind_program_commands(command::CommandTable& table) {
  commands::bind_portable_commands(table);
  commands::bind_bench_commands(table);
  commands::bind_menu_commands(table);
  commands::bind_file_commands(table);
  commands::bind_settings_commands(table);
  commands::bind_project_commands(table);
  commands::bind_recent_commands(table);
  commands::bind_rope_document_commands(table);
  commands::bind_draft_commands(table);
  commands::bind_file_search_commands(table);
  commands::bind_snapshot_commands(table);
  commands::bind_stats_commands(table);
  // The pending opens belong to start-up rather than to a command group.
  table.bind(catalog::get_pending_open_files, &get_pending_open_files);
  table.bind(catalog::get_pending_open_projects, &get_pending_open_projects);
  commands::bind_file_watcher_commands(table);
  commands::bind_file_routing_commands(table);
  commands::bind_cli_shim_commands(table);
  commands::bind_template_commands(table);
  commands::bind_template_file_commands(table);
  commands::bind_export_commands(table);
  commands::bind_publish_commands(table);
  commands::bind_image_host_commands(table);
  commands::bind_image_host_settings_commands(table);
  commands::bind_image_upload_commands(table);
  commands::bind_plugin_commands(table);
  commands::bind_sync_commands(table);
  commands::bind_ai_commands(table);
  // Each group binder receives the same table, so all handlers end up in the one table the catalog
  // declared.
  commands::bind_claude_commands(table);
}

std::shared_ptr<const command::CommandTable> program_command_table() {
  // The table is copied from the declared one onto the heap, then bound in place before it is
  // shared.
  auto table = std::make_shared<command::CommandTable>(declared_command_table());
  bind_program_commands(*table);
  return table;
}

}  // namespace kestrane
