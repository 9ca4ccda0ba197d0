#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kestrane::update {

/// How far one download may go.
struct FetchLimits {
  std::uint64_t max_bytes = 0;
  long timeout_ms = 0;  // the whole request; 0: no limit
  long connect_timeout_ms = 15'000;
  long max_redirects = 5;
};

/// Progress of one download: once when the body starts (its announced
/// length, if any), then each chunk's length as it arrives.
struct FetchProgress {
  std::function<void(std::optional<std::uint64_t> length)> started;
  std::function<void(std::uint64_t chunk)> chunk;
};

struct FetchFailure {
  std::string message;
};

/// GETs `url` through the HTTP client, over HTTPS only (redirects too), with the server's certificate
/// checked against the system's authorities, or against `ca_file` when one is
/// given. The body, or why there is none: a non-200 status, a body larger
/// than the limit, or one shorter than announced.
std::variant<std::string, FetchFailure> https_get(const std::string& url, const FetchLimits& limits,
                                                  const std::string& ca_file, const std::string& user_agent,
                                                  const FetchProgress& progress = {});

}  // namespace kestrane::update
