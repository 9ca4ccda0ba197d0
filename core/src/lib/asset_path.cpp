/*
 * Resolves a request path to a bundle key with its own percent decoder. The path is cut at "?" or
 * "#", decoded and stripped of one leading "/". It is then tried as the name, as "<name>.html" and
 * as "<name>/index.html" through the caller's has_asset, with "/index.html" as the last resort,
 * which is never checked.
 */
#include "lib/asset_path.hpp"

namespace kestrane::assets {

namespace {

// Gives -1 for a character that is not a hex digit, so percent_decode keeps that "%" as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": "a%2Fb" decodes to "a/b", while "a%zz" and a trailing
    // "%4" stay unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string asset_key(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string key = "/";
  key += path;
  return key;
}

AssetResolution resolve_asset_path(std::string_view request_path,
                                   const std::function<bool(std::string_view key)>& has_asset) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode(path);
  // An empty name, from "" or "/", asks for the entry document directly.
  if (name.empty()) {
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }

  AssetResolution resolution;
  const auto try_key = [&](const std::string& candidate) {
    std::string key = asset_key(candidate);
    if (!has_asset(key)) return false;
    resolution.key = std::move(key);
    return true;
  };
  if (try_key(name)) return resolution;
  resolution.misses.push_back("Asset `" + name + "` not found; fallback to " + name + ".html");
  if (try_key(name + ".html")) return resolution;
  resolution.misses.push_back("Asset `" + name + "` not found; fallback to " + name + "/index.html");
  if (try_key(name + "/index.html")) return resolution;
  // Each miss adds one line, so a full fallback leaves three.
  resolution.misses.push_back("Asset `" + name + "` not found; fallback to index.html");
  resolution.key = "/index.html";
  return resolution;
}

}  // namespace kestrane::assets
