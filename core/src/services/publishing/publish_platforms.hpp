#pragma once

// The requests of each publishing platform: verifying a channel, uploading a
// post image and creating a post. Every function takes the service's base
// URL (an origin without a trailing slash) so that tests can point it at a
// service of their own; the commands pass the public one. Failures are
// PublishError; every value put into a URL path is encoded as one segment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/publish.hpp"
#include "services/publishing/publish_types.hpp"

namespace kestrane::publish {

inline constexpr std::string_view kMediumApiBase = "https://api.medium.com";
inline constexpr std::string_view kWordPressComApiBase = "https://public-api.wordpress.com";
/// The hosted WordPress service's name in messages.
inline constexpr std::string_view kWordPressComName = "WordPress.com";
/// The largest image Medium takes.
inline constexpr std::uint64_t kMediumImageLimit = 26'214'400;

struct UploadedImage {
  std::string url;
  std::uint64_t attachment_id = 0;
};

// Medium.
std::string verify_medium(const models::platform::Medium& config, const std::string& base);
std::string fetch_medium_user_id(const std::string& base, const std::string& token);
PublishResult publish_medium(const PublishInput& input, const models::PlatformConfig& config, const std::string& base);
UploadedImage upload_medium_image(std::string bytes, const std::string& filename, const std::string& mime,
                                  const models::platform::Medium& config, const std::string& base);

// Hosted WordPress.
std::string verify_wordpress_com(const models::platform::WordPressCom& config, const std::string& base);
PublishResult publish_wordpress_com(const PublishInput& input, const models::PlatformConfig& config,
                                    const std::string& base);
UploadedImage upload_wordpress_com_image(std::string bytes, const std::string& filename, const std::string& mime,
                                         const models::platform::WordPressCom& config, const std::string& base);

// Ghost (its Admin API) and self-hosted WordPress: their addresses come from
// the channel.
/// The signed Admin API token of `api_key` at `now` (seconds since the epoch).
std::string ghost_admin_token(const std::string& api_key, std::int64_t now);
/// Hexadecimal to bytes; std::invalid_argument "odd length: {}" or "not hex: 0x{}".
std::string hex_decode(std::string_view text);
std::string verify_ghost(const models::platform::Ghost& config);
/// The site's tag names, sorted by bytes, repeats removed.
std::vector<std::string> list_ghost_tags(const models::platform::Ghost& config);
UploadedImage upload_ghost_image(std::string bytes, const std::string& filename, const std::string& mime,
                                 const models::platform::Ghost& config);
/// Creates the post through `/posts/?source=html` under a fresh token.
PublishResult publish_ghost(const PublishInput& input, const models::PlatformConfig& config);
/// "Basic " and the Base64 of "user:password", the password's spaces removed.
std::string wordpress_basic_auth(const std::string& username, const std::string& app_password);
std::string verify_wordpress(const models::platform::WordPressSelfHosted& config);
UploadedImage upload_wordpress_image(std::string bytes, const std::string& filename, const std::string& mime,
                                     const models::platform::WordPressSelfHosted& config);
PublishResult publish_wordpress(const PublishInput& input, const models::PlatformConfig& config);

// The WordPress REST API as both flavours speak it. `api` is the REST root
// ending in "/wp/v2" (no trailing slash); every request carries
// `authorization`.
/// One id per tag name, in order: the first search result whose name
/// matches (ASCII case ignored) when its id is usable, else a created tag.
std::vector<std::uint64_t> resolve_wordpress_tag_ids(const std::string& api, const std::string& authorization,
                                                     const std::vector<std::string>& tags);
/// Checks a channel: asks for the user the credentials belong to and gives
/// "Connected as {name}" ("Connected as {fallback}" for a user without a
/// name). Only a user record (an object with a numeric `id` and a string
/// `slug`) counts: any other JSON means the address is not a WordPress site.
std::string verify_wordpress_user(const std::string& api, const std::string& authorization, std::string_view fallback);
/// Resolves the input's tags, then creates the post.
PublishResult create_wordpress_post(const std::string& api, const std::string& authorization,
                                    const PublishInput& input);
/// The raw image as a media item; its id and source URL.
UploadedImage upload_wordpress_media(const std::string& api, const std::string& authorization, std::string bytes,
                                     const std::string& filename, const std::string& mime);

/// `Content-Disposition` of a raw media upload: the file name as a quoted
/// string, its `"` and `\` escaped.
std::string attachment_disposition(std::string_view filename);

}  // namespace kestrane::publish
