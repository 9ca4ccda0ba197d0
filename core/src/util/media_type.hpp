#pragma once

#include <string_view>

namespace kestrane {

/// Whether a Content-Type value names exactly the media type `expected`
/// ("type/subtype", lower case): type and subtype compare without regard to
/// ASCII case, parameters and surrounding blanks are ignored.
bool is_media_type(std::string_view content_type, std::string_view expected);

/// Whether `bytes` begin as a picture does: the signature of a PNG, JPEG,
/// GIF, WebP, BMP or ICO file, or markup that opens an SVG image. Decides
/// whether a file a document names may be read as its picture.
bool has_image_content(std::string_view bytes);

}  // namespace kestrane
