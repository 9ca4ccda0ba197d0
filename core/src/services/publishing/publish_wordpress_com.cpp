/*
 * Points the shared WordPress calls at the hosted service. Each entry checks that the site and
 * access token are not empty, builds the REST root from `base` and the site, and sends "Bearer "
 * plus the token as the Authorization value to verify_wordpress_user, create_wordpress_post or
 * upload_wordpress_media.
 */
#include "lib/http/http_client.hpp"
#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"

namespace kestrane::publish {
namespace {

std::string site_url(const std::string& base, const std::string& site) {
  // path_segment escapes the site id or domain, so it forms a single segment after
  // "/wp/v2/sites/".
  return base + "/wp/v2/sites/" + http::path_segment(site);
}

std::string not_this_config() { return "not a " + std::string(kWordPressComName) + " config"; }

}  // namespace

std::string verify_wordpress_com(const models::platform::WordPressCom& config, const std::string& base) {
  if (config.site_id_or_domain.empty() || config.access_token.empty()) {
    throw PublishError::bad_config("wordpress_com config missing site or access_token");
  }
  return verify_wordpress_user(site_url(base, config.site_id_or_domain), "Bearer " + config.access_token,
                               std::string(kWordPressComName) + " user");
}

PublishResult publish_wordpress_com(const PublishInput& input, const models::PlatformConfig& config,
                                    const std::string& base) {
  // The variant is checked before its fields, so a self-hosted config fails here with "not a ..."
  // and not with missing fields.
  const auto* wp = std::get_if<models::platform::WordPressCom>(&config);
  if (wp == nullptr) throw PublishError::bad_config(not_this_config());
  if (wp->site_id_or_domain.empty() || wp->access_token.empty()) {
    throw PublishError::bad_config("wordpress_com config missing site or access_token");
  }
  return create_wordpress_post(site_url(base, wp->site_id_or_domain), "Bearer " + wp->access_token, input);
}

UploadedImage upload_wordpress_com_image(std::string bytes, const std::string& filename, const std::string& mime,
                                         const models::platform::WordPressCom& config, const std::string& base) {
  // The same empty check as publishing, but with a shorter message.
  if (config.site_id_or_domain.empty() || config.access_token.empty()) {
    throw PublishError::bad_config("missing site or token");
  }
  return upload_wordpress_media(site_url(base, config.site_id_or_domain), "Bearer " + config.access_token,
                                std::move(bytes), filename, mime);
}

}  // namespace kestrane::publish
