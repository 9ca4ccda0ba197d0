// The WordPress REST API as both flavours speak it (a self-hosted site and
// the hosted service): tags by name, posts and media. Each flavour supplies
// its REST root and its Authorization value; the self-hosted site's channel
// checks live here too.

#include <nlohmann/json.hpp>

#include "services/encoding/base64.hpp"
#include "lib/http/http_client.hpp"
#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"

namespace kestrane::publish {
namespace {

// Only A to Z are folded, and other bytes must match exactly, so "Tag" equals "tAG" but the
// non-ASCII bytes of an accented letter must match exactly. Strings of different lengths are never
// equal.
bool ascii_case_equal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Trailing slashes are stripped first, so a site_url ending in "/blog//" gives
// ".../blog/wp-json/wp/v2" with no doubled slash.
std::string self_hosted_api(const models::platform::WordPressSelfHosted& config) {
  std::string base = config.site_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/wp-json/wp/v2";
}

void require_self_hosted_fields(const models::platform::WordPressSelfHosted& config) {
  // Only empty strings are refused; a value of spaces passes here.
  if (config.site_url.empty() || config.username.empty() || config.app_password.empty()) {
    throw PublishError::bad_config("wordpress config missing site_url / username / app_password");
  }
}

}  // namespace

// Does one search per tag, plus one create when the search gives no usable id, and returns the ids
// in the order of `tags`. Duplicate tags are looked up again each time and give repeated ids. Any
// failed exchange throws and ends the loop, and tags created before it stay on the site.
std::vector<std::uint64_t> resolve_wordpress_tag_ids(const std::string& api, const std::string& authorization,
                                                     const std::vector<std::string>& tags) {
  std::vector<std::uint64_t> ids;
  ids.reserve(tags.size());
  const std::string tags_url = api + "/tags";
  for (const std::string& tag : tags) {
    http::Request search;
    // The reply may list several tags, so each name is compared again below, ignoring ASCII case.
    search.url = tags_url + "?search=" + http::form_urlencode(tag);
    search.headers = {{"Authorization", authorization}};
    search.timeout = kLookupTimeout;
    const auto found = exchange(std::move(search));
    std::optional<std::uint64_t> id;
    bool matched = false;
    if (found.is_array()) {
      for (const auto& element : found) {
        const auto name = element.is_object() ? string_at(element, "/name") : std::nullopt;
        if (!name || !ascii_case_equal(*name, tag)) continue;
        // Only the first match counts, even when its id is unusable.
        matched = true;
        id = unsigned_member(element, "id");
        break;
      }
    }
    // A create is sent both when no name matched and when the first match had no unsigned id.
    if (!matched || !id) {
      http::Request create;
      create.method = "POST";
      create.url = tags_url;
      create.headers = {{"Authorization", authorization}, {"Content-Type", "application/json"}};
      // The replace handler turns invalid UTF-8 in the tag into replacement characters, so the
      // dump does not throw.
      create.body = nlohmann::json{{"name", tag}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      create.timeout = kLookupTimeout;
      const auto created = exchange(std::move(create));
      id = unsigned_member(created, "id");
      if (!id) throw PublishError::unexpected_response("no id on tag create");
    }
    ids.push_back(*id);
  }
  return ids;
}

PublishResult create_wordpress_post(const std::string& api, const std::string& authorization,
                                    const PublishInput& input) {
  // Tags are resolved, and possibly created, before the post is sent, so a post that fails later
  // can leave new tags behind. No tags means no lookups.
  const auto tag_ids =
      input.tags.empty() ? std::vector<std::uint64_t>{} : resolve_wordpress_tag_ids(api, authorization, input.tags);
  // nlohmann's object keeps its keys in byte order.
  nlohmann::json body = nlohmann::json::object();
  body["content"] = input.body;
  if (input.excerpt) body["excerpt"] = *input.excerpt;
  if (input.featured_media_id) body["featured_media"] = *input.featured_media_id;
  if (input.slug) body["slug"] = *input.slug;
  body["status"] = input.status;
  // Always sent, as an empty array when there are no tags.
  body["tags"] = tag_ids;
  body["title"] = input.title;
  http::Request request;
  request.method = "POST";
  request.url = api + "/posts";
  request.headers = {{"Authorization", authorization}, {"Content-Type", "application/json"}};
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeout = kPostTimeout;
  const auto reply = exchange(std::move(request));
  const auto id = unsigned_member(reply, "id");
  // The post may already exist on the site when this or the link check fails; either way the
  // caller sees UnexpectedResponse.
  if (!id) throw PublishError::unexpected_response("no id");
  auto link = reply.is_object() ? string_at(reply, "/link") : std::nullopt;
  if (!link) throw PublishError::unexpected_response("no link");
  return PublishResult{std::move(*link), std::to_string(*id)};
}

// Sends the file as the raw request body, with `mime` as its Content-Type and the name in
// Content-Disposition. Only a reply carrying both an unsigned id and a string source_url counts as
// success.
UploadedImage upload_wordpress_media(const std::string& api, const std::string& authorization, std::string bytes,
                                     const std::string& filename, const std::string& mime) {
  http::Request request;
  request.method = "POST";
  request.url = api + "/media";
  request.headers = {{"Authorization", authorization},
                     {"Content-Type", mime},
                     {"Content-Disposition", attachment_disposition(filename)}};
  request.body = std::move(bytes);
  request.timeout = kImageTimeout;
  const auto reply = exchange(std::move(request));
  const auto id = unsigned_member(reply, "id");
  if (!id) throw PublishError::unexpected_response("no id");
  auto url = reply.is_object() ? string_at(reply, "/source_url") : std::nullopt;
  if (!url) throw PublishError::unexpected_response("no source_url");
  return UploadedImage{std::move(*url), *id};
}

// A quote or backslash is escaped with a backslash, so a"b.png gives attachment;
// filename="a\"b.png". Every other byte, non-ASCII included, is copied unchanged.
std::string attachment_disposition(std::string_view filename) {
  std::string quoted = "attachment; filename=\"";
  for (const char c : filename) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// Spaces are dropped from the application password only, so "abcd efgh" is sent as "abcdefgh". The
// username is kept as given.
std::string wordpress_basic_auth(const std::string& username, const std::string& app_password) {
  std::string password;
  for (const char c : app_password) {
    if (c != ' ') password.push_back(c);
  }
  return "Basic " + encode_base64(username + ":" + password);
}

std::string verify_wordpress_user(const std::string& api, const std::string& authorization, std::string_view fallback) {
  http::Request request;
  request.url = api + "/users/me";
  request.headers = {{"Authorization", authorization}};
  request.timeout = kLookupTimeout;
  const auto reply = exchange(std::move(request));
  // Any JSON at the address is not enough: a wrong address (another site, a
  // proxy's status page) would pass as connected.
  if (!unsigned_member(reply, "id") || !string_at(reply, "/slug")) {
    throw PublishError::unexpected_response(
        "the reply is not a WordPress user (no id and slug); check the site address");
  }
  // A user with no string name is reported by `fallback`, so the self-hosted check then reads
  // "Connected as WordPress user".
  const auto name = string_at(reply, "/name");
  return "Connected as " + name.value_or(std::string(fallback));
}

std::string verify_wordpress(const models::platform::WordPressSelfHosted& config) {
  require_self_hosted_fields(config);
  return verify_wordpress_user(self_hosted_api(config), wordpress_basic_auth(config.username, config.app_password),
                               "WordPress user");
}

PublishResult publish_wordpress(const PublishInput& input, const models::PlatformConfig& config) {
  // Only the self-hosted variant is accepted here; any other PlatformConfig is BadConfig.
  const auto* wp = std::get_if<models::platform::WordPressSelfHosted>(&config);
  if (wp == nullptr) throw PublishError::bad_config("not a WordPress config");
  require_self_hosted_fields(*wp);
  return create_wordpress_post(self_hosted_api(*wp), wordpress_basic_auth(wp->username, wp->app_password), input);
}

UploadedImage upload_wordpress_image(std::string bytes, const std::string& filename, const std::string& mime,
                                     const models::platform::WordPressSelfHosted& config) {
  // Builds the same REST root and Basic authorization that publishing uses, then hands the bytes
  // on.
  return upload_wordpress_media(self_hosted_api(config), wordpress_basic_auth(config.username, config.app_password),
                                std::move(bytes), filename, mime);
}

}  // namespace kestrane::publish
