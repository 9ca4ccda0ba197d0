#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane {

/// What to send for a request's Range header (RFC 9110 section 14), given
/// the size of the file.
struct RangeChoice {
  enum class Kind {
    Whole,          // no usable range: 200 with everything
    Part,           // 206 with `first` .. `first + length - 1`
    Unsatisfiable,  // 416: the range starts past the end
  };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

/// Reads a single "bytes=a-b", "bytes=a-" or "bytes=-n" range. Anything else
/// (another unit, several ranges, a malformed one, an empty file) is ignored
/// and the whole file is sent, as the RFC allows.
RangeChoice choose_range(std::string_view header, std::uint64_t size);

}  // namespace kestrane
