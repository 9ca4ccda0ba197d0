// The object stores that sign each upload: S3-compatible storage (AWS
// Signature Version 4), Aliyun OSS (header signature) and Qiniu (upload token).

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "services/encoding/base64.hpp"
#include "services/publishing/image_host_upload.hpp"
#include "services/publishing/publish_request.hpp"
#include "util/percent_decode.hpp"
#include "util/percent_encode.hpp"

namespace kestrane::image_host {
namespace {

constexpr std::chrono::seconds kS3Timeout{60};
constexpr std::chrono::seconds kOssTimeout{30};
constexpr std::chrono::seconds kQiniuTimeout{30};
// The signed header names: lower case, sorted, joined by ";". They must list exactly the headers
// written into canonical_headers in upload_s3, in the same order, or the signature will not match.
constexpr std::string_view kSignedHeaders = "content-type;host;x-amz-content-sha256;x-amz-date";

// Returns the raw MAC bytes. Their length follows the digest: 32 for SHA-256, 20 for SHA-1.
std::string hmac(const EVP_MD* digest, std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(digest, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Strips slashes at both ends. For example, "/img/" becomes "img" and "///" becomes "".
std::string trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

/// "%Y%m%dT%H%M%SZ" and "%Y%m%d" of one instant.
struct AmzDate {
  std::string stamp;
  std::string date;
};

// Splits the instant into its calendar day and the seconds within that day. For example, 3725
// seconds past midnight gives a stamp ending in "T010205Z", with the date's eight digits before
// the T.
AmzDate amz_date(Clock::time_point now) {
  const auto day_point = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day day{day_point};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(now - day_point)};
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02u%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%sT%02ld%02ld%02ldZ", date, static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
  return {stamp, date};
}

// Used to reject a region that holds whitespace or a slash.
bool is_blank_or_slash(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/'; }

}  // namespace

// Lower-case hex of SHA-256, always 64 characters. Empty input is hashed like any other.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string hmac_sha256(std::string_view key, std::string_view message) { return hmac(EVP_sha256(), key, message); }

// Each byte becomes two lower-case digits, high nibble first. For example, byte 0xA5 gives "a5".
std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  }
  return out;
}

// Each step's MAC keys the next step: "AWS4"+secret keys the date, then the region, then the
// service, then the fixed "aws4_request". The date must be the eight-digit day that also appears
// in the credential scope.
std::string sigv4_signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                              std::string_view service) {
  const std::string k_date = hmac_sha256("AWS4" + std::string(secret), date_stamp);
  const std::string k_region = hmac_sha256(k_date, region);
  const std::string k_service = hmac_sha256(k_region, service);
  return hmac_sha256(k_service, "aws4_request");
}

// Keeps "/" and the unreserved characters and percent-escapes every other byte. For example, "/b/a
// b.png" keeps its slashes and escapes the space.
std::string sigv4_escape_path(std::string_view path) {
  return percent_encode(path, [](unsigned char c) { return c == '/' || is_url_unreserved(c); });
}

// Builds the fixed-width GMT form used by HTTP Date headers. The weekday index is the day count
// modulo 7, made non-negative so instants before the epoch also work. For example, days = -1 gives
// ((-1 % 7) + 7) % 7 = 6, which is "Wed".
std::string http_date(Clock::time_point now) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun",
                                          "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day_point = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day day{day_point};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(now - day_point)};
  const long days = day_point.time_since_epoch().count();
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", kDays[weekday],
                static_cast<unsigned>(day.day()), kMonths[static_cast<unsigned>(day.month()) - 1],
                static_cast<int>(day.year()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
  return text;
}

// Base64 of the HMAC-SHA1 of the string to sign, keyed by the secret.
std::string oss_signature(std::string_view secret, std::string_view string_to_sign) {
  return encode_base64(hmac(EVP_sha1(), secret, string_to_sign));
}

