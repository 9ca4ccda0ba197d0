// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the settings and rope document commands. Runs under the sanitizers too.

#include "commands/catalog/rope_document.hpp"
#include "commands/catalog/settings.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_settings_command = [](auto&& visit) {
  catalog::settings_commands::for_each_in_group(visit);
  catalog::rope_document_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(SettingsAndRopes, for_each_settings_command);

}  // namespace kestrane
