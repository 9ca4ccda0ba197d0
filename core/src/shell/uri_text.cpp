#include "shell/uri_text.hpp"

namespace kestrane::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::string> asset_file_path(std::string_view uri_path) {
  if (uri_path.starts_with("/")) uri_path.remove_prefix(1);
  auto decoded = percent_decode(uri_path);
  if (!decoded) return std::nullopt;
  if (!decoded->starts_with("/")) decoded->insert(decoded->begin(), '/');
  return decoded;
}

}  // namespace kestrane::shell