// The policy expires 3600 seconds after `now` and scopes the upload to "bucket:key". The MAC is
// taken over the already-encoded policy, not the raw JSON. The token is
// access_key:signature:policy, with both encoded parts base64url without padding.
std::string qiniu_upload_token(std::string_view access_key, std::string_view secret_key, std::string_view bucket,
                               std::string_view key, Clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // nlohmann's object keeps its keys in byte order: deadline, then scope.
  nlohmann::json policy = nlohmann::json::object();
  policy["deadline"] = seconds + 3600;
  policy["scope"] = std::string(bucket) + ":" + std::string(key);
  const std::string encoded =
      encode_base64url_unpadded(policy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const std::string sign = encode_base64url_unpadded(hmac(EVP_sha1(), secret_key, encoded));
  return std::string(access_key) + ":" + sign + ":" + encoded;
}

// Signs a path-style PUT (endpoint path, then /bucket/key) with Signature Version 4 and sends it.
// The object key in the result carries the configured prefix.
UploadResult upload_s3(ImageUpload upload, const models::ProviderConfig& config, Clock::time_point now) {
  const auto* s3 = std::get_if<models::provider::S3>(&config);
  if (s3 == nullptr) throw ImageHostError::bad_config("not an S3 config");
  if (s3->access_key_id.empty() || s3->secret_access_key.empty() || s3->bucket.empty() || s3->region.empty()) {
    throw ImageHostError::bad_config("S3 config missing required field");
  }
  // The region names the signing scope and the default endpoint's host.
  if (std::any_of(s3->region.begin(), s3->region.end(), is_blank_or_slash)) {
    throw ImageHostError::bad_config("S3 region must not hold spaces or \"/\": " + s3->region);
  }
  check_image(upload);
  // With no endpoint configured, one is built from the region. Trailing slashes are dropped so
  // that joining paths never doubles a "/".
  const std::string endpoint =
      without_trailing_slashes(s3->endpoint ? *s3->endpoint : "https://s3." + s3->region + ".amazonaws.com");
  std::string full_key = upload.object_key;
  // The prefix is trimmed of slashes at both ends before joining. For example, "/img/" with key
  // "k.png" gives "img/k.png". An empty prefix leaves the key unchanged.
  if (s3->path_prefix && !s3->path_prefix->empty()) full_key = trim_slashes(*s3->path_prefix) + "/" + full_key;

  const http::ParsedUrl parsed = http::parse_url(endpoint);
  if (!parsed.parts) throw ImageHostError::bad_config("bad endpoint: " + parsed.error);
  const http::UrlParts& parts = *parsed.parts;
  if (parts.host.empty()) throw ImageHostError::bad_config("endpoint has no host");
  // Host keeps the port when the endpoint has one, because this same text is signed as the host
  // header and sent as Host.
  const std::string host = parts.port.empty() ? parts.host : parts.host + ":" + parts.port;
  const std::string origin = parts.scheme + "://" + host;
  // The path is escaped once, by the signing rule, and sent exactly as signed:
  // a key with spaces or letters outside ASCII then verifies.
  const std::string mount = without_trailing_slashes(percent_decode_lenient(parts.path));
  const std::string object_path = "/" + s3->bucket + "/" + full_key;
  const std::string canonical_uri = sigv4_escape_path(mount + object_path);

  // One instant feeds the x-amz-date header, the scope and the signing key; all three must agree.
  const AmzDate date = amz_date(now);
  const std::string payload_hash = sha256_hex(upload.bytes);
  const std::string canonical_headers = "content-type:" + upload.mime + "\nhost:" + host +
                                        "\nx-amz-content-sha256:" + payload_hash + "\nx-amz-date:" + date.stamp + "\n";
  // The lines are: method, escaped path, an empty query string (the blank line), the headers, a
  // blank line, the signed header list, and the payload hash.
  const std::string canonical_request =
      "PUT\n" + canonical_uri + "\n\n" + canonical_headers + "\n" + std::string(kSignedHeaders) + "\n" + payload_hash;
  const std::string scope = date.date + "/" + s3->region + "/s3/aws4_request";
  const std::string string_to_sign =
      "AWS4-HMAC-SHA256\n" + date.stamp + "\n" + scope + "\n" + sha256_hex(canonical_request);
  const std::string signature =
      hex_encode(hmac_sha256(sigv4_signing_key(s3->secret_access_key, date.date, s3->region, "s3"), string_to_sign));

  http::Request request;
  request.method = "PUT";
  // The request path is the same canonical_uri that was signed, so what the server sees matches
  // the signature.
  request.url = origin + canonical_uri;
  request.headers = {
      {"Host", host},
      {"Content-Type", upload.mime},
      {"x-amz-content-sha256", payload_hash},
      {"x-amz-date", date.stamp},
      {"Authorization", "AWS4-HMAC-SHA256 Credential=" + s3->access_key_id + "/" + scope +
                            ", SignedHeaders=" + std::string(kSignedHeaders) + ", Signature=" + signature}};
  request.body = std::move(upload.bytes);
  request.timeout = kS3Timeout;
  check_host_response(send_to_host(std::move(request)));
  // With a custom domain, the public URL holds the prefixed key without the bucket.
  const std::string url = s3->custom_domain
                              ? without_trailing_slashes(*s3->custom_domain) + sigv4_escape_path("/" + full_key)
                              : origin + sigv4_escape_path(object_path);
  return UploadResult{url, full_key};
}

// Sends a virtual-host style PUT, with the bucket as a subdomain of the endpoint host and the
// scheme taken from `endpoints` rather than from the config.
UploadResult upload_aliyun_oss(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints,
                               Clock::time_point now) {
  const auto* oss = std::get_if<models::provider::AliyunOss>(&config);
  if (oss == nullptr) throw ImageHostError::bad_config("not an Aliyun OSS config");
  if (oss->access_key_id.empty() || oss->access_key_secret.empty() || oss->bucket.empty() || oss->endpoint.empty()) {
    throw ImageHostError::bad_config("Aliyun OSS config missing required field");
  }
  check_image(upload);
  std::string_view host = oss->endpoint;
  while (host.starts_with("https://")) host.remove_prefix(8);
  while (host.starts_with("http://")) host.remove_prefix(7);
  // The key travels escaped in the address; the signed resource names it as it is.
  const std::string url =
      endpoints.oss_scheme + "://" + oss->bucket + "." + std::string(host) + sigv4_escape_path("/" + upload.object_key);
  const std::string date = http_date(now);
  // The lines are: verb, an empty Content-MD5 line, the content type, the date, then /bucket/key
  // unescaped. The date must be the same string sent in the Date header.
  const std::string string_to_sign =
      "PUT\n\n" + upload.mime + "\n" + date + "\n" + "/" + oss->bucket + "/" + upload.object_key;

  http::Request request;
  request.method = "PUT";
  request.url = url;
  request.headers = {
      {"Date", date},
      {"Content-Type", upload.mime},
      {"Authorization", "OSS " + oss->access_key_id + ":" + oss_signature(oss->access_key_secret, string_to_sign)}};
  request.body = std::move(upload.bytes);
  request.timeout = kOssTimeout;
  check_host_response(send_to_host(std::move(request)));
  const std::string public_url =
      oss->custom_domain ? without_trailing_slashes(*oss->custom_domain) + sigv4_escape_path("/" + upload.object_key)
                         : url;
  return UploadResult{public_url, upload.object_key};
}

// Uploads through a multipart form carrying the key, the token and the file. The token is made
// from the local key, while the result uses the key the host reports back.
UploadResult upload_qiniu(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints,
                          Clock::time_point now) {
  const auto* qiniu = std::get_if<models::provider::Qiniu>(&config);
  if (qiniu == nullptr) throw ImageHostError::bad_config("not a Qiniu config");
  if (qiniu->access_key.empty() || qiniu->secret_key.empty() || qiniu->bucket.empty() || qiniu->domain.empty()) {
    throw ImageHostError::bad_config("Qiniu config has empty access_key / secret_key / bucket / domain");
  }
  check_image(upload);
  const std::string token =
      qiniu_upload_token(qiniu->access_key, qiniu->secret_key, qiniu->bucket, upload.object_key, now);
  // A mime value that mime_problem rejects stops the upload before anything is sent.
  if (auto problem = publish::mime_problem(upload.mime)) throw ImageHostError::bad_config("bad mime: " + *problem);
  http::Request request;
  request.method = "POST";
  request.url = endpoints.qiniu_upload;
  request.form = {{"key", upload.object_key, std::nullopt, std::nullopt},
                  {"token", token, std::nullopt, std::nullopt},
                  {"file", std::move(upload.bytes), upload.filename, upload.mime}};
  request.timeout = kQiniuTimeout;
  const http::Response response = send_to_host(std::move(request));
  check_host_response(response);
  const nlohmann::json reply = read_host_json(response);
  if (!reply.is_object() || !reply.contains("key") || !reply["key"].is_string()) {
    throw ImageHostError::unexpected_response("no `key` in response");
  }
  const std::string key = reply["key"].get<std::string>();
  // The public URL joins the configured domain with the reported key, escaped as a path.
  return UploadResult{without_trailing_slashes(qiniu->domain) + sigv4_escape_path("/" + key), key};
}

}  // namespace kestrane::image_host
