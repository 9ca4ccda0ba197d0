/*
 * Builds and sends the Ghost Admin API requests: checking a site, listing its tags, uploading an
 * image and creating a post. Each request is authorised by a short-lived HS256 JWT that
 * ghost_admin_token signs with the hex-decoded secret half of the channel's "id:secret" key,
 * minted fresh by ghost_headers for every call. Requests go to the admin base that ghost_base
 * derives from the channel's address, and pass through exchange, which turns error statuses and
 * non-JSON replies into PublishError. Replies are read with JSON pointers, and a missing field
 * becomes UnexpectedResponse.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "services/encoding/base64.hpp"
#include "lib/http/http_client.hpp"
#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"
#include "util/utf8.hpp"

namespace kestrane::publish {
namespace {

std::string ghost_base(const models::platform::Ghost& config) {
  std::string base = config.admin_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/ghost/api/admin";
}

// A new token is signed on every call from the current clock, so a request is never sent with a
// token that was minted earlier and has since expired.
std::vector<http::Header> ghost_headers(const models::platform::Ghost& config) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The token is valid for 300 seconds from now, and Accept-Version pins the Admin API version
  // that the replies are read against.
  return {{"Authorization", "Ghost " + ghost_admin_token(config.api_key, now.count())}, {"Accept-Version", "v5.0"}};
}

}  // namespace

std::string hex_decode(std::string_view text) {
  // An odd-length input is refused before any decoding, so the loop below can always read a digit
  // at i + 1.
  if (text.size() % 2 != 0) throw std::invalid_argument("odd length: " + std::to_string(text.size()));
  // The error names the character itself (all its bytes when it takes more
  // than one), as the writer typed it.
  auto digit = [text](std::size_t at) -> int {
    const char c = text[at];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // For a non-hex byte, begin steps back over UTF-8 continuation bytes (10xxxxxx) to the lead
    // byte, and end steps forward past its continuations. A typed "é" therefore appears whole in
    // the error instead of as half a sequence.
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::size_t begin = at;
    while (begin > 0 && continuation(begin)) --begin;
    std::size_t end = begin + 1;
    while (end < text.size() && continuation(end)) ++end;
    throw std::invalid_argument("not hex: " + std::string(text.substr(begin, end - begin)));
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(i);
    const int low = digit(i + 1);
    // Two digits make one byte, high digit first: "4a" gives 4 × 16 + 10 = 0x4A.
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

std::string ghost_admin_token(const std::string& api_key, std::int64_t now) {
  // Surrounding white space is trimmed, and the split is made at the first colon, so every later
  // colon stays in the secret half and fails the hex check.
  const std::string key = utf8::trim_white_space(api_key);
  const auto colon = key.find(':');
  if (colon == std::string::npos) {
    throw PublishError::bad_config(
        "Ghost api_key must be 'id:secret' (Admin API Key from Ghost Admin → Integrations). The Content API Key is a "
        "single hex string with no colon and cannot publish — use the Admin API Key instead.");
  }
  const std::string id = key.substr(0, colon);
  const std::string secret_hex = key.substr(colon + 1);
  if (id.empty() || secret_hex.empty()) throw PublishError::bad_config("Ghost api_key has empty id or secret half");
  std::string secret;
  try {
    secret = hex_decode(secret_hex);
  } catch (const std::invalid_argument& error) {
    throw PublishError::bad_config(
        "Ghost api_key secret half must be hex characters (got: " + std::string(error.what()) +
        "). Make sure you copied the full Admin API Key from Ghost Admin → Integrations → "
        "your integration.");
  }
  // The header is dumped compactly with invalid UTF-8 replaced rather than thrown, because the id
  // is whatever the writer pasted in.
  const std::string header = nlohmann::json{{"alg", "HS256"}, {"kid", id}, {"typ", "JWT"}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The payload's keys are serialised in byte order (aud, exp, iat), and exp is iat + 300. With
  // now = 1000, that gives {"aud":"/admin/","exp":1300,"iat":1000}.
  const std::string payload = nlohmann::json{{"aud", "/admin/"}, {"exp", now + 300}, {"iat", now}}.dump();
  const std::string signing_input = encode_base64url_unpadded(header) + "." + encode_base64url_unpadded(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  // The decoded bytes of the secret half, not its hex text, are the HMAC key. The signature covers
  // "base64url(header).base64url(payload)".
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &mac_length);
  // The result is the compact JWT form header.payload.signature, with each part unpadded
  // Base64url.
  return signing_input + "." +
         encode_base64url_unpadded(std::string_view(reinterpret_cast<const char*>(mac), mac_length));
}

namespace {

void require_site_and_key(const models::platform::Ghost& config) {
  if (config.admin_url.empty() || config.api_key.empty()) {
    throw PublishError::bad_config("ghost config missing admin_url or api_key");
  }
}

// A GET of the Admin API at `path` (below its base), for the short lookups.
nlohmann::json ghost_lookup(const models::platform::Ghost& config, const std::string& path) {
  // The address and key are checked before any token is built, so a missing key is reported as
  // BadConfig rather than as the colon error.
  require_site_and_key(config);
  http::Request request;
  request.headers = ghost_headers(config);
  request.url = ghost_base(config) + path;
  request.timeout = kLookupTimeout;
  return exchange(std::move(request));
}

}  // namespace

std::string verify_ghost(const models::platform::Ghost& config) {
  const auto reply = ghost_lookup(config, "/site/");
  // A reply without a string at /site/title still counts as connected and uses the generic name.
  return "Connected to " + string_at(reply, "/site/title").value_or("Ghost site");
}

std::vector<std::string> list_ghost_tags(const models::platform::Ghost& config) {
  const auto reply = ghost_lookup(config, "/tags/?limit=all");
  // Only a top-level object whose "tags" member is an array is accepted. Tag entries without a
  // string name are skipped rather than rejected.
  if (!reply.is_object() || !reply.contains("tags") || !reply["tags"].is_array()) {
    throw PublishError::unexpected_response("no tags array");
  }
  std::vector<std::string> names;
  for (const auto& tag : reply["tags"]) {
    if (tag.is_object() && tag.contains("name") && tag["name"].is_string())
      names.push_back(tag["name"].get<std::string>());
  }
  std::stable_sort(names.begin(), names.end());
  // Duplicate names are adjacent after the sort, so unique drops the repeats: ["b","a","b"]
  // becomes ["a","b"].
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

UploadedImage upload_ghost_image(std::string bytes, const std::string& filename, const std::string& mime,
                                 const models::platform::Ghost& config) {
  http::Request request;
  request.headers = ghost_headers(config);
  request.method = "POST";
  request.url = ghost_base(config) + "/images/upload/";
  // The media type is validated before anything is sent, because it goes into the multipart part
  // header.
  if (auto problem = mime_problem(mime)) throw PublishError::bad_config("bad mime: " + *problem);
  // The form sends a plain "purpose" field first, then the file part carrying its name and type.
  request.form = {{"purpose", "image", std::nullopt, std::nullopt}, {"file", std::move(bytes), filename, mime}};
  request.timeout = kImageTimeout;
  const auto reply = exchange(std::move(request));
  auto url = string_at(reply, "/images/0/url");
  if (!url) throw PublishError::unexpected_response("no images[0].url");
  // Ghost images have no attachment id, so the id is always 0.
  return UploadedImage{std::move(*url), 0};
}

PublishResult publish_ghost(const PublishInput& input, const models::PlatformConfig& config) {
  const auto* ghost = std::get_if<models::platform::Ghost>(&config);
  // Any other platform's configuration in the variant is refused here, before the site or key is
  // looked at.
  if (ghost == nullptr) throw PublishError::bad_config("not a Ghost config");
  require_site_and_key(*ghost);
  http::Request request;
  request.headers = ghost_headers(*ghost);
  request.headers.push_back({"Content-Type", "application/json"});
  nlohmann::json tags = nlohmann::json::array();
  // Each tag is sent as an object {"name": tag}, so Ghost can match or create it by name.
  for (const std::string& tag : input.tags) tags.push_back({{"name", tag}});
  // nlohmann's object keeps its keys in byte order.
  nlohmann::json post = nlohmann::json::object();
  // Optional fields are left out entirely when unset, rather than being sent as null or empty.
  if (input.excerpt) post["custom_excerpt"] = *input.excerpt;
  if (input.feature_image_url) post["feature_image"] = *input.feature_image_url;
  post["html"] = input.body;
  if (input.slug) post["slug"] = *input.slug;
  post["status"] = input.status;
  post["tags"] = std::move(tags);
  post["title"] = input.title;
  nlohmann::json body = nlohmann::json::object();
  // The Admin API takes a "posts" array, even when it holds one post.
  body["posts"] = nlohmann::json::array({std::move(post)});
  request.method = "POST";
  // source=html makes Ghost take the body from the "html" field.
  request.url = ghost_base(*ghost) + "/posts/?source=html";
  // Invalid UTF-8 in the writer's text is replaced instead of making dump throw.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeout = kPostTimeout;
  const auto reply = exchange(std::move(request));
  auto id = string_at(reply, "/posts/0/id");
  if (!id) throw PublishError::unexpected_response("no posts[0].id");
  auto url = string_at(reply, "/posts/0/url");
  if (!url) throw PublishError::unexpected_response("no posts[0].url");
  // Both the id and the url must be present. The url comes first in PublishResult.
  return PublishResult{std::move(*url), std::move(*id)};
}

}  // namespace kestrane::publish
