/*
 * Holds the pieces all image uploads share, plus the uploaders for hosts that take a plain
 * multipart form. make_upload names each object from the upload date, a content hash and a cleaned
 * file name. Each uploader takes the same path: pick its config alternative, check size and image,
 * post the form through send_to_host (which turns network failures into ImageHostError), map the
 * status with check_host_response, parse with read_host_json, then read the URL at a host-specific
 * JSON path.
 */
#include "services/publishing/image_host_upload.hpp"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "services/publishing/publish_request.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane::image_host {
namespace {

// Length cap for the whole key. Only the cleaned stem is shortened to fit; the prefix and
// extension are never cut.
constexpr std::size_t kMaxKeyBytes = 200;
constexpr std::chrono::seconds kUploadTimeout{30};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stem bytes outside this set (and inside ASCII) are replaced by "_".
bool kept_in_stem(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// A "YYYY/MM/DD/" folder from the calendar day of `now`, 11 characters for a four-digit year.
std::string date_prefix(std::chrono::system_clock::time_point now) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u/", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

/// The file part every multipart host sends.
http::FormPart file_part(std::string name, ImageUpload& upload) {
  if (auto problem = publish::mime_problem(upload.mime)) throw ImageHostError::bad_config("bad mime: " + *problem);
  return http::FormPart{std::move(name), std::move(upload.bytes), upload.filename, upload.mime};
}

http::Request post_form(std::string url, std::vector<http::FormPart> form) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.form = std::move(form);
  request.timeout = kUploadTimeout;
  return request;
}

std::optional<std::string> string_at(const nlohmann::json& value, const char* pointer) {
  return publish::string_at(value, pointer);
}

}  // namespace

// Example: bytes B and name "My Photo.PNG" give "YYYY/MM/DD/" + the first 8 hex digits of
// BLAKE3(B) + "-My_Photo.png". The same bytes on the same day always share the first 20
// characters.
std::string build_object_key(std::string_view bytes, std::string_view filename,
                             std::chrono::system_clock::time_point now) {
  std::string_view stem = filename;
  std::string_view extension;
  bool has_extension = false;
  // A dot at the start or end marks no extension. For example, ".png" and "a." are kept whole as
  // the stem, and their dots are kept.
  if (const auto dot = filename.rfind('.'); dot != std::string_view::npos && dot != 0 && dot + 1 != filename.size()) {
    stem = filename.substr(0, dot);
    extension = filename.substr(dot + 1);
    has_extension = true;
  }
  std::string clean;
  for (const char c : stem) {
    // Dropping non-ASCII bytes can leave nothing, as with an all non-Latin name. That case falls
    // back to "image".
    if (static_cast<unsigned char>(c) >= 0x80) continue;  // outside ASCII: dropped
    clean.push_back(kept_in_stem(c) ? c : '_');
  }
  if (clean.empty()) clean = "image";
  const std::string prefix = date_prefix(now) + to_hex(blake3_digest(bytes)).substr(0, 8) + "-";
  std::string extension_part;
  if (has_extension) {
    extension_part = ".";
    // The extension is only lower-cased; its other bytes are kept as they are.
    for (const char c : extension) extension_part.push_back(ascii_lower(c));
  }
  const std::size_t fixed = prefix.size() + extension_part.size();
  // For example, with ".png" the fixed part is 11 + 8 + 1 + 4 = 24, leaving room for 176 stem
  // bytes. An extension long enough to fill the cap leaves no room, so the stem is dropped.
  const std::size_t room = fixed >= kMaxKeyBytes ? 0 : kMaxKeyBytes - fixed;
  return prefix + clean.substr(0, room) + extension_part;
}

ImageUpload make_upload(std::string bytes, std::string filename, std::string mime,
                        std::chrono::system_clock::time_point now) {
  ImageUpload upload;
  // The key is built from the bytes before they are moved into the upload.
  upload.object_key = build_object_key(bytes, filename, now);
  upload.bytes = std::move(bytes);
  upload.filename = std::move(filename);
  upload.mime = std::move(mime);
  return upload;
}

// Rejects empty content and any file name holding a byte below 0x20 or DEL, since the name is
// later sent in a form part's header.
void check_image(const ImageUpload& upload) {
  if (upload.bytes.empty()) throw ImageHostError::bad_image("the file is empty");
  const bool control = std::any_of(upload.filename.begin(), upload.filename.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
  if (control) throw ImageHostError::bad_image("the file name holds a line break or another control character");
}

// Any 2xx passes. 401 and 403 become auth_rejected and 429 becomes quota_exceeded. Every other
// status, such as 500, becomes host_returned with that status and an excerpt of the body.
void check_host_response(const http::Response& response) {
  const long status = response.status;
  if (status >= 200 && status <= 299) return;
  // A host's error page can be huge: the message carries its start.
  std::string body = http::body_excerpt(response);
  if (status == 401 || status == 403) throw ImageHostError::auth_rejected(std::move(body));
  if (status == 429) throw ImageHostError::quota_exceeded(std::move(body));
  throw ImageHostError::host_returned(static_cast<std::uint16_t>(status), std::move(body));
}

// A parse failure becomes unexpected_response carrying the parser's message.
nlohmann::json read_host_json(const http::Response& response) {
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& error) {
    throw ImageHostError::unexpected_response(std::string("json: ") + error.what());
  }
}

