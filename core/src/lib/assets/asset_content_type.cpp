/*
 * Picks the content type of a bundled file. The lower-cased extension of the last path segment is
 * looked up in kByExtension. Only when it is missing or unknown does sniff inspect the bytes:
 * binary signatures first, then markup after a byte-order mark and leading whitespace, then plain
 * text. When nothing matches, the type is "application/octet-stream".
 */
#include "lib/assets/asset_content_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "util/utf8.hpp"

namespace kestrane::assets {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
}};

std::string lower_extension(std::string_view path) {
  const auto name_start = path.find_last_of('/');
  const auto name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
  const auto dot = name.find_last_of('.');
  // A dot at the start of the name, as in "/.env", marks no extension, so such files are sniffed.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view sniff(std::string_view content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {"%PDF-", "application/pdf"},
      {std::string_view("\0asm", 4), "application/wasm"},
  }};
  for (const auto& [magic, type] : kMagic) {
    if (content.starts_with(magic)) return type;
  }
  // The WEBP tag is compared at offset 8, so content shorter than twelve bytes cannot match.
  if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP") return "image/webp";

  auto text = content;
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  // Markup tags compare without case, so "<!DOCTYPE HTML>" counts. "<?xml" must be lower case, and
  // an XML document counts as SVG when "<svg" appears anywhere in it.
  if (starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html")) return "text/html";
  if (starts_with_ignoring_case(text, "<svg")) return "image/svg+xml";
  if (text.starts_with("<?xml"))
    return text.find("<svg") != std::string_view::npos ? "image/svg+xml" : "application/xml";
  // The text test looks at the whole content, byte-order mark and leading whitespace included, and
  // any NUL byte rules it out.
  if (content.find('\0') == std::string_view::npos && utf8::is_valid(content)) return "text/plain";
  return "application/octet-stream";
}

}  // namespace

std::string_view asset_content_type(std::string_view path, std::string_view content) {
  const std::string ext = lower_extension(path);
  for (const auto& [known, type] : kByExtension) {
    // "a/B.PNG" gives "png" and so "image/png", whatever the bytes hold.
    if (ext == known) return type;
  }
  return sniff(content);
}

}  // namespace kestrane::assets
