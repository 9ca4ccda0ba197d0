#include "util/media_type.hpp"

namespace kestrane {
namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_media_type(std::string_view content_type, std::string_view expected) {
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && is_blank(essence.front())) essence.remove_prefix(1);
  while (!essence.empty() && is_blank(essence.back())) essence.remove_suffix(1);
  if (essence.size() != expected.size()) return false;
  for (std::size_t i = 0; i < essence.size(); ++i) {
    if (ascii_lower(essence[i]) != expected[i]) return false;
  }
  return true;
}

}  // namespace kestrane
