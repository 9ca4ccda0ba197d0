/*
 * Answers app-scheme requests from the embedded bundle. serve_asset resolves the path, then reads
 * and decompresses the matching asset and attaches its headers. HTML pages also get a policy built
 * from the bundle's script digests plus that page's inline-script digests.
 */
#include "lib/assets/embedded_assets.hpp"

#include "lib/assets/asset_path.hpp"
#include "lib/assets/content_security_policy.hpp"
#include "lib/log/logging.hpp"

namespace kestrane::assets {

namespace {

constexpr std::string_view kLogTarget = "kestrane::assets";

// Builds a response with only a status: empty body, no headers, no content type.
ServedAsset failure(int status) {
  ServedAsset served;
  served.status = status;
  return served;
}

}  // namespace

std::vector<std::string_view> script_digests_for_page(const AssetTable& table, std::string_view page_path) {
  // Bundle digests come first, then the page's own; an unknown page adds none.
  std::vector<std::string_view> digests(table.script_digests.begin(), table.script_digests.end());
  if (const EmbeddedAsset* page = find_asset(table, page_path)) {
    digests.insert(digests.end(), page->inline_script_digests.begin(), page->inline_script_digests.end());
  }
  return digests;
}

std::string csp_for_page(const AssetTable& table, std::string_view page_path) {
  return content_security_policy(script_digests_for_page(table, page_path));
}

std::string csp_for_page(std::string_view page_path) { return csp_for_page(embedded_asset_table(), page_path); }

ServedAsset serve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetResolution resolution =
      resolve_asset_path(request_path, [&](std::string_view key) { return find_asset(table, key) != nullptr; });
  for (const std::string& miss : resolution.misses) log::event(log::Level::Debug, kLogTarget, miss);

  // The key is looked up again because resolve_asset_path never checks the final "/index.html"
  // fallback; a bundle without it ends in 404.
  const EmbeddedAsset* asset = find_asset(table, resolution.key);
  if (asset == nullptr) {
    log::event(log::Level::Error, kLogTarget, "asset not found", {log::display("path", resolution.key)});
    return failure(404);
  }
  std::optional<std::string> body = read_asset(table, *asset);
  if (!body) {
    log::event(log::Level::Error, kLogTarget, "embedded asset does not decompress",
               {log::display("path", asset->path)});
    return failure(500);
  }

  ServedAsset served;
  served.content_type = asset->content_type;
  served.body = std::move(*body);
  served.headers.emplace_back("Content-Type", served.content_type);
  // Only paths ending in ".html" carry the policy header, and csp_for_page looks the page up again
  // by path to collect its inline-script digests.
  if (asset->path.ends_with(".html")) {
    served.headers.emplace_back("Content-Security-Policy", csp_for_page(table, asset->path));
  }
  return served;
}

ServedAsset serve_app_asset(std::string_view request_path) { return serve_asset(embedded_asset_table(), request_path); }

}  // namespace kestrane::assets
