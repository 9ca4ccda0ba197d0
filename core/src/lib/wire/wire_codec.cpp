/*
 * Collects pointers to a JSON object's members in the object's stored order, for the record
 * readers to scan.
 */
#include "lib/wire/wire_codec.hpp"

namespace kestrane::wire {

Members members_of(const Json& object) {
  Members out;
  const auto& members = *object.get_ptr<const Json::object_t*>();
  out.reserve(members.size());
  for (const auto& member : members) out.push_back(&member);
  return out;
}

}  // namespace kestrane::wire
