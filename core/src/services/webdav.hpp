#pragma once

// The WebDAV requests of a project's sync: a connection test, the listing of
// a collection, MKCOL, PUT and GET, each over the program's HTTP client with
// a time-out, and the reading of a multistatus reply with a namespace-aware
// XML parser. Failures are AppError::other with the request's message, or
// AppError::io for the local file of a PUT or GET.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::webdav {

/// Where the requests go and who sends them.
struct Connection {
  std::string base_url;  // as configured; trailing "/" removed when joined
  std::string username;
  std::string password;
  /// Covers one exchange from connecting to the last byte of the reply.
  std::chrono::milliseconds timeout{60'000};
};

/// One response element of a multistatus reply.
struct RemoteEntry {
  std::string href;
  std::optional<std::string> last_modified;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> content_length;
  bool is_collection = false;
};

/// The request URL of `remote_path` below the base URL: one "/" between
/// them, each segment of the path percent-encoded as a URL path segment.
std::string join_remote_url(std::string_view base_url, std::string_view remote_path);

/// "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

/// PROPFIND of depth 1 on a collection.
std::vector<RemoteEntry> list(const Connection& connection, std::string_view remote_path);
/// MKCOL; 405 (the collection exists) counts as success.
void mkcol(const Connection& connection, std::string_view remote_path);
/// PUT of the whole local file.
void put(const Connection& connection, std::string_view remote_path, const std::filesystem::path& local);
/// GET of a file's bytes.
std::string fetch(const Connection& connection, std::string_view remote_path);
/// GET into `local`, written through a sibling temporary file and a rename,
/// so a failed or cut download never changes the file. `before_replace`, when
/// given, runs just before the rename and may refuse it by returning false
/// (the download then counts as not done and nothing is written).
bool get(const Connection& connection, std::string_view remote_path, const std::filesystem::path& local,
         const std::function<bool()>& before_replace = {});
/// PROPFIND of depth 0 on the base URL: whether the server answers with a
/// success status. A transport failure throws "WebDAV connection test failed: {}".
bool test_connection(const Connection& connection);

/// The response elements of a multistatus reply, in document order. Elements
/// are matched by the "DAV:" namespace and local name, whatever the prefix;
/// entities are decoded; no DTD or external entity is loaded. A reply that is
/// not XML gives no entries.
std::vector<RemoteEntry> parse_multistatus(std::string_view reply);

/// `text` with each "%XX" replaced by its byte; the input unchanged when the
/// result is not UTF-8. A "%" without two hex digits after it stays.
std::string percent_decode_path(std::string_view text);

/// Seconds since the Unix epoch of an RFC 1123 date ("Sun, 06 Nov 1994
/// 08:49:37 GMT"); 0 when the text is not one.
std::uint64_t parse_http_date(std::string_view text);

}  // namespace kestrane::webdav
