/*
 * Downloads one URL over HTTPS into memory through the streaming HTTP client and turns every
 * outcome into either the body or a FetchFailure message. FetchLimits become request settings, the
 * head callback records the announced length and starts progress, each chunk is appended and
 * counted, and client exceptions and non-200 statuses are mapped to messages.
 */
#include "lib/update/https_get.hpp"

#include <charconv>
#include <chrono>
#include <string_view>
#include <system_error>

#include "lib/http/http_client.hpp"

namespace kestrane::update {
namespace {

// A download that names no time limit still ends: a stalled one after a
// minute without a byte, any other after a day.
constexpr std::chrono::seconds kStallLimit{60};
constexpr std::chrono::hours kNoTimeLimit{24};

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Reads Content-Length only when the whole header is a plain unsigned number: "1024" gives 1024,
// while "", " 1024" or "10k" give nothing.
std::optional<std::uint64_t> announced_length(const http::Response& head) {
  const std::optional<std::string> length = head.header("Content-Length");
  if (!length) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
  if (error != std::errc() || end != length->data() + length->size()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<std::string, FetchFailure> https_get(const std::string& url, const FetchLimits& limits,
                                                  const std::string& ca_file, const std::string& user_agent,
                                                  const FetchProgress& progress) {
  if (!url.starts_with("https://")) return FetchFailure{"Refusing to download over anything but HTTPS: " + url};
  http::Request request;
  request.url = url;
  if (!user_agent.empty()) request.headers.push_back({"User-Agent", user_agent});
  request.https_only = true;
  request.ca_file = ca_file;
  request.max_redirects = static_cast<int>(limits.max_redirects);
  request.max_reply_bytes = limits.max_bytes;
  // Zero or a negative timeout_ms gives no limit of its own, so the request gets the day-long cap
  // instead.
  request.timeout = limits.timeout_ms > 0 ? std::chrono::milliseconds(limits.timeout_ms) : kNoTimeLimit;
  request.connect_timeout = std::chrono::milliseconds(limits.connect_timeout_ms);
  request.stall_timeout = kStallLimit;

  std::string body;
  std::optional<std::uint64_t> announced;
  request.on_head = [&](const http::Response& head) {
    announced = announced_length(head);
    if (progress.started) progress.started(announced);
  };
  const http::ChunkFn take = [&](std::string_view bytes) {
    body.append(bytes);
    if (progress.chunk && !bytes.empty()) progress.chunk(bytes.size());
  };
  long status = 0;
  try {
    status = http::send_streaming(std::move(request), take).status;
  } catch (const http::ReplyTooLarge&) {
    return FetchFailure{"The download from " + url + " is larger than " + size_text(limits.max_bytes)};
  } catch (const http::NetworkError& error) {
    // A network error after fewer bytes than the server announced is reported as a cut-short
    // download, e.g. 400 of 1000 bytes; with no announced length, or once it was reached, the
    // client's own error text is used.
    if (announced && body.size() < *announced) {
      return FetchFailure{"The download from " + url + " ended early: only " + size_text(body.size()) + " arrived"};
    }
    return FetchFailure{"Could not download " + url + ": " + error.what()};
  }
  if (status != 200)
    return FetchFailure{"Could not download " + url + ": the server answered " + std::to_string(status)};
  return body;
}

}  // namespace kestrane::update
