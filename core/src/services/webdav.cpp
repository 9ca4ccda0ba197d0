/*
 * A WebDAV client over the shared HTTP client. Each call joins the connection's base URL with a
 * percent-encoded remote path, builds a PROPFIND, MKCOL, PUT, LOCK, UNLOCK or GET request, and
 * sends it through exchange, which adds Basic credentials, the time-out and the session and turns
 * network failures into AppError. Replies that are a 207 Multi-Status are reduced to one status by
 * held_status. Multistatus XML is read by MultistatusReader, a streaming SAX reader that is fed
 * chunks and then finished, with its parse state in MultistatusReader::State. Helpers strip
 * credentials from URLs for messages, decode paths and turn HTTP dates into epoch seconds.
 */
#include "services/webdav.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "services/base64.hpp"
#include "lib/http/http_client.hpp"
#include "util/percent_encode.hpp"
#include "util/utf8.hpp"

namespace kestrane::webdav {
namespace {

// Asks for the resource type alone; only test_connection sends it, where any 2xx reply is enough.
constexpr std::string_view kDepth0Body =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/></d:prop></d:propfind>)";

// The listing asks for the entity tag as well: with the time and the length
// it tells a changed server copy from an unchanged one even when two uploads
// fall in the same second.
constexpr std::string_view kDepth1Body =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop>\n"
    "    <d:getlastmodified/>\n"
    "    <d:getcontentlength/>\n"
    "    <d:getetag/>\n"
    "    <d:resourcetype/>\n"
    "  </d:prop>\n"
    "</d:propfind>";

// The owner's text goes between kLockBodyStart and kLockBodyEnd after xml_text has escaped it, so
// an owner cannot close the owner element early.
constexpr std::string_view kLockBodyStart =
    R"(<?xml version="1.0" encoding="utf-8"?><d:lockinfo xmlns:d="DAV:"><d:lockscope><d:exclusive/></d:lockscope>)"
    R"(<d:locktype><d:write/></d:locktype><d:owner>)";
constexpr std::string_view kLockBodyEnd = "</d:owner></d:lockinfo>";

// Asks for the lock discovery alone; locks_on keeps only the locks of the first response it names.
constexpr std::string_view kLockDiscoveryBody =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:lockdiscovery/></d:prop>)"
    R"(</d:propfind>)";

// The most locks kept of one resource's lock discovery.
constexpr std::size_t kMaxLocksPerEntry = 16;

