#include "lib/update/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrane::update {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Transfer {
  CURL* handle = nullptr;
  const FetchLimits* limits = nullptr;
  const FetchProgress* progress = nullptr;
  std::string body;
  bool announced = false;
  bool too_large = false;

  void announce() {
    if (announced) return;
    announced = true;
    if (!progress->started) return;
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      progress->started(static_cast<std::uint64_t>(length));
    } else {
      progress->started(std::nullopt);
    }
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer.body.size() + bytes > transfer.limits->max_bytes) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  transfer.announce();
  transfer.body.append(data, bytes);
  if (transfer.progress->chunk && bytes > 0) transfer.progress->chunk(bytes);
  return bytes;
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

std::variant<std::string, FetchFailure> https_get(const std::string& url, const FetchLimits& limits,
                                                  const std::string& ca_file, const std::string& user_agent,
                                                  const FetchProgress& progress) {
  if (!url.starts_with("https://")) return FetchFailure{"Refusing to download over anything but HTTPS: " + url};
  init_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return FetchFailure{"Could not start a download"};
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.handle = curl;
  transfer.limits = &limits;
  transfer.progress = &progress;
  char error[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  // A stalled server must not hold the download forever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return FetchFailure{"The download from " + url + " is larger than " + size_text(limits.max_bytes)};
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const bool cut_short = announced >= 0 && transfer.body.size() < static_cast<std::uint64_t>(announced);
  if (result == CURLE_PARTIAL_FILE || (result != CURLE_OK && cut_short)) {
    return FetchFailure{"The download from " + url + " ended early: only " + size_text(transfer.body.size()) +
                        " arrived"};
  }
  if (result != CURLE_OK) {
    return FetchFailure{"Could not download " + url + ": " + (error[0] != '\0' ? error : curl_easy_strerror(result))};
  }
  if (status != 200)
    return FetchFailure{"Could not download " + url + ": the server answered " + std::to_string(status)};
  transfer.announce();
  return std::move(transfer.body);
}

}  // namespace kestrane::update
