// Seeded random JSON against the argument readers and the dispatcher (support/argument_fuzz.hpp),
// for the commands on file texts and the file tree. Runs under the sanitizers too.

#include "commands/catalog/file_text.hpp"
#include "commands/catalog/file_tree.hpp"
#include "support/argument_fuzz.hpp"

namespace kestrane {
namespace {

constexpr auto for_each_file_tree_command = [](auto&& visit) {
  catalog::file_text_commands::for_each_in_group(visit);
  catalog::file_tree_commands::for_each_in_group(visit);
};

}  // namespace

KESTRANE_ARGUMENT_FUZZ_PART(FileTextAndTree, for_each_file_tree_command);

}  // namespace kestrane
