#pragma once

// Uploading one image to an image host: what every host shares (the upload
// record and its object key, the error with its messages, the reading of a
// host's reply) and the six hosts' uploads. Nothing here keeps state or reads
// the settings: each call gets the host's settings and sends one request
// through the program's HTTP client.

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "models/image_host.hpp"
#include "lib/http/http_client.hpp"
#include "services/publishing/image_host_types.hpp"

namespace kestrane::image_host {

class ImageHostError : public std::exception {
 public:
  enum class Kind {
    network,
    auth_rejected,
    quota_exceeded,
    bad_config,
    host_returned,
    unexpected_response,
    file_too_large,
    bad_image,
  };

  static ImageHostError network(std::string detail) { return {Kind::network, "Network error: " + detail}; }
  static ImageHostError auth_rejected(std::string body) {
    return {Kind::auth_rejected, "Authentication rejected: " + body};
  }
  static ImageHostError quota_exceeded(std::string body) { return {Kind::quota_exceeded, "Quota exceeded: " + body}; }
  static ImageHostError bad_config(std::string detail) { return {Kind::bad_config, "Bad config: " + detail}; }
  static ImageHostError host_returned(std::uint16_t status, std::string body) {
    return {Kind::host_returned, "Host returned " + std::to_string(status) + ": " + body};
  }
  static ImageHostError unexpected_response(std::string detail) {
    return {Kind::unexpected_response, "Unexpected response: " + detail};
  }
  static ImageHostError file_too_large(std::uint64_t size, std::uint64_t limit) {
    return {Kind::file_too_large,
            "File too large: " + std::to_string(size) + " bytes (limit: " + std::to_string(limit) + " bytes)"};
  }
  /// An image no host should be sent: empty, or a name that cannot travel.
  static ImageHostError bad_image(std::string detail) { return {Kind::bad_image, "Bad image: " + detail}; }

  Kind kind() const { return kind_; }
  /// The whole message the front end receives.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ImageHostError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

/// The image of one upload and the key it is stored under where the program
/// names it (S3, OSS, Qiniu).
struct ImageUpload {
  std::string bytes;
  std::string filename;
  std::string mime;
  std::string object_key;
};

/// "YYYY/MM/DD/" + 8 digits of the bytes' BLAKE3 + "-" + the sanitised stem
/// of `filename` + its lower-cased extension, at most 200 bytes unless the
/// extension alone is longer.
std::string build_object_key(std::string_view bytes, std::string_view filename,
                             std::chrono::system_clock::time_point now);

ImageUpload make_upload(std::string bytes, std::string filename, std::string mime,
                        std::chrono::system_clock::time_point now);

/// Refuses an image no host should be sent: an empty one, or one whose name
/// holds a control character (a line break would end a header line).
void check_image(const ImageUpload& upload);

/// Where the hosts with a fixed address are reached. Tests point them at
/// loopback stand-ins; the program uses the public services.
struct Endpoints {
  std::string smms_upload = "https://sm.ms/api/v2/upload";
  std::string imgur_upload = "https://api.imgur.com/3/image";
  std::string qiniu_upload = "https://upload.qiniup.com";
  /// The scheme of Aliyun OSS bucket addresses.
  std::string oss_scheme = "https";
};

/// Throws for a reply outside 200..299: AuthRejected (401, 403),
/// QuotaExceeded (429), HostReturned otherwise, each with the whole body.
void check_host_response(const http::Response& response);

/// The reply body as JSON; UnexpectedResponse "json: {}" when it is not.
nlohmann::json read_host_json(const http::Response& response);

/// The result when its address is an http or https one: an upload's address
/// goes into the writer's document as a link. UnexpectedResponse naming the
/// host (`host`, its display name) otherwise.
UploadResult web_address_only(UploadResult result, std::string_view host);

/// Sends through the program's client; a failure is Network.
http::Response send_to_host(http::Request request);

inline constexpr std::uint64_t kSmmsLimit = 5'242'880;
inline constexpr std::uint64_t kImgurLimit = 10'485'760;

using Clock = std::chrono::system_clock;

UploadResult upload_custom(ImageUpload upload, const models::ProviderConfig& config);
UploadResult upload_smms(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints);
UploadResult upload_imgur(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints);
UploadResult upload_s3(ImageUpload upload, const models::ProviderConfig& config, Clock::time_point now);
UploadResult upload_aliyun_oss(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints,
                               Clock::time_point now);
UploadResult upload_qiniu(ImageUpload upload, const models::ProviderConfig& config, const Endpoints& endpoints,
                          Clock::time_point now);

// --- Signing, exposed for checks against published examples ---------------

/// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
/// The 32-byte HMAC-SHA256 of `message` under `key`.
std::string hmac_sha256(std::string_view key, std::string_view message);
/// Lower-case hexadecimal of any bytes.
std::string hex_encode(std::string_view bytes);
/// The SigV4 signing key: "AWS4"+secret over date, region, service, "aws4_request".
std::string sigv4_signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region,
                              std::string_view service);
/// A path with every byte but A-Z a-z 0-9 - . _ ~ and "/" as upper-case %XX.
std::string sigv4_escape_path(std::string_view path);

/// "%a, %d %b %Y %H:%M:%S GMT" in English whatever the process's locale.
std::string http_date(Clock::time_point now);
/// The OSS header signature: Base64 of HMAC-SHA1 under the secret.
std::string oss_signature(std::string_view secret, std::string_view string_to_sign);
/// The Qiniu upload token "ak:sign:encodedPolicy" for bucket:key, valid an hour.
std::string qiniu_upload_token(std::string_view access_key, std::string_view secret_key, std::string_view bucket,
                               std::string_view key, Clock::time_point now);

}  // namespace kestrane::image_host
