// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the template commands. Runs under the sanitizers too.

#include "commands/catalog/templates.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_templates_command = [](auto&& visit) { catalog::templates_commands::for_each_in_group(visit); };

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Templates, for_each_templates_command);

}  // namespace kestrane
