/*
 * Declares local image reading and uploads to image hosts. read_image_data_uri and
 * read_image_bytes are given the read scope. The six upload_image_* commands share one shape:
 * bytes, filename, mime and a ProviderConfig in, an UploadResult out. So bytes from
 * read_image_bytes can go to any host unchanged. The last pair reads and replaces the
 * `image_hosts` settings section.
 */
#pragma once

// The image commands: local images, and their upload to image hosts.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "models/image_host.hpp"
#include "services/publishing/image_host_types.hpp"
#include "services/files/read_scope.hpp"
#include "lib/dispatch/capabilities.hpp"

namespace kestrane::catalog::inline image_host_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Answers the whole image base64-encoded in a single string; unlike read_image_bytes, it takes no
// Windows capability.
KESTRANE_COMMAND(
    read_image_data_uri,
    entry<fallible<std::string>>("read_image_data_uri", Kind::async, arg<std::string>("path"),
                                 state<read_scope::ReadScope>())
        .doc("An image file as a data URI such as \"data:image/png;base64,...\"; lets the editor show local images "
             "without the asset scheme."));

// The Windows capability is what lets it judge whether a picture lies inside a project open in
// some window. Example: a 40 MiB picture is refused, while one of exactly 32 MiB is not over the
// limit.
KESTRANE_COMMAND(
    read_image_bytes,
    entry<fallible<std::vector<std::uint8_t>>>("read_image_bytes", Kind::async, arg<std::string>("path"),
                                               state<read_scope::ReadScope>(), capability<Windows>())
        .doc("A picture file's raw bytes; the front end loads local images named in Markdown this way before handing "
             "them to one of the `upload_image_*` commands. Only pictures inside a project open in a window, or "
             "chosen by the writer, are read, and none over 32 MiB."));

// The bytes arrive as a vector of octets rather than base64, and config has the same
// ProviderConfig type as every other upload.
KESTRANE_COMMAND(upload_image_qiniu,
                 entry<fallible<image_host::UploadResult>>("upload_image_qiniu", Kind::async,
                                                           arg<std::vector<std::uint8_t>>("bytes"),
                                                           arg<std::string>("filename"), arg<std::string>("mime"),
                                                           arg<models::ProviderConfig>("config"))
                     .doc("Upload an image to a Qiniu bucket. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(
    upload_image_aliyun_oss,
    entry<fallible<image_host::UploadResult>>("upload_image_aliyun_oss", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc("Upload an image to an Aliyun OSS bucket. Returns the upload result with the image's public URL."));

// Same arguments as the other uploads; only the command name picks the S3-compatible path.
KESTRANE_COMMAND(
    upload_image_s3,
    entry<fallible<image_host::UploadResult>>("upload_image_s3", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                                              arg<std::string>("filename"), arg<std::string>("mime"),
                                              arg<models::ProviderConfig>("config"))
        .doc("Upload an image to an S3-compatible bucket. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(upload_image_imgur,
                 entry<fallible<image_host::UploadResult>>("upload_image_imgur", Kind::async,
                                                           arg<std::vector<std::uint8_t>>("bytes"),
                                                           arg<std::string>("filename"), arg<std::string>("mime"),
                                                           arg<models::ProviderConfig>("config"))
                     .doc("Upload an image to Imgur. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(
    upload_image_smms,
    entry<fallible<image_host::UploadResult>>("upload_image_smms", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                                              arg<std::string>("filename"), arg<std::string>("mime"),
                                              arg<models::ProviderConfig>("config"))
        .doc("Upload an image to the image host of the `smms` provider. Returns the upload result with the image's "
             "public URL."));

// Same arguments as the other uploads; the user-configured endpoint can only come from config, the
// one provider-specific argument.
KESTRANE_COMMAND(
    upload_image_custom,
    entry<fallible<image_host::UploadResult>>("upload_image_custom", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc("Upload an image to a user-configured upload endpoint. Returns the upload result with the image's public "
             "URL."));

// Takes no argument and no state.
KESTRANE_COMMAND(get_image_host_settings,
                 entry<fallible<models::ImageHostSettings>>("get_image_host_settings", Kind::async)
                     .doc("The global `image_hosts` settings section."));

// The section is replaced whole, so a caller changing one host must send back the full settings
// read from get_image_host_settings, or the others are lost.
KESTRANE_COMMAND(set_image_host_settings, entry<fallible<void>>("set_image_host_settings", Kind::async,
                                                                arg<models::ImageHostSettings>("settings"))
                                              .doc("Replace the global `image_hosts` settings section as a whole."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline image_host_commands
