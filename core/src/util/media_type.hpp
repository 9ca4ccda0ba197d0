#pragma once

#include <string_view>

namespace kestrane {

/// Whether a Content-Type value names exactly the media type `expected`
/// ("type/subtype", lower case): type and subtype compare without regard to
/// ASCII case, parameters and surrounding blanks are ignored.
bool is_media_type(std::string_view content_type, std::string_view expected);

}  // namespace kestrane
