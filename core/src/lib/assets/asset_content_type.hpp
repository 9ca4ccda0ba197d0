#pragma once

#include <string_view>

namespace kestrane::assets {

/// The content type a bundled file is served with: from the extension of
/// `path` when it is one the page ships, else sniffed from `content`.
std::string_view asset_content_type(std::string_view path, std::string_view content);

}  // namespace kestrane::assets
