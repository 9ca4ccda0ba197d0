#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <blake3.h>

namespace kestrane {

/// A 32-byte BLAKE3 hash.
using Blake3Digest = std::array<std::uint8_t, BLAKE3_OUT_LEN>;

/// Hashes bytes fed in pieces; the result equals hashing them in one go.
class Blake3Hasher {
 public:
  Blake3Hasher() { blake3_hasher_init(&state_); }

  void update(std::string_view bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }

  Blake3Digest digest() const {
    Blake3Digest out{};
    blake3_hasher_finalize(&state_, out.data(), out.size());
    return out;
  }

 private:
  blake3_hasher state_;
};

/// The BLAKE3 hash of `bytes`.
Blake3Digest blake3_digest(std::string_view bytes);

/// A digest in lower-case hexadecimal, 64 digits.
std::string to_hex(const Blake3Digest& digest);

}  // namespace kestrane
