#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or the length of the
// maximal prefix of one (at least 1) negated when the sequence is ill-formed.
long sequence_length(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return 1;

  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }

  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t i = pos + 1 + k;
    if (i >= s.size()) return -static_cast<long>(taken);
    const std::uint8_t b = byte(i);
    const std::uint8_t min = k == 0 ? lo : 0x80;
    const std::uint8_t max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return -static_cast<long>(taken);
    ++taken;
  }
  return static_cast<long>(taken);
}

}  // namespace

bool is_valid(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::size_t valid_prefix(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const auto tail = [&](std::size_t i) { return (s[i] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time, up to the word holding the next byte that is not.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      const std::uint64_t high = word & 0x8080808080808080ULL;
      if (high != 0) {
        i += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
        break;
      }
      i += 8;
    }
    // Multi-byte characters one after the other (prose in Chinese is all of them).
    while (i < n) {
      const unsigned char lead = s[i];
      if (lead < 0x80) {
        ++i;
        break;
      }
      if (lead < 0xE0) {
        if (lead < 0xC2 || i + 1 >= n || !tail(i + 1)) return i;
        i += 2;
      } else if (lead < 0xF0) {
        if (i + 2 >= n || !tail(i + 1) || !tail(i + 2)) return i;
        if ((lead == 0xE0 && s[i + 1] < 0xA0) || (lead == 0xED && s[i + 1] > 0x9F)) return i;
        i += 3;
      } else {
        if (lead > 0xF4 || i + 3 >= n || !tail(i + 1) || !tail(i + 2) || !tail(i + 3)) return i;
        if ((lead == 0xF0 && s[i + 1] < 0x90) || (lead == 0xF4 && s[i + 1] > 0x8F)) return i;
        i += 4;
      }
    }
  }
  return n;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const long n = sequence_length(bytes, pos);
    if (n > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(n)));
      pos += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      pos += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::size_t leading_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const long n = sequence_length(bytes, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string trim_white_space(std::string_view text) {
  // ASCII white space plus NEL, NBSP and the Unicode space separators.
  static constexpr std::string_view kWide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                               "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  auto strip = [&](bool front) {
    for (;;) {
      if (text.empty()) return;
      const char c = front ? text.front() : text.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        front ? text.remove_prefix(1) : text.remove_suffix(1);
        continue;
      }
      bool removed = false;
      for (const std::string_view wide : kWide) {
        if (front ? text.starts_with(wide) : text.ends_with(wide)) {
          front ? text.remove_prefix(wide.size()) : text.remove_suffix(wide.size());
          removed = true;
        }
      }
      // U+2000..U+200A
      for (unsigned char last = 0x80; last <= 0x8A && !removed; ++last) {
        const char wide[] = {'\xE2', '\x80', static_cast<char>(last)};
        const std::string_view w(wide, 3);
        if (front ? text.starts_with(w) : text.ends_with(w)) {
          front ? text.remove_prefix(3) : text.remove_suffix(3);
          removed = true;
        }
      }
      if (!removed) return;
    }
  };
  strip(true);
  strip(false);
  return std::string(text);
}

}  // namespace kestrane::utf8
