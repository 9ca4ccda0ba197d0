#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrane::assets {

/// The "Content-Security-Policy" header value of an HTML page: the compiled-in
/// policy with `script_sources` (the bundle's script digests, then the page's
/// inline-script digests) appended to "script-src".
std::string content_security_policy(std::span<const std::string_view> script_sources);

}  // namespace kestrane::assets
