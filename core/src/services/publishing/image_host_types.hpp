/*
 * Defines the result of a successful image upload (public URL and optional remote object key) and
 * the wire shape that names and documents it for serialization.
 */
#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::image_host {

struct UploadResult {
  std::string url;
  std::optional<std::string> remote_key;
};

constexpr auto wire_shape(wire::type<UploadResult>) {
  return wire::record<UploadResult>(
             "UploadResult", "kestrane_lib::services::image_host::types",
             wire::field("url", &UploadResult::url).doc("Public URL the user's Markdown should reference."),
             wire::field("remote_key", &UploadResult::remote_key)
                 .doc("Remote object key, when the provider lets us choose it (S3, OSS, Qiniu).\n"
                      "Null for hosts that pick their own URL scheme (Imgur, Smms)."))
      .doc("Result of a successful upload.");
}

}  // namespace kestrane::image_host
