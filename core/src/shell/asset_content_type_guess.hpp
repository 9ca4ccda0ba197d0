#pragma once

#include <string>
#include <string_view>

namespace kestrane::shell {

/// A MIME type for a file served from disk: from its name, else its content.
std::string guess_content_type(std::string_view file_name, std::string_view content);

}  // namespace kestrane::shell
