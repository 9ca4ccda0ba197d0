#pragma once

// Serving the page compiled into the program to the web view's app scheme.
// Pure: the shell turns a ServedAsset into a scheme response.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/assets/embedded_asset_table.hpp"

namespace kestrane::assets {

/// A response to one request of the app scheme. The body is always plain:
/// a custom-scheme response cannot negotiate a Content-Encoding, so streams
/// are decompressed here. `headers` repeats the content type (the engine
/// shows page code only what is in the headers) and, for HTML, carries the
/// "Content-Security-Policy".
struct ServedAsset {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers `request_path` (the path of the requested address; a query or
/// fragment is ignored) from `table`. Every path without a file of its own
/// answers with the entry document. 500 with an empty body when a stream does
/// not decode, 404 when not even the entry document exists.
ServedAsset serve_asset(const AssetTable& table, std::string_view request_path);
/// The same over the bundle compiled into the program.
ServedAsset serve_app_asset(std::string_view request_path);

/// The bundle's script digests followed by the inline-script digests of the
/// page `page_path` ("/index.html"; none for a page that is not in `table`).
std::vector<std::string_view> script_digests_for_page(const AssetTable& table, std::string_view page_path);
/// The "Content-Security-Policy" value for the page `page_path`.
std::string csp_for_page(const AssetTable& table, std::string_view page_path);
std::string csp_for_page(std::string_view page_path);

}  // namespace kestrane::assets
