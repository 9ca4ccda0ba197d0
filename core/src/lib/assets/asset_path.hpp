#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::assets {

/// A bundle key: the path with exactly one leading "/".
std::string asset_key(std::string_view path);

/// Where a request lands in the bundle, and the debug lines its misses wrote.
struct AssetResolution {
  std::string key;
  std::vector<std::string> misses;
};

/// Resolves the path part of a request (a query or fragment is ignored) to a
/// bundle key: the file itself, else `<path>.html`, else `<path>/index.html`,
/// else the entry document, so every route of the page answers with it.
/// `has_asset` is asked about bundle keys.
AssetResolution resolve_asset_path(std::string_view request_path,
                                   const std::function<bool(std::string_view key)>& has_asset);

}  // namespace kestrane::assets
