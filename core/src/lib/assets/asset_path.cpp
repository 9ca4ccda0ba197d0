/*
 * Maps a request path to a key of the embedded bundle. It tries the exact name, then
 * "<name>.html", then "<name>/index.html". When has_asset rejects all three it settles on
 * "/index.html" without checking it, and each miss leaves a debug line in the result.
 */
#include "lib/assets/asset_path.hpp"

#include "util/percent_decode.hpp"

namespace kestrane::assets {

std::string asset_key(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string key = "/";
  key += path;
  return key;
}

AssetResolution resolve_asset_path(std::string_view request_path,
                                   const std::function<bool(std::string_view key)>& has_asset) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // Only one trailing and one leading "/" are dropped: "/docs/?q=1" becomes "docs" and is tried as
  // "/docs", "/docs.html" and "/docs/index.html". A request for "/" becomes "index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode_lenient(path);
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
  resolution.misses.push_back("Asset `" + name + "` not found; fallback to index.html");
  resolution.key = "/index.html";
  return resolution;
}

}  // namespace kestrane::assets
