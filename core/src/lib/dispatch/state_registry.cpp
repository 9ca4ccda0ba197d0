/*
 * Lists the registered state types by walking entries_, which keeps registration order.
 */
#include "lib/dispatch/state_registry.hpp"

namespace kestrane {

std::vector<std::type_index> StateRegistry::types() const {
  std::vector<std::type_index> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.type);
  return out;
}

}  // namespace kestrane
