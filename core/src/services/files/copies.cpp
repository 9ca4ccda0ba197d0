#include "services/files/copies.hpp"

#include <regex>
#include <string>

namespace kestrane::copies {

bool is_copy_name(std::string_view name) {
  // Both stamps stand at the end of the stem: before the last dot, or at the
  // end of a name without one.
  static const std::regex outside(R"(^.+ \(outside \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\)(\.[^.]*)?$)");
  static const std::regex conflict(R"(^.+\.conflict-\d{8}T\d{6}(-\d+)?(\.[^.]*)?$)");
  const std::string text(name);
  return std::regex_match(text, outside) || std::regex_match(text, conflict);
}

}  // namespace kestrane::copies
