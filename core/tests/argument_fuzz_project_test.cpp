// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the project, export, watcher, search and start-up commands. Runs under the sanitizers too.

#include "commands/catalog/cli_shim.hpp"
#include "commands/catalog/export.hpp"
#include "commands/catalog/file_search.hpp"
#include "commands/catalog/file_watcher.hpp"
#include "commands/catalog/pending_open.hpp"
#include "commands/catalog/portable.hpp"
#include "commands/catalog/project.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_project_command = [](auto&& visit) {
  catalog::export_commands::for_each_in_group(visit);
  catalog::project_commands::for_each_in_group(visit);
  catalog::file_watcher_commands::for_each_in_group(visit);
  catalog::file_search_commands::for_each_in_group(visit);
  catalog::portable_commands::for_each_in_group(visit);
  catalog::pending_open_commands::for_each_in_group(visit);
  catalog::cli_shim_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Project, for_each_project_command);

}  // namespace kestrane