// Escapes the three characters that matter in element content; quotes stay as they are because the
// text never lands in an attribute. For example "a<b&c" becomes "a&lt;b&amp;c".
std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The bytes a path segment keeps: the unreserved ones, the sub-delimiters, ":" and "@".
bool keeps_in_segment(unsigned char c) {
  // "/", "?" and "#" are not kept, so a segment's text can never add a path level or start a
  // query.
  return is_url_unreserved(c) || std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string encode_segment(std::string_view segment) { return percent_encode(segment, keeps_in_segment); }

// The credentials are sent with every request as username ":" password, base64-encoded.
std::vector<http::Header> auth_headers(const Connection& connection) {
  return {{"Authorization", "Basic " + encode_base64(connection.username + ":" + connection.password)}};
}

/// Sends the request with the connection's credentials and time-out; the
/// body of a successful reply goes to `on_chunk` when one is given. A reply
/// past its limit throws http::ReplyTooLarge as it is when `limit_as_is`.
http::Response exchange(const Connection& connection, http::Request request, std::string_view what,
                        const http::ChunkFn& on_chunk = {}, bool limit_as_is = false) {
  // The connection's settings replace whatever the caller put in the request.
  request.timeout = connection.timeout;
  request.session = connection.session;
  // Authorization comes first and the request's own headers follow it.
  auto headers = auth_headers(connection);
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  request.headers = std::move(headers);
  // The URL is copied before the request is moved into the send, because the error messages below
  // need it.
  const std::string url = request.url;
  try {
    return on_chunk ? http::send_streaming(std::move(request), on_chunk) : http::send(std::move(request));
  } catch (const http::ReplyTooLarge& error) {
    // list_tree sets limit_as_is so it can catch ReplyTooLarge and fall back rather than fail.
    if (limit_as_is) throw;
    // The limit is shown in whole MiB: a limit of 8388608 bytes gives "8 MiB". The URL loses its
    // credentials first.
    throw AppError::other("WebDAV " + std::string(what) + " " + without_credentials(url) + " sent more than " +
                          std::to_string(error.limit() >> 20) + " MiB");
  } catch (const http::NetworkError& error) {
    throw AppError::other("WebDAV " + std::string(what) + " failed: " + error.what());
  }
}

// 207 counts here as well; done is the test that rejects it.
bool success(long status) { return status >= 200 && status <= 299; }

/// The path an href or a request URL names, percent-decoded, without a
/// trailing "/": for an absolute URL, what follows its authority, up to a
/// query or fragment.
std::string named_path(std::string_view href) {
  if (const auto scheme = href.find("://"); scheme != std::string_view::npos) {
    const auto path = href.find('/', scheme + 3);
    href = path == std::string_view::npos ? std::string_view("/") : href.substr(path);
  }
  // When there is no "?" or "#", find_first_of gives npos and the whole text is kept.
  href = href.substr(0, href.find_first_of("?#"));
  std::string path = percent_decode_path(href);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

/// The status a reply to a request other than PROPFIND (sent to `url`)
/// stands for: its own, or, for a 207 Multi-Status, what the reply holds
/// (a 423 among them first, else the first that is not a success, wherever
/// it is named: a lock held on the collection names the collection). A
/// success counts only for the resource asked for: 200 when the reply names
/// that one with a success and nothing with a failure. Otherwise the reply
/// stays 207, which `done` does not take for a success: a server that did
/// not say the work was done did not do it.
long held_status(const http::Response& response, std::string_view url) {
  // Any reply other than 207 keeps its own status.
  if (response.status != 207) return response.status;
  const std::string asked = named_path(url);
  bool asked_done = false;
  long failure = 0;
  for (const RemoteEntry& entry : parse_multistatus(response.body)) {
    if (!entry.status) continue;
    // A 423 wins at once, even over a failure met earlier in the reply.
    if (*entry.status == 423) return 423;
    if (!success(*entry.status)) {
      if (failure == 0) failure = *entry.status;
    } else if (named_path(entry.href) == asked) {
      asked_done = true;
    }
  }
  if (failure != 0) return failure;
  return asked_done ? 200 : 207;
}

// A 2xx status, except 207 left unresolved by held_status.
bool done(long status) { return success(status) && status != 207; }

[[noreturn]] void fail_status(std::string_view what, const std::string& url, long status) {
  throw AppError::other("WebDAV " + std::string(what) + " " + without_credentials(url) + " returned " +
                        status_text(status));
}

// Text that is all whitespace gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Takes one leading "+" and then digits only. from_chars rejects "-", overflow and trailing bytes,
// so "+07" gives 7 and "7s" fails.
bool parse_unsigned(std::string_view text, std::uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Trailing slashes of the base and leading slashes of the path are dropped, then each segment is
// encoded separately and rejoined with "/". A path "a/" ends in an empty segment and so keeps its
// trailing slash, and an empty path gives the base followed by "/".
std::string join_remote_url(std::string_view base_url, std::string_view remote_path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  while (!remote_path.empty() && remote_path.front() == '/') remote_path.remove_prefix(1);
  std::string url(base_url);
  url += '/';
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = remote_path.find('/', start);
    // When no slash is left, npos is passed as the length, which takes the rest of the path.
    url += encode_segment(remote_path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

// Linear search, so the order of the entries does not matter, but the array size must equal the
// count of entries. 423 gives "423 Locked"; an unlisted 418 gives "418 <unknown status code>".
std::string status_text(long status) {
  static constexpr std::array<std::pair<long, std::string_view>, 40> phrases{{
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {100, "Continue"},
      {203, "Non-Authoritative Information"},
      {205, "Reset Content"},
  }};
  std::string text = std::to_string(status);
  for (const auto& [code, phrase] : phrases) {
    if (code == status) return text + " " + std::string(phrase);
  }
  return text + " <unknown status code>";
}

namespace {

// Every listing asks for the same four properties, whatever its depth, and its reply is capped at
// kMaxListingBytes.
http::Request listing_request(std::string url, std::string depth) {
  http::Request request;
  request.method = "PROPFIND";
  request.url = std::move(url);
  request.headers = {{"Depth", std::move(depth)}, {"Content-Type", "application/xml"}};
  request.body = std::string(kDepth1Body);
  request.max_reply_bytes = kMaxListingBytes;
  return request;
}

}  // namespace

// Fails with AppError on a non-2xx status, on an empty or unparseable listing, and when there are
// more entries than the reader keeps.
std::vector<RemoteEntry> list(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  // The listing is read as it arrives; only its entries are kept.
  MultistatusReader reader;
  try {
    // The reader may throw TooManyEntries in the middle of the stream; the catch below turns that
    // into a message.
    const http::Response response = exchange(connection, listing_request(url, "1"), "PROPFIND",
                                             [&](std::string_view bytes) { reader.feed(bytes); });
    if (!success(response.status)) fail_status("PROPFIND", url, response.status);
    std::vector<RemoteEntry> entries = reader.finish();
    // A listing names at least the collection itself: one that names
    // nothing (no XML, or none the reader could take) is no listing.
    if (entries.empty()) {
      throw AppError::other("WebDAV PROPFIND " + without_credentials(url) + " returned no listing");
    }
    return entries;
  } catch (const MultistatusReader::TooManyEntries&) {
    throw AppError::other("WebDAV PROPFIND " + without_credentials(url) + " listed more than " +
                          std::to_string(MultistatusReader::kMaxListingEntries) + " entries");
  }
}

// Asks for the whole tree in one Depth: infinity request. Any failure, whether a status, an empty
// listing, too many entries, too large a reply or an AppError from the exchange, gives nullopt
// instead of throwing.
std::optional<std::vector<RemoteEntry>> list_tree(const Connection& connection, std::string_view remote_path) {
  MultistatusReader reader;
  try {
    const http::Response response = exchange(
        connection, listing_request(join_remote_url(connection.base_url, remote_path), "infinity"), "PROPFIND",
        [&](std::string_view bytes) { reader.feed(bytes); }, true);
    if (!success(response.status)) return std::nullopt;
    std::vector<RemoteEntry> entries = reader.finish();
    if (entries.empty()) return std::nullopt;
    return entries;
  } catch (const MultistatusReader::TooManyEntries&) {
    return std::nullopt;
  } catch (const http::ReplyTooLarge&) {
    return std::nullopt;
  } catch (const AppError&) {
    // No whole tree within the time of one request (a large collection on a
    // slow line), or no answer at all: the folders' own listings tell.
    return std::nullopt;
  }
}

// A 405 is let through: MKCOL on a collection that already exists is refused with 405, so the
// collection is there either way.
void mkcol(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "MKCOL";
  request.url = url;
  const long status = held_status(exchange(connection, std::move(request), "MKCOL"), url);
  if (!done(status) && status != 405) fail_status("MKCOL", url, status);
}

// A 412 and a 423 come back as outcomes, any other status that is not done throws, and on success
// the reply's ETag header is kept when there is one. if_none_match sends "*", so that PUT only
// creates.
PutReply put(const Connection& connection, std::string_view remote_path, std::string bytes,
             const PutCondition& condition) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "PUT";
  request.url = url;
  if (condition.lock_token && condition.lock_root) {
    // The token names the lock of another resource: the list is tagged with it.
    request.headers.push_back({"If", "<" + join_remote_url(connection.base_url, *condition.lock_root) + "> (<" +
                                         *condition.lock_token + ">)"});
  } else if (condition.lock_token) {
    // The untagged form applies the token to the resource being written.
    request.headers.push_back({"If", "(<" + *condition.lock_token + ">)"});
  }
  if (condition.if_match) request.headers.push_back({"If-Match", *condition.if_match});
  if (condition.if_none_match) request.headers.push_back({"If-None-Match", "*"});
  request.body = std::move(bytes);
  const http::Response response = exchange(connection, std::move(request), "PUT");
  const long status = held_status(response, url);
  PutReply reply;
  if (status == 412) {
    reply.outcome = PutReply::Outcome::precondition_failed;
  } else if (status == 423) {
    reply.outcome = PutReply::Outcome::locked;
  } else if (!done(status)) {
    fail_status("PUT", url, status);
  } else {
    reply.etag = response.header("ETag");
  }
  return reply;
}

// A Depth 0 PROPFIND that returns the first entry of the reply, which at depth 0 is the resource
// itself. 404 and an empty reply give nullopt. A 207 passes success and is parsed.
std::optional<RemoteEntry> stat(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kDepth1Body);
  const http::Response response = exchange(connection, std::move(request), "PROPFIND");
  if (response.status == 404) return std::nullopt;
  if (!success(response.status)) fail_status("PROPFIND", url, response.status);
  std::vector<RemoteEntry> entries = parse_multistatus(response.body);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

// The lock asks for a 60-second timeout, so a lock that is never released ends by itself.
// whole_collection locks everything below too.
LockReply lock(const Connection& connection, std::string_view remote_path, std::string_view owner,
               bool whole_collection) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "LOCK";
  request.url = url;
  request.headers = {
      {"Depth", whole_collection ? "infinity" : "0"}, {"Timeout", "Second-60"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kLockBodyStart) + xml_text(owner) + std::string(kLockBodyEnd);
  const http::Response response = exchange(connection, std::move(request), "LOCK");
  const long status = held_status(response, url);
  LockReply reply;
  if (status == 423) {
    reply.outcome = LockReply::Outcome::busy;
    return reply;
  }
  // Any other status that is not done returns the reply's default outcome without a token.
  if (!done(status)) return reply;
  std::string token = trimmed(response.header("Lock-Token").value_or(""));
  // The header carries the token in angle brackets: "<opaquelocktoken:x>" becomes
  // "opaquelocktoken:x". unlock and put add the brackets back.
  if (token.size() >= 2 && token.front() == '<' && token.back() == '>') token = token.substr(1, token.size() - 2);
  if (token.empty()) return reply;
  reply.outcome = LockReply::Outcome::held;
  reply.token = std::move(token);
  // Taken from the raw status, since held_status maps successes to 200 or 207 and would hide a
  // 201.
  reply.created = response.status == 201;
  return reply;
}

// Never throws. It answers whether the server said the lock was released, and false on any
// exception.
bool unlock(const Connection& connection, std::string_view remote_path, const std::string& token) noexcept {
  try {
    http::Request request;
    request.method = "UNLOCK";
    const std::string url = join_remote_url(connection.base_url, remote_path);
    request.url = url;
    request.headers = {{"Lock-Token", "<" + token + ">"}};
    return done(held_status(exchange(connection, std::move(request), "UNLOCK"), url));
  } catch (...) {
    // The lock ends by itself within a minute.
    return false;
  }
}

// The active locks the server reports for the resource itself, at most kMaxLocksPerEntry of them.
// A 404 or an empty reply gives none.
std::vector<ActiveLock> locks_on(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kLockDiscoveryBody);
  const http::Response response = exchange(connection, std::move(request), "PROPFIND");
  if (response.status == 404) return {};
  if (!success(response.status)) fail_status("PROPFIND", url, response.status);
  std::vector<RemoteEntry> entries = parse_multistatus(response.body);
  if (entries.empty()) return {};
  return std::move(entries.front().locks);
}

std::string without_credentials(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

// The body is passed to sink as it arrives, capped at max_bytes. The answer is the reply's ETag
// header, if there is one.
std::optional<std::string> get(const Connection& connection, std::string_view remote_path,
                               const std::function<void(std::string_view)>& sink, std::uint64_t max_bytes) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "GET";
  request.url = url;
  request.max_reply_bytes = max_bytes;
  const http::Response response = exchange(connection, std::move(request), "GET", sink);
  if (!success(response.status)) fail_status("GET", url, response.status);
  return response.header("ETag");
}

// Builds its request by hand rather than through exchange: it sends to the base URL without
// trailing slashes and answers whether the status is 2xx, with errors passed through as_app_errors
// under the given prefix.
bool test_connection(const Connection& connection) {
  std::string url(connection.base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  http::Request request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kDepth0Body);
  request.timeout = connection.timeout;
  request.session = connection.session;
  auto headers = auth_headers(connection);
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  request.headers = std::move(headers);
  return as_app_errors([&] { return success(http::send(std::move(request)).status); },
                       "WebDAV connection test failed: ");
}

// ------------------------------------------------------------ multistatus

namespace {

/// The code of a status line ("HTTP/1.1 423 Locked" gives 423); nothing
/// when it has none.
std::optional<long> status_code(std::string_view line) {
  // The code is the three characters after the first space. "HTTP/1.1 423 Locked" gives 423, while
  // "HTTP/1.1 42" gives nothing because the digits stop before three.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  line.remove_prefix(space + 1);
  long code = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + std::min<std::size_t>(line.size(), 3), code);
  if (error != std::errc{} || end != line.data() + 3) return std::nullopt;
  return code;
}

// An element counts only in the "DAV:" namespace; one with no namespace never matches.
bool is_dav(const xmlChar* uri, const xmlChar* local, std::string_view name) {
  return uri != nullptr && std::string_view(reinterpret_cast<const char*>(uri)) == "DAV:" &&
         std::string_view(reinterpret_cast<const char*>(local)) == name;
}

// The longest text kept of one property; a longer one is cut there.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;

}  // namespace

// Parse state shared by the SAX callbacks. depth counts the open elements, and each construct
// being read remembers the depth where it opened, so it closes when on_end meets that same depth.
struct MultistatusReader::State {
  State(std::vector<RemoteEntry>& out, std::size_t most) : entries(out), limit(most) {}

  std::vector<RemoteEntry>& entries;
  std::size_t limit;
  xmlParserCtxtPtr parser = nullptr;
  bool too_many = false;

  int depth = 0;
  int response_depth = 0;  // depth of the open response element, 0 outside one
  RemoteEntry entry;
  bool has_href = false;
  // The lock of the lock discovery being read, and where it and its token started.
  int lock_depth = 0;
  int token_depth = 0;
  ActiveLock lock;
  // The propstat being read: whether it names the content length, and its status.
  int propstat_depth = 0;
  bool propstat_names_length = false;
  std::string propstat_status;
  // The property whose text is being gathered, and where it started.
  enum class Field {
    none,
    href,
    last_modified,
    etag,
    length,
    owner,
    token,
    status,
    response_status
  } field = Field::none;
  int field_depth = 0;
  std::string text;

  // libxml2's SAX2 callbacks get the State as their user data and forward element names and
  // namespaces to the member handlers.
  static void start(void* self, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
                    int, const xmlChar**) {
    static_cast<State*>(self)->on_start(uri, local);
  }
  static void end(void* self, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
    static_cast<State*>(self)->on_end(uri, local);
  }
  static void characters(void* self, const xmlChar* bytes, int length) {
    auto* state = static_cast<State*>(self);
    // Text is kept only while a field is open, and only up to kMaxFieldBytes; CDATA sections come
    // through here too.
    if (state->field == Field::none || state->text.size() >= kMaxFieldBytes) return;
    state->text.append(reinterpret_cast<const char*>(bytes),
                       std::min<std::size_t>(static_cast<std::size_t>(length), kMaxFieldBytes - state->text.size()));
  }

  void on_start(const xmlChar* uri, const xmlChar* local) {
    ++depth;
    // Outside a response only the start of a response is noticed, and every per-response field is
    // reset for it.
    if (response_depth == 0) {
      if (is_dav(uri, local, "response")) {
        response_depth = depth;
        entry = RemoteEntry{};
        has_href = false;
        lock_depth = 0;
        token_depth = 0;
        propstat_depth = 0;
      }
      return;
    }
    // A collection element anywhere in the response marks it, even while a field's text is being
    // gathered.
    if (is_dav(uri, local, "collection")) entry.is_collection = true;
    // While a field is open, nested elements only add their text to it; an owner holding an href
    // keeps that href as owner text.
    if (field != Field::none) return;
    // Only a propstat that is a direct child of the response counts.
    if (depth == response_depth + 1 && is_dav(uri, local, "propstat")) {
      propstat_depth = depth;
      propstat_names_length = false;
      propstat_status.clear();
      return;
    }
    // A status directly under a propstat is that propstat's status. One directly under the
    // response, checked next, is the response's own status, which held_status reads.
    if (propstat_depth != 0 && depth == propstat_depth + 1 && is_dav(uri, local, "status")) {
      field = Field::status;
      field_depth = depth;
      text.clear();
      return;
    }
    if (depth == response_depth + 1 && is_dav(uri, local, "status")) {
      field = Field::response_status;
      field_depth = depth;
      text.clear();
      return;
    }
    // Noted even when the length is not taken as a field, so that a refused second length is still
    // marked.
    if (propstat_depth != 0 && is_dav(uri, local, "getcontentlength")) propstat_names_length = true;
    if (lock_depth == 0 && is_dav(uri, local, "activelock")) {
      lock_depth = depth;
      lock = ActiveLock{};
      return;
    }
    if (lock_depth != 0) {
      // The owner's text, nested elements included, and the token's href.
      if (is_dav(uri, local, "owner")) {
        // The owner field closes at the owner's own depth, which is set below, so all of its
        // nested text is gathered.
        field = Field::owner;
      } else if (is_dav(uri, local, "locktoken")) {
        // locktoken itself is not a field: only an href inside it becomes the token.
        token_depth = depth;
      } else if (token_depth != 0 && is_dav(uri, local, "href")) {
        field = Field::token;
      }
    } else if (depth == response_depth + 1 && !has_href && is_dav(uri, local, "href")) {
      // The href is a direct child; a nested one would belong to another element.
      field = Field::href;
    } else if (!entry.last_modified && is_dav(uri, local, "getlastmodified")) {
      // A property already set is not read again. An empty one is never set, so a later one can
      // still count.
      field = Field::last_modified;
    } else if (!entry.etag && is_dav(uri, local, "getetag")) {
      field = Field::etag;
    } else if (!entry.content_length && is_dav(uri, local, "getcontentlength")) {
      field = Field::length;
    }
    if (field != Field::none) {
      field_depth = depth;
      text.clear();
    }
  }

  void on_end(const xmlChar* uri, const xmlChar* local) {
    // A field closes only at the depth it opened at, not at the end of some nested element.
    if (field != Field::none && depth == field_depth) take_field();
    if (token_depth != 0 && depth == token_depth) token_depth = 0;
    if (propstat_depth != 0 && depth == propstat_depth) {
      propstat_depth = 0;
      // "HTTP/1.1 404 Not Found": the status code is the second word.
      const auto space = propstat_status.find(' ');
      // OK means the code after the first space starts with "2". "HTTP/1.1 404 Not Found" is not
      // OK, so a propstat naming getcontentlength under that status marks the length as refused.
      const bool ok = space != std::string::npos && propstat_status.compare(space + 1, 1, "2") == 0;
      if (propstat_names_length && !ok && !propstat_status.empty()) entry.length_refused = true;
    }
    if (lock_depth != 0 && depth == lock_depth) {
      lock_depth = 0;
      // Locks past kMaxLocksPerEntry are dropped.
      if (entry.locks.size() < kMaxLocksPerEntry) entry.locks.push_back(std::move(lock));
    }
    if (response_depth != 0 && depth == response_depth && is_dav(uri, local, "response")) {
      response_depth = 0;
      // A reply with exactly `limit` responses is kept. Only a further complete response stops the
      // parser and is not stored.
      if (entries.size() == limit) {
        too_many = true;
        xmlStopParser(parser);
      } else {
        entries.push_back(std::move(entry));
      }
    }
    // Decremented last, so the checks above compare against the closing element's own depth.
    --depth;
  }

  // The first non-empty text of each property counts.
  void take_field() {
    // The field is closed even when its value is empty, so a later one of the same kind can still
    // be read.
    std::string value = trimmed(text);
    const Field done = field;
    field = Field::none;
    if (value.empty()) return;
    switch (done) {
      case Field::href:
        entry.href = std::move(value);
        has_href = true;
        break;
      case Field::last_modified:
        entry.last_modified = std::move(value);
        break;
      case Field::etag:
        entry.etag = std::move(value);
        break;
      case Field::length: {
        std::uint64_t number = 0;
        // Only a number that fills the whole trimmed text is taken: "12" is, "12 KB" is not.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc{} && end == value.data() + value.size()) entry.content_length = number;
        break;
      }
      case Field::owner:
        lock.owner = std::move(value);
        break;
      case Field::token:
        lock.token = std::move(value);
        break;
      case Field::status:
        propstat_status = std::move(value);
        break;
      case Field::response_status:
        // Stays nullopt when the status line has no three-digit code.
        entry.status = status_code(value);
        break;
      case Field::none:
        break;
    }
  }
};

MultistatusReader::MultistatusReader(std::size_t max_entries) : max_entries_(max_entries) {}

MultistatusReader::~MultistatusReader() {
  // The parser context is freed here; State itself goes with state_.
  if (state_ && state_->parser != nullptr) xmlFreeParserCtxt(state_->parser);
}

void MultistatusReader::feed(std::string_view bytes) {
  // Once parsing has failed, later bytes are ignored; empty chunks are skipped before a parser is
  // made.
  if (failed_ || bytes.empty()) return;
  if (!state_) {
    // The library's global tables are made once, before any parser: left to
    // the first parsers, two threads could each make them and lose one.
    static const bool library_ready = (xmlInitParser(), true);
    (void)library_ready;
    state_ = std::make_unique<State>(entries_, max_entries_);
    // Zeroed, then marked as SAX2 so that the namespaced element callbacks are the ones used.
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &State::start;
    handler.endElementNs = &State::end;
    handler.characters = &State::characters;
    handler.cdataBlock = &State::characters;
    // State's address stays fixed inside the unique_ptr, so it can serve as the callbacks' user
    // data.
    state_->parser = xmlCreatePushParserCtxt(&handler, state_.get(), nullptr, 0, "reply.xml");
    if (state_->parser == nullptr) throw std::bad_alloc();
    // No DTD or external entity is loaded and no entity is substituted: only
    // the predefined and character entities are decoded.
    xmlCtxtUseOptions(state_->parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  while (!bytes.empty() && !failed_) {
    // Fed in pieces of at most 1 MiB so that each length fits the int the parser takes.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 << 20);
    // A parse error marks the reader failed, so finish returns no entries.
    if (xmlParseChunk(state_->parser, bytes.data(), static_cast<int>(piece), 0) != 0) failed_ = true;
    bytes.remove_prefix(piece);
  }
  // Checked after every feed, so a listing with too many entries fails while it is still arriving.
  if (state_->too_many) throw TooManyEntries();
}

std::vector<RemoteEntry> MultistatusReader::finish() {
  // No bytes, a parse error, an unfinished document or one that is not well formed all give no
  // entries. Otherwise the gathered entries are moved out.
  if (!state_ || failed_) return {};
  if (xmlParseChunk(state_->parser, nullptr, 0, 1) != 0 || state_->parser->wellFormed == 0) return {};
  if (state_->too_many) throw TooManyEntries();
  return std::move(entries_);
}

std::vector<RemoteEntry> parse_multistatus(std::string_view reply) {
  MultistatusReader reader;
  reader.feed(reply);
  return reader.finish();
}

// "%" followed by two hex digits becomes one byte, and anything else is copied as it is: "/a%20b"
// gives "/a b", "/%zz" stays "/%zz". When the decoded bytes are not valid UTF-8, the text is
// returned undecoded.
std::string percent_decode_path(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex(text[i + 1]);
      const int low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  if (!utf8::is_valid(out)) return std::string(text);
  return out;
}

// Reads the form "Sun, 06 Nov 1994 08:49:37 GMT": the second word is the day, the third the month,
// the fourth the year and the fifth the clock, and the zone is ignored. Answers seconds since
// 1970, or 0 when the text does not parse.
std::uint64_t parse_http_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  // Fewer than five words cannot hold a day, a month, a year and a clock.
  if (pieces.size() < 5) return 0;
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::uint64_t month = 0;
  for (std::size_t m = 0; m < months.size(); ++m) {
    // Month names must match exactly, including case.
    if (pieces[2] == months[m]) month = m + 1;
  }
  if (month == 0) return 0;
  std::uint64_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!parse_unsigned(pieces[1], day) || !parse_unsigned(pieces[3], year)) return 0;
  std::vector<std::string_view> clock;
  std::string_view rest = pieces[4];
  while (true) {
    const auto colon = rest.find(':');
    clock.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // Seconds are required: "08:49" gives 0.
  if (clock.size() < 3) return 0;
  if (!parse_unsigned(clock[0], hour) || !parse_unsigned(clock[1], minute) || !parse_unsigned(clock[2], second)) {
    return 0;
  }
  std::uint64_t days = 0;
  // Years up to 1970 add no whole years, so an earlier year counts only its months and days.
  if (year > 1970) {
    auto leaps_through = [](std::uint64_t y) { return y / 4 - y / 100 + y / 400; };
    // For 1973 this gives 365 * 3 + 478 - 477 = 1096 days, the one extra day being 1972's leap
    // day.
    days = 365 * (year - 1970) + leaps_through(year - 1) - leaps_through(1969);
  }
  // Eleven lengths are enough because December's days are never summed for a later month.
  static constexpr std::array<std::uint64_t, 11> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
  for (std::uint64_t m = 1; m < month; ++m) days += (m == 2 && is_leap(year)) ? 29 : lengths[m - 1];
  // "Thu, 01 Jan 1970 00:00:01 GMT" gives (0 + 1 - 1) * 86400 + 1 = 1.
  return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace kestrane::webdav
