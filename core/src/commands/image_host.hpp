#pragma once

// The six image uploads: each hands one image and one host's settings to its
// host's upload and answers the public URL.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/dispatch/command_table_fwd.hpp"
#include "models/image_host.hpp"
#include "services/publishing/image_host_types.hpp"
#include "services/publishing/image_host_upload.hpp"

namespace kestrane::commands {

/// Which upload a command runs; the commands differ in nothing else.
enum class ImageHostKind { custom, smms, imgur, s3, aliyun_oss, qiniu };

/// Uploads to the host of `kind` through `endpoints`. An ImageHostError
/// becomes AppError Other with its message.
image_host::UploadResult upload_image(ImageHostKind kind, std::vector<std::uint8_t> bytes, std::string filename,
                                      std::string mime, const models::ProviderConfig& config,
                                      const image_host::Endpoints& endpoints);

/// Binds the six upload commands.
void bind_image_upload_commands(command::CommandTable& table);

}  // namespace kestrane::commands