// Returns the result only when its URL is an http or https address; otherwise it throws with at
// most 200 characters of the URL.
UploadResult web_address_only(UploadResult result, std::string_view host) {
  if (http::is_web_address(result.url)) return result;
  throw ImageHostError::unexpected_response(std::string(host) + " gave an image address that is not http or https: " +
                                            http::text_excerpt(result.url, false, 200));
}

// Only NetworkError is translated; any other exception passes through.
http::Response send_to_host(http::Request request) {
  try {
    return http::send(std::move(request));
  } catch (const http::NetworkError& error) {
    throw ImageHostError::network(error.what());
  }
}

// The bearer header is added only when the token is non-empty. The URL is read from a top-level
// "url" string, then from "/data/url". No remote key is reported.
UploadResult upload_custom(ImageUpload upload, const models::ProviderConfig& config) {
  const auto* custom = std::get_if<models::provider::Custom>(&config);
  if (custom == nullptr) throw ImageHostError::bad_config("not a Custom config");
  if (custom->post_url.empty()) throw ImageHostError::bad_config("custom post_url is empty");
  check_image(upload);
  http::Request request = post_form(custom->post_url, {file_part("file", upload)});
  if (custom->bearer && !custom->bearer->empty())
    request.headers.push_back({"Authorization", "Bearer " + *custom->bearer});
  const http::Response response = send_to_host(std::move(request));
  check_host_response(response);
  const nlohmann::json reply = read_host_json(response);
  if (reply.is_object() && reply.contains("url") && reply["url"].is_string()) {
    return UploadResult{reply["url"].get<std::string>(), std::nullopt};
  }
  if (auto url = string_at(reply, "/data/url")) return UploadResult{std::move(*url), std::nullopt};
  throw ImageHostError::unexpected_response("no `url` or `data.url` in response");
}

UploadResult upload_smms(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints) {
  const auto* smms = std::get_if<models::provider::Smms>(&config);
  if (smms == nullptr) throw ImageHostError::bad_config("not an smms config");
  // The size limit is checked before anything else is checked or sent.
  if (upload.bytes.size() > kSmmsLimit) throw ImageHostError::file_too_large(upload.bytes.size(), kSmmsLimit);
  check_image(upload);
  http::Request request = post_form(endpoints.smms_upload, {file_part("smfile", upload)});
  // The token is sent as the whole Authorization value, with no scheme word.
  if (smms->api_token && !smms->api_token->empty()) request.headers.push_back({"Authorization", *smms->api_token});
  const http::Response response = send_to_host(std::move(request));
  check_host_response(response);
  const nlohmann::json reply = read_host_json(response);
  // Only a literal JSON true counts as success, whatever the HTTP status was.
  const bool success =
      reply.is_object() && reply.contains("success") && reply["success"].is_boolean() && reply["success"].get<bool>();
  if (success) {
    if (auto url = string_at(reply, "/data/url")) return UploadResult{std::move(*url), std::nullopt};
    throw ImageHostError::unexpected_response("no data.url");
  }
  auto member = [&](const char* key, const char* fallback) {
    return reply.is_object() && reply.contains(key) && reply[key].is_string() ? reply[key].get<std::string>()
                                                                              : std::string(fallback);
  };
  const std::string code = member("code", "unknown");
  // An image the host already holds counts as uploaded: it names its URL.
  if (code == "image_repeated" && reply.contains("images") && reply["images"].is_string()) {
    return UploadResult{reply["images"].get<std::string>(), std::nullopt};
  }
  // The HTTP exchange succeeded, so the host's refusal is reported with status 200 and its code
  // and message, or their fallbacks.
  throw ImageHostError::host_returned(200, http::text_excerpt(code + ": " + member("message", "(no message)"), false));
}

UploadResult upload_imgur(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints) {
  const auto* imgur = std::get_if<models::provider::Imgur>(&config);
  if (imgur == nullptr) throw ImageHostError::bad_config("not an imgur config");
  if (imgur->client_id.empty()) throw ImageHostError::bad_config("imgur client_id is empty");
  if (upload.bytes.size() > kImgurLimit) throw ImageHostError::file_too_large(upload.bytes.size(), kImgurLimit);
  check_image(upload);
  http::Request request = post_form(endpoints.imgur_upload, {file_part("image", upload)});
  // The client id goes in a "Client-ID" Authorization header, and the URL is read from
  // "/data/link".
  request.headers.push_back({"Authorization", "Client-ID " + imgur->client_id});
  const http::Response response = send_to_host(std::move(request));
  check_host_response(response);
  const nlohmann::json reply = read_host_json(response);
  if (auto url = string_at(reply, "/data/link")) return UploadResult{std::move(*url), std::nullopt};
  throw ImageHostError::unexpected_response("no data.link");
}

}  // namespace kestrane::image_host
