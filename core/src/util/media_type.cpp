/*
 * Holds two checks. is_media_type() compares the essence of a Content-Type value (the text before
 * any ';', trimmed of spaces and tabs) with an expected type. has_image_content() sniffs a file's
 * first bytes for a picture signature, with helpers that read little-endian header fields for BMP
 * and ICO.
 */
#include "util/media_type.hpp"

#include <cstddef>
#include <cstdint>

namespace kestrane {
namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  // Reads from the last byte down, so bytes 28 00 00 00 give 0x28 = 40; the caller keeps at + size
  // within bytes.
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// "BM", the reserved fields zero, and the size of one of the known headers
// that follow: two letters alone begin too many other files.
bool is_bmp(std::string_view bytes) {
  // 18 bytes reach the end of the header-size field at offsets 14..17; offsets 6..9 hold the
  // reserved fields.
  if (bytes.size() < 18 || !bytes.starts_with("BM") || little_endian(bytes, 6, 4) != 0) return false;
  const std::uint32_t header = little_endian(bytes, 14, 4);
  return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124;
}

// An icon directory: reserved 0, type 1, at least one image.
bool is_ico(std::string_view bytes) {
  return bytes.size() >= 6 && bytes.starts_with(std::string_view("\0\0\1\0", 4)) && little_endian(bytes, 4, 2) > 0;
}

}  // namespace

bool is_media_type(std::string_view content_type, std::string_view expected) {
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && is_blank(essence.front())) essence.remove_prefix(1);
  while (!essence.empty() && is_blank(essence.back())) essence.remove_suffix(1);
  // Only essence is lowered, so expected must be lower case already: "Text/HTML ; charset=utf-8"
  // matches "text/html".
  if (essence.size() != expected.size()) return false;
  for (std::size_t i = 0; i < essence.size(); ++i) {
    if (ascii_lower(essence[i]) != expected[i]) return false;
  }
  return true;
}

bool has_image_content(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("GIF87a") ||
      bytes.starts_with("GIF89a") || is_bmp(bytes) || is_ico(bytes)) {
    return true;
  }
  // A WebP file is "RIFF", four size bytes, then "WEBP" at offset 8.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return true;
  // SVG is text, so within the first 4096 bytes, after an optional UTF-8 byte-order mark and
  // leading whitespace, the text must begin with "<" and contain "<svg".
  std::string_view text = bytes.substr(0, 4096);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return text.starts_with("<") && text.find("<svg") != std::string_view::npos;
}

}  // namespace kestrane
