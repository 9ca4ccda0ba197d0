// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the draft, snapshot and writing statistics commands. Runs under the sanitizers too.

#include "commands/catalog/draft.hpp"
#include "commands/catalog/snapshots.hpp"
#include "commands/catalog/writing_stats.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_drafts_command = [](auto&& visit) {
  catalog::draft_commands::for_each_in_group(visit);
  catalog::snapshots_commands::for_each_in_group(visit);
  catalog::writing_stats_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(Drafts, for_each_drafts_command);

}  // namespace kestrane
