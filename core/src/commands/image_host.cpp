/*
 * Runs the six image-upload commands. Each bound command is one instantiation of upload<kind>,
 * which resolves the endpoints on every call and hands off to upload_image. upload_image builds
 * one ImageUpload from the bytes, picks the host's upload by kind, and reduces its result with
 * web_address_only under the host's display name. as_app_errors converts what the upload throws.
 */
#include "commands/image_host.hpp"

#include <cstdlib>

#include "commands/catalog/image_host.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/app_errors.hpp"

namespace kestrane::commands {
namespace {

using image_host::UploadResult;

/// The public services; test builds may point them at stand-ins of their own
/// through the environment, release builds never.
image_host::Endpoints endpoints() {
  // Endpoints keep their defaults unless a test build overrides them, and only from variables that
  // are set and non-empty; an empty variable keeps the default.
  image_host::Endpoints out;
#ifdef KESTRANE_TEST_BUILD
  auto take = [](const char* variable, std::string& target) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') target = value;
  };
  take("KESTRANE_TEST_SMMS_UPLOAD", out.smms_upload);
  take("KESTRANE_TEST_IMGUR_UPLOAD", out.imgur_upload);
  take("KESTRANE_TEST_QINIU_UPLOAD", out.qiniu_upload);
  take("KESTRANE_TEST_OSS_SCHEME", out.oss_scheme);
#endif
  return out;
}

// Templated on the kind so that each command binds its own plain function pointer with the
// page-facing signature, with nothing stored between calls.
template <ImageHostKind kind>
UploadResult upload(std::vector<std::uint8_t> bytes, std::string filename, std::string mime,
                    models::ProviderConfig config) {
  return upload_image(kind, std::move(bytes), std::move(filename), std::move(mime), config, endpoints());
}

}  // namespace

UploadResult upload_image(ImageHostKind kind, std::vector<std::uint8_t> bytes, std::string filename, std::string mime,
                          const models::ProviderConfig& config, const image_host::Endpoints& endpoints) {
  // One timestamp, taken first, is shared by make_upload and the uploads that take a time (S3,
  // Aliyun OSS, Qiniu), so both see the same instant.
  const auto now = image_host::Clock::now();
  image_host::ImageUpload image =
      image_host::make_upload(std::string(bytes.begin(), bytes.end()), std::move(filename), std::move(mime), now);
  // Empties the byte vector once its contents have been copied into the upload's string.
  bytes = {};
  using image_host::web_address_only;
  return as_app_errors([&]() -> UploadResult {
    switch (kind) {
      case ImageHostKind::custom:
        return web_address_only(image_host::upload_custom(std::move(image), config), "Custom");
      case ImageHostKind::smms:
        return web_address_only(image_host::upload_smms(std::move(image), config, endpoints), "smms");
      case ImageHostKind::imgur:
        return web_address_only(image_host::upload_imgur(std::move(image), config, endpoints), "imgur");
      case ImageHostKind::s3:
        return web_address_only(image_host::upload_s3(std::move(image), config, now), "S3");
      case ImageHostKind::aliyun_oss:
        return web_address_only(image_host::upload_aliyun_oss(std::move(image), config, endpoints, now), "Aliyun OSS");
      case ImageHostKind::qiniu:
        return web_address_only(image_host::upload_qiniu(std::move(image), config, endpoints, now), "Qiniu");
    }
    // Reached only for a kind value outside the six enumerators, because every case returns.
    throw AppError::other("unknown image host");
  });
}

void bind_image_upload_commands(command::CommandTable& table) {
  table.bind(catalog::upload_image_qiniu, &upload<ImageHostKind::qiniu>);
  table.bind(catalog::upload_image_aliyun_oss, &upload<ImageHostKind::aliyun_oss>);
  table.bind(catalog::upload_image_s3, &upload<ImageHostKind::s3>);
  table.bind(catalog::upload_image_imgur, &upload<ImageHostKind::imgur>);
  table.bind(catalog::upload_image_smms, &upload<ImageHostKind::smms>);
  table.bind(catalog::upload_image_custom, &upload<ImageHostKind::custom>);
}

}  // namespace kestrane::commands
