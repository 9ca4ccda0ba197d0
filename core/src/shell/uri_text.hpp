#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell {

/// The file-system path an asset-protocol address names. Both
/// "asset://localhost/home/a.png" and the fully escaped form
/// "asset://localhost/%2Fhome%2Fa.png" name "/home/a.png"; `uri_path` is the
/// path part of the address, still escaped.
std::optional<std::string> asset_file_path(std::string_view uri_path);

}  // namespace kestrane::shell
