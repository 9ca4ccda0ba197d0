// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the plug-in and assistant CLI commands. Runs under the sanitizers too.

#include "commands/catalog/claude.hpp"
#include "commands/catalog/plugins.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_plugins_command = [](auto&& visit) {
  catalog::plugins_commands::for_each_in_group(visit);
  catalog::claude_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Plugins, for_each_plugins_command);

}  // namespace kestrane
