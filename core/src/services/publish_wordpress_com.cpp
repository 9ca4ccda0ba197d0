/*
 * Publishes posts and uploads images to a WordPress.com site through its v2 REST routes under a
 * given base address, and checks a token by asking whom it belongs to. Each call builds an
 * http::Request, sends it through exchange, and reads fields from the JSON reply with string_at or
 * unsigned_member. A missing field becomes an unexpected_response PublishError. Publishing first
 * turns tag names into numeric ids, searching for each tag and creating any that is not found, and
 * only then posts the article with those ids. All routes share site_url.
 */
#include <nlohmann/json.hpp>

#include "services/http_client.hpp"
#include "services/publish_platforms.hpp"
#include "services/publish_request.hpp"

namespace kestrane::publish {
namespace {

// The site is escaped as a single path segment, so a site value holding "/" or "?" stays inside
// its segment instead of changing the route.
std::string site_url(const std::string& base, const std::string& site) {
  return base + "/wp/v2/sites/" + http::path_segment(site);
}

// Only A–Z are folded, so other bytes, including those of non-ASCII letters, must match exactly.
// Strings of different byte length never match.
bool ascii_case_equal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string not_this_config() { return "not a " + std::string(kWordPressComName) + " config"; }

}  // namespace

// Both fields are checked before any request is made. A reply that is not an object, or that has
// no "name", still counts as connected and names a generic user. Errors from exchange propagate
// unchanged.
std::string verify_wordpress_com(const models::platform::WordPressCom& config, const std::string& base) {
  if (config.site_id_or_domain.empty() || config.access_token.empty()) {
    throw PublishError::bad_config("wordpress_com config missing site or access_token");
  }
  http::Request request;
  request.url = site_url(base, config.site_id_or_domain) + "/users/me";
  request.headers = {{"Authorization", "Bearer " + config.access_token}};
  request.timeout = kLookupTimeout;
  const auto reply = exchange(std::move(request));
  const auto name = reply.is_object() ? string_at(reply, "/name") : std::nullopt;
  return "Connected as " + name.value_or(std::string(kWordPressComName) + " user");
}

// Returns one id per tag, in the order of `tags`. A tag listed twice is looked up twice and yields
// its id twice.
std::vector<std::uint64_t> resolve_wordpress_com_tag_ids(const std::string& base, const std::string& site,
                                                         const std::string& authorization,
                                                         const std::vector<std::string>& tags) {
  std::vector<std::uint64_t> ids;
  ids.reserve(tags.size());
  const std::string tags_url = site_url(base, site) + "/tags";
  for (const std::string& tag : tags) {
    http::Request search;
    search.url = tags_url + "?search=" + http::form_urlencode(tag);
    search.headers = {{"Authorization", authorization}};
    search.timeout = kLookupTimeout;
    const auto found = exchange(std::move(search));
    std::optional<std::uint64_t> id;
    if (found.is_array()) {
      for (const auto& element : found) {
        const auto name = element.is_object() ? string_at(element, "/name") : std::nullopt;
        // Search hits whose name differs from the tag (ignoring ASCII case) are skipped.
        if (!name || !ascii_case_equal(*name, tag)) continue;
        // The first matching hit that carries an unsigned id wins. A matching hit without one is
        // passed over and the loop goes on.
        if ((id = unsigned_member(element, "id"))) break;
      }
    }
    // No usable hit, or a reply that is not an array, creates the tag with a POST. A create reply
    // without an id fails the whole call, and any tags created earlier in the loop stay created.
    if (!id) {
      http::Request create;
      create.method = "POST";
      create.url = tags_url;
      create.headers = {{"Authorization", authorization}, {"Content-Type", "application/json"}};
      // The replace handler turns invalid UTF-8 in the tag into U+FFFD instead of letting dump
      // throw.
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

PublishResult publish_wordpress_com(const PublishInput& input, const models::PlatformConfig& config,
                                    const std::string& base) {
  // The config must hold the WordPressCom alternative. Tags are resolved before the post, so a tag
  // failure stops the publish before any post is created.
  const auto* wp = std::get_if<models::platform::WordPressCom>(&config);
  if (wp == nullptr) throw PublishError::bad_config(not_this_config());
  if (wp->site_id_or_domain.empty() || wp->access_token.empty()) {
    throw PublishError::bad_config("wordpress_com config missing site or access_token");
  }
  const std::string authorization = "Bearer " + wp->access_token;
  const auto tag_ids = input.tags.empty() ? std::vector<std::uint64_t>{}
                                          : resolve_wordpress_com_tag_ids(base, wp->site_id_or_domain,
                                                                          authorization, input.tags);
  // Optional fields are sent only when set. "tags" is always sent, as an empty array when there
  // are no tags.
  nlohmann::json body = nlohmann::json::object();
  body["content"] = input.body;
  if (input.excerpt) body["excerpt"] = *input.excerpt;
  if (input.featured_media_id) body["featured_media"] = *input.featured_media_id;
  if (input.slug) body["slug"] = *input.slug;
  body["status"] = input.status;
  body["tags"] = tag_ids;
  body["title"] = input.title;
  http::Request request;
  request.method = "POST";
  request.url = site_url(base, wp->site_id_or_domain) + "/posts";
  request.headers = {{"Authorization", authorization}, {"Content-Type", "application/json"}};
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeout = kPostTimeout;
  const auto reply = exchange(std::move(request));
  const auto id = unsigned_member(reply, "id");
  if (!id) throw PublishError::unexpected_response("no id");
  auto link = reply.is_object() ? string_at(reply, "/link") : std::nullopt;
  if (!link) throw PublishError::unexpected_response("no link");
  // The post's link comes first, then its id as decimal text.
  return PublishResult{std::move(*link), std::to_string(*id)};
}

// Sends the raw image bytes as the request body, described by Content-Type and
// Content-Disposition. It returns the reply's source_url and numeric id, and fails if either is
// missing.
UploadedImage upload_wordpress_com_image(std::string bytes, const std::string& filename, const std::string& mime,
                                         const models::platform::WordPressCom& config, const std::string& base) {
  if (config.site_id_or_domain.empty() || config.access_token.empty()) {
    throw PublishError::bad_config("missing site or token");
  }
  http::Request request;
  request.method = "POST";
  request.url = site_url(base, config.site_id_or_domain) + "/media";
  request.headers = {{"Authorization", "Bearer " + config.access_token},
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

// Backslash-escapes `"` and `\` inside the quoted name. For example, a"b becomes attachment;
// filename="a\"b". All other bytes, control characters included, are copied unchanged.
std::string attachment_disposition(std::string_view filename) {
  std::string quoted = "attachment; filename=\"";
  for (const char c : filename) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace kestrane::publish
