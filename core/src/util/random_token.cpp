/*
 * Fills sixteen bytes from getrandom, resuming after short reads and interrupted calls, then
 * writes each byte as two lowercase hex digits, giving a 32-character token.
 */
#include "util/random_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace kestrane {

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // Only an interrupted call is retried; any other error throws, so a partly filled token is
      // never returned.
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for a token");
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High nibble first: byte 0xA7 gives "a" then "7".
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0f];
  }
  return token;
}

}  // namespace kestrane
