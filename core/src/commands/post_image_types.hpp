/*
 * Declares the two records that the publishing commands send to the page. One is an uploaded post
 * image's URL with its attachment id. The other is an image read from the system clipboard, with
 * its MIME type and size. Their wire shapes name each field and attach the documentation the page
 * sees.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

// Both records are written under this single module name, so changing it changes the module of
// each.
inline constexpr std::string_view publish_module = "kestrane_lib::commands::publish";

struct PostImageUploadResult {
  std::string url;
  std::uint64_t attachment_id = 0;
};

constexpr auto wire_shape(wire::type<PostImageUploadResult>) {
  return wire::record<PostImageUploadResult>("PostImageUploadResult", publish_module,
                                             wire::field("url", &PostImageUploadResult::url),
                                             wire::field("attachment_id", &PostImageUploadResult::attachment_id))
      .doc(
          "Hosted URL of an uploaded post image, with its attachment id (0 when the\n"
          "platform has none; only WordPress returns one, used for `featured_media`).");
}

struct ClipboardImage {
  std::vector<std::uint8_t> bytes;
  std::string mime;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The byte vector is a declared wire field like the others, so the image is sent whole inside the
// record.
constexpr auto wire_shape(wire::type<ClipboardImage>) {
  return wire::record<ClipboardImage>("ClipboardImage", publish_module, wire::field("bytes", &ClipboardImage::bytes),
                                      wire::field("mime", &ClipboardImage::mime),
                                      wire::field("width", &ClipboardImage::width),
                                      wire::field("height", &ClipboardImage::height))
      .doc(
          "PNG-encoded image bytes read from the system clipboard by the back end.\n"
          "Reading them here rather than through the web view's clipboard interface\n"
          "avoids the paste-permission prompt WebKit on macOS shows beside the cursor.");
}

}  // namespace kestrane::commands
