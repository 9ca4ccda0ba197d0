// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the file routing, file action, recent list and menu commands. Runs under the sanitizers too.

#include "commands/catalog/bench.hpp"
#include "commands/catalog/file_actions.hpp"
#include "commands/catalog/file_routing.hpp"
#include "commands/catalog/menu.hpp"
#include "commands/catalog/recent.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_routing_command = [](auto&& visit) {
  catalog::file_routing_commands::for_each_in_group(visit);
  catalog::file_actions_commands::for_each_in_group(visit);
  catalog::recent_commands::for_each_in_group(visit);
  catalog::menu_commands::for_each_in_group(visit);
  catalog::bench_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Routing, for_each_routing_command);

}  // namespace kestrane
