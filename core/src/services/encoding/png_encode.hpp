#pragma once

// Writing an RGBA image as a PNG file in memory: 8-bit colour type 6,
// not interlaced, with the signature, IHDR, IDAT and IEND chunks and no other.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrane::png {

/// Why an image could not be encoded; the message starts with "png header: "
/// or "png data: ".
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// `rgba` holds `height` rows of `width` pixels, 4 bytes each, no padding.
std::string encode_rgba(std::uint32_t width, std::uint32_t height, const std::string& rgba);

}  // namespace kestrane::png
