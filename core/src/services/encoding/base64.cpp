/*
 * Base64 with the standard alphabet. The strict decoder throws an invalid-input AppError, naming
 * the offset, for a bad length, a bad symbol, misplaced padding or nonzero trailing bits; the
 * encoders give padded or URL-safe unpadded output. Encoding maps three bytes to four symbols, and
 * decoding feeds six bits at a time through a bit buffer.
 */
#include "services/encoding/base64.hpp"

#include <cstdint>

#include "lib/dispatch/app_error.hpp"

namespace kestrane {
namespace {

// '=' and the URL-safe '-' and '_' all give -1, so the decoder accepts only the standard alphabet.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

[[noreturn]] void fail(const std::string& what) { throw AppError::invalid_input("Invalid base64: " + what); }

}  // namespace

std::string decode_base64_strict(std::string_view text) {
  // Unpadded input is rejected here: "QQ" fails, though "QQ==" decodes.
  if (text.size() % 4 != 0) fail("length " + std::to_string(text.size()) + " is not a multiple of 4");
  std::size_t padding = 0;
  // At most two trailing '=' count as padding; a third, as in "Q===", stays in the data and fails
  // as padding inside it.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_end = text.size() - padding;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const int value = symbol_value(text[i]);
    if (value < 0) {
      if (text[i] == '=') fail("padding inside the data at offset " + std::to_string(i));
      fail("invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + " at offset " + std::to_string(i));
    }
    // The uint32 shift wraps harmlessly, since only the low `bits` bits are ever read.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // After the last data symbol 2 or 4 bits remain; they must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    // E.g. "QR==" leaves the 4 bits 0001 and fails, while "QQ==" decodes to "A".
    fail("last symbol at offset " + std::to_string(data_end - 1) + " has bits set beyond the data");
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Stops before a partial group: with 5 bytes, one full group is encoded and i ends at 3.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One leftover byte gives two symbols and "==", two give three symbols and "=": "A" encodes as
  // "QQ==", "AB" as "QUI=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    const bool two = i + 1 < bytes.size();
    if (two) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += two ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// '-' and '_' replace '+' and '/', and the padding is dropped, so "A" gives "QQ";
// decode_base64_strict rejects this form.
std::string encode_base64url_unpadded(std::string_view bytes) {
  std::string out = encode_base64(bytes);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

}  // namespace kestrane
