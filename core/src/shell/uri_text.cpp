/*
 * Turns an escaped asset path into an absolute file path, or nothing when decoding fails.
 */
#include "shell/uri_text.hpp"

#include "util/percent_decode.hpp"

namespace kestrane::shell {

std::optional<std::string> asset_file_path(std::string_view uri_path) {
  if (uri_path.starts_with("/")) uri_path.remove_prefix(1);
  auto decoded = percent_decode_strict(uri_path);
  if (!decoded) return std::nullopt;
  // One slash is dropped before decoding and restored after, so "/home/a.png" and
  // "/%2Fhome%2Fa.png" both give "/home/a.png".
  if (!decoded->starts_with("/")) decoded->insert(decoded->begin(), '/');
  return decoded;
}

}  // namespace kestrane::shell
