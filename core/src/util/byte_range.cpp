/*
 * Reads one Range header against a file size and turns it into a RangeChoice. The unit must be
 * "bytes" in any letter case. A single "a-b", "a-" or "-n" becomes a first byte and a length
 * clamped to the file. Anything unreadable falls back to the whole file.
 */
#include "util/byte_range.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrane {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool unit_is_bytes(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  // Each byte is OR'ed with 0x20 before comparing, so "BYTES" and "Bytes" also match.
  return unit.size() == kBytes.size() &&
         std::equal(unit.begin(), unit.end(), kBytes.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

// Digits only; a number too large for 64 bits saturates, which is as good as
// its true value against any file size.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for saturation before multiplying: once value exceeds (kMax - digit) / 10, value * 10
    // + digit would wrap around.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

RangeChoice part(std::uint64_t first, std::uint64_t last) {
  // Both bounds are inclusive: first 0 and last 499 give a length of 500.
  return RangeChoice{RangeChoice::Kind::Part, first, last - first + 1};
}

}  // namespace

RangeChoice choose_range(std::string_view header, std::uint64_t size) {
  const RangeChoice whole{};
  const auto equals = header.find('=');
  if (size == 0 || equals == std::string_view::npos || !unit_is_bytes(trimmed(header.substr(0, equals)))) return whole;
  const std::string_view spec = trimmed(header.substr(equals + 1));
  const auto dash = spec.find('-');
  if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos) return whole;
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    const auto suffix = number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0) return RangeChoice{RangeChoice::Kind::Unsatisfiable};
    // A suffix longer than the file takes all of it: for size 100, "-500" gives first 0 and length
    // 100, while "-30" gives first 70 and length 30.
    return part(size - std::min(*suffix, size), size - 1);
  }
  const auto first = number(first_text);
  if (!first) return whole;
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    const auto given = number(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(*given, size - 1);
  }
  // This check follows the clamping of last: for size 100, both "100-" and "150-200" are
  // unsatisfiable.
  if (*first >= size) return RangeChoice{RangeChoice::Kind::Unsatisfiable};
  return part(*first, last);
}

}  // namespace kestrane
