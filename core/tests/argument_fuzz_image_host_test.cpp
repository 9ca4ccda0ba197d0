// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the image hosting commands. Runs under the sanitizers too.

#include "commands/catalog/image_host.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_image_host_command = [](auto&& visit) {
  catalog::image_host_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(ImageHost, for_each_image_host_command);

}  // namespace kestrane
