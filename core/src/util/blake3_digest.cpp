/*
 * Hashes bytes in one call, and writes a digest as lower-case hexadecimal.
 */
#include "util/blake3_digest.hpp"

namespace kestrane {

Blake3Digest blake3_digest(std::string_view bytes) {
  Blake3Hasher hasher;
  hasher.update(bytes);
  return hasher.digest();
}

std::string to_hex(const Blake3Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High nibble first: the byte 0xa7 gives "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace kestrane
