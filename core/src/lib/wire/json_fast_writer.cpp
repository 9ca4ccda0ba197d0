#include "lib/wire/json_fast_writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace kestrane::wire {
namespace {

// 0: copied as it is; 1: escaped; 2: the lead byte of a multi-byte sequence
// (copied once its sequence is checked).
constexpr std::array<std::uint8_t, 256> kByteKind = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int b = 0; b < 0x20; ++b) kinds[static_cast<std::size_t>(b)] = 1;
  kinds['"'] = 1;
  kinds['\\'] = 1;
  for (int b = 0x80; b < 0x100; ++b) kinds[static_cast<std::size_t>(b)] = 2;
  return kinds;
}();

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

}  // namespace

bool append_json_string(std::string& out, std::string_view text) {
  // Room for the text, its quotes and a few escapes (a line break every
  // eighty bytes or so), so that a long text is not copied again as the
  // output grows, and for the nul a script call appends.
  out.reserve(out.size() + text.size() + text.size() / 32 + 8);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;
  std::size_t pos = 0;
  while (pos < size) {
    // Plain ASCII eight bytes at a time: no byte at or above 0x80, below 0x20,
    // or equal to '"' or '\\'.
    while (pos + 8 <= size) {
      std::uint64_t word;
      __builtin_memcpy(&word, bytes + pos, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
      const std::uint64_t low = (word - kOnes * 0x20) & ~word;
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t slash = word ^ (kOnes * '\\');
      const std::uint64_t special =
          ((low | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh) | (word & kHigh);
      if (special != 0) break;
      pos += 8;
    }
    if (pos >= size) break;
    const unsigned char byte = bytes[pos];
    switch (kByteKind[byte]) {
      case 0:
        ++pos;
        break;
      case 2: {
        const std::size_t length = utf8::leading_sequence_length(text.substr(pos));
        if (length == 0) return false;
        pos += length;
        break;
      }
      default:
        out.append(text.data() + run, pos - run);
        append_escape(out, byte);
        run = ++pos;
    }
  }
  out.append(text.data() + run, size - run);
  out.push_back('"');
  return true;
}

bool write_compact_fast(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_json_string(out, key)) return false;
        out.push_back(':');
        if (!write_compact_fast(member, out)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_compact_fast(element, out)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::string:
      return append_json_string(out, value.get_ref<const Json::string_t&>());
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::number_integer:
      append_json_integer(out, value.get<Json::number_integer_t>());
      return true;
    case Json::value_t::number_unsigned:
      append_json_integer(out, value.get<Json::number_unsigned_t>());
      return true;
    default:
      // Floating-point numbers, binary values: the library's own form.
      out += value.dump();
      return true;
  }
}

}  // namespace kestrane::wire
