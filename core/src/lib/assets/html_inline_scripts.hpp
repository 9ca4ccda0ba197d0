#pragma once

#include <string_view>
#include <vector>

namespace kestrane::assets {

/// The bodies of the inline scripts of an HTML document, exactly as stored
/// between the opening and the closing tag: what a policy digest must cover.
/// Scripts with a `src` attribute and anything inside comments are skipped.
std::vector<std::string_view> html_inline_scripts(std::string_view html);

}  // namespace kestrane::assets
