#pragma once

// What every request to a publishing platform shares: the one error type,
// the status check every reply passes before its body is used, the JSON
// reading of a reply, and the client call that turns transport failures into
// that error.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/http/http_client.hpp"

namespace kestrane::publish {

class PublishError : public std::exception {
 public:
  enum class Kind {
    network,
    auth_rejected,
    quota_exceeded,
    bad_config,
    platform_returned,
    unexpected_response,
    pandoc,
    image_upload,
  };

  static PublishError network(std::string detail) { return {Kind::network, "Network error: ", std::move(detail)}; }
  static PublishError auth_rejected(std::string detail) {
    return {Kind::auth_rejected, "Authentication rejected: ", std::move(detail)};
  }
  static PublishError quota_exceeded(std::string detail) {
    return {Kind::quota_exceeded, "Quota exceeded: ", std::move(detail)};
  }
  static PublishError bad_config(std::string detail) { return {Kind::bad_config, "Bad config: ", std::move(detail)}; }
  static PublishError platform_returned(std::uint16_t status, std::string body) {
    PublishError error{Kind::platform_returned, "Platform returned " + std::to_string(status) + ": ", std::move(body)};
    error.status_ = status;
    return error;
  }
  static PublishError unexpected_response(std::string detail) {
    return {Kind::unexpected_response, "Unexpected response: ", std::move(detail)};
  }
  static PublishError pandoc(std::string detail) {
    return {Kind::pandoc, "Pandoc conversion failed: ", std::move(detail)};
  }
  static PublishError image_upload(const std::string& name, std::string detail) {
    return {Kind::image_upload, "Image upload failed for " + name + ": ", std::move(detail)};
  }

  Kind kind() const { return kind_; }
  /// The text in the message's placeholder (for PlatformReturned, the body).
  const std::string& detail() const { return detail_; }
  std::uint16_t status() const { return status_; }
  /// The whole message the front end receives.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  PublishError(Kind kind, std::string prefix, std::string detail)
      : kind_(kind), detail_(std::move(detail)), message_(std::move(prefix) + detail_) {}

  Kind kind_;
  std::string detail_;
  std::string message_;
  std::uint16_t status_ = 0;
};

/// Whole-request time-outs of the publishing requests.
inline constexpr std::chrono::seconds kLookupTimeout{15};
inline constexpr std::chrono::seconds kPostTimeout{30};
inline constexpr std::chrono::seconds kImageTimeout{60};

/// Throws PublishError for a reply outside 200..299: AuthRejected for 401
/// and 403, QuotaExceeded for 429 ("HTTP {status}: {text}" or "HTTP
/// {status}"), PlatformReturned otherwise, with the body decoded in the
/// reply's charset and cut after 800 characters.
void check_publish_response(const http::Response& response);

/// The reply body as JSON; UnexpectedResponse "json: {}" when it is not.
nlohmann::json read_json(const http::Response& response);

/// Sends through the program's client; a transport failure or time-out is
/// Network with the client's description.
http::Response send_request(http::Request request);

/// Sends, checks the status and reads the JSON body.
nlohmann::json exchange(http::Request request);

/// `url` when it is an http or https address: what a platform hands back is
/// shown to the writer as a link. UnexpectedResponse naming the platform and
/// what the address was for otherwise.
std::string web_address_only(std::string url, std::string_view platform, std::string_view what);

/// The string at a JSON pointer, or nothing.
std::optional<std::string> string_at(const nlohmann::json& value, std::string_view pointer);
/// An unsigned integer member of an object (not a string, negative or fraction).
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key);

/// Whether a MIME type parses as type "/" subtype with optional parameters;
/// the reason when it does not.
std::optional<std::string> mime_problem(std::string_view mime);

}  // namespace kestrane::publish
