/*
 * Builds and sends Medium API requests: verifying a token, looking up the account's user id,
 * creating a post and uploading an image. Each request carries a Bearer token and goes through
 * exchange, which maps error statuses and non-JSON replies to PublishError. A post goes to the
 * chosen publication's path when one is given; otherwise a /v1/me lookup supplies the user id
 * first, costing one extra request.
 */
#include <nlohmann/json.hpp>

#include "lib/http/http_client.hpp"
#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"

namespace kestrane::publish {
namespace {

// Every JSON request starts with these two headers in this order; publish_medium inserts
// Content-Type between them.
http::Request medium_request(std::string method, std::string url, const std::string& token,
                             std::chrono::seconds timeout) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  request.timeout = timeout;
  return request;
}

bool is_absolute_web_url(const std::string& text) {
  return (text.starts_with("https://") || text.starts_with("http://")) && http::origin_of(text).has_value();
}

}  // namespace

std::string verify_medium(const models::platform::Medium& config, const std::string& base) {
  if (config.token.empty()) throw PublishError::bad_config("medium token is empty");
  const auto reply = exchange(medium_request("GET", base + "/v1/me", config.token, kLookupTimeout));
  // A reply without a string username still verifies, and falls back to the generic label.
  return "Connected as @" + string_at(reply, "/data/username").value_or("Medium account");
}

std::string fetch_medium_user_id(const std::string& base, const std::string& token) {
  // The token is not checked here; callers do that before calling.
  const auto reply = exchange(medium_request("GET", base + "/v1/me", token, kLookupTimeout));
  auto id = string_at(reply, "/data/id");
  if (!id) throw PublishError::unexpected_response("no data.id");
  return *id;
}

PublishResult publish_medium(const PublishInput& input, const models::PlatformConfig& config, const std::string& base) {
  const auto* medium = std::get_if<models::platform::Medium>(&config);
  if (medium == nullptr) throw PublishError::bad_config("not a Medium config");
  if (medium->token.empty()) throw PublishError::bad_config("medium token is empty");
  std::string url;
  if (input.publication_id) {
    // Values from the writer are encoded as one path segment, so a "/" in an id cannot change the
    // path.
    url = base + "/v1/publications/" + http::path_segment(*input.publication_id) + "/posts";
  } else {
    url = base + "/v1/users/" + http::path_segment(fetch_medium_user_id(base, medium->token)) + "/posts";
  }
  // nlohmann's object keeps its keys in byte order.
  nlohmann::json body = nlohmann::json::object();
  // A canonical link must be a link: a bare slug is no URL and is left out.
  if (input.slug && is_absolute_web_url(*input.slug)) body["canonicalUrl"] = *input.slug;
  body["content"] = input.body;
  // Only BodyFormat::markdown selects "markdown"; every other format is sent as html.
  body["contentFormat"] = input.body_format == BodyFormat::markdown ? "markdown" : "html";
  body["publishStatus"] = input.status;
  // At most the first three tags are sent, in order. A list of five keeps tags 0 to 2.
  body["tags"] = std::vector<std::string>(
      input.tags.begin(),
      input.tags.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(input.tags.size(), 3)));
  body["title"] = input.title;
  http::Request request = medium_request("POST", url, medium->token, kPostTimeout);
  // Content-Type goes in at index 1, giving the header order Authorization, Content-Type, Accept.
  request.headers.insert(request.headers.begin() + 1, {"Content-Type", "application/json"});
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto reply = exchange(std::move(request));
  auto post_url = string_at(reply, "/data/url");
  if (!post_url) throw PublishError::unexpected_response("no data.url");
  auto id = string_at(reply, "/data/id");
  if (!id) throw PublishError::unexpected_response("no data.id");
  return PublishResult{std::move(*post_url), std::move(*id)};
}

UploadedImage upload_medium_image(std::string bytes, const std::string& filename, const std::string& mime,
                                  const models::platform::Medium& config, const std::string& base) {
  if (config.token.empty()) throw PublishError::bad_config("medium token is empty");
  // The size is checked before the request is built, so an oversized image is refused locally with
  // both numbers in the message.
  if (bytes.size() > kMediumImageLimit) {
    throw PublishError::bad_config("image is " + std::to_string(bytes.size()) + " bytes; medium accepts up to " +
                                   std::to_string(kMediumImageLimit));
  }
  if (auto problem = mime_problem(mime)) throw PublishError::bad_config("bad mime: " + *problem);
  http::Request request;
  request.method = "POST";
  request.url = base + "/v1/images";
  // The multipart client sets the body type, so only the token header is given here.
  request.headers = {{"Authorization", "Bearer " + config.token}};
  request.form = {{"image", std::move(bytes), filename, mime}};
  request.timeout = kImageTimeout;
  const auto reply = exchange(std::move(request));
  auto url = string_at(reply, "/data/url");
  if (!url) throw PublishError::unexpected_response("no data.url");
  return UploadedImage{std::move(*url), 0};
}

}  // namespace kestrane::publish
