// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the assistant and sync commands. Runs under the sanitizers too.

#include "commands/catalog/ai.hpp"
#include "commands/catalog/sync.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_ai_command = [](auto&& visit) {
  catalog::ai_commands::for_each_in_group(visit);
  catalog::sync_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(AiAndSync, for_each_ai_command);

}  // namespace kestrane
