// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the publishing commands. Runs under the sanitizers too.

#include "commands/catalog/publish.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_publish_command = [](auto&& visit) { catalog::publish_commands::for_each_in_group(visit); };

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Publish, for_each_publish_command);

}  // namespace kestrane
