#pragma once

// The program's one HTTP client, over libcurl. Every feature that talks to a
// web service (publishing, image hosts) sends its requests through `send`.
//
// What it guarantees, whatever the caller asks:
// - one time-out covers the whole exchange, from connecting to the last byte
//   of the reply body;
// - TLS certificates and host names are always verified;
// - only the headers the caller names are sent: libcurl's own Accept,
//   Expect and form Content-Type are suppressed, and no User-Agent is added;
// - a header name or value carrying a control character (CR and LF among
//   them) is refused before anything is sent;
// - redirects are followed (at most ten) only while they stay on http or
//   https and never go from https down to http; the Authorization header is
//   dropped as soon as a redirect leaves the first origin, and a body is
//   never sent again to another origin;
// - nothing is logged: requests carry credentials.

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::http {

struct Header {
  std::string name;
  std::string value;
};

/// One part of a multipart/form-data body. A part with neither a file name
/// nor a content type is sent without a Content-Type line.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

struct Request {
  std::string method = "GET";
  std::string url;
  /// Sent in this order. An empty value is sent as an empty header.
  std::vector<Header> headers;
  /// A raw body, sent as given; the caller names its Content-Type.
  std::optional<std::string> body;
  /// A multipart/form-data body when not empty (the client writes its
  /// Content-Type with the boundary); `body` must then be absent.
  std::vector<FormPart> form;
  std::chrono::milliseconds timeout{15'000};
};

struct Response {
  long status = 0;
  /// The headers of the final reply, in the order received.
  std::vector<Header> headers;
  std::string body;

  /// The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

/// The request could not be formed, sent or answered in time; the message
/// describes what went wrong and never carries a header value.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Sends the request and gives the final reply, whatever its status.
/// Throws NetworkError.
Response send(Request request);

// --- Streamed replies ------------------------------------------------------
// For replies read while they arrive (AI services): the same request rules
// and guarantees as `send`, except that redirects are not followed (a
// redirect reaches the sink as its status and body), and the transfer can be
// cancelled from another thread at any moment, waking its wait at once.

/// Receives a streamed reply, on the thread that runs `stream`.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  /// The final reply's status, once its head has arrived (before any data).
  virtual void on_head(long status) = 0;
  /// One piece of the body as it arrived; false ends the transfer quietly.
  virtual bool on_data(std::string_view bytes) = 0;
};

enum class StreamEnd {
  finished,   // the reply ended, or the sink asked for no more
  cancelled,  // the cancel fired first
};

/// A cancel for one streamed transfer, shared by the transfer and whoever
/// may stop it. Firing it before, during or after the transfer is safe and
/// never lost: a transfer that starts after the fire ends at once.
class StreamCancel {
 public:
  StreamCancel() = default;
  StreamCancel(const StreamCancel&) = delete;
  StreamCancel& operator=(const StreamCancel&) = delete;

  void fire();
  bool fired() const;

 private:
  friend StreamEnd stream(Request request, StreamSink& sink, StreamCancel& cancel);
  mutable std::mutex mutex_;
  bool fired_ = false;
  void* waiting_ = nullptr;  // the libcurl multi handle of the running transfer
};

/// Sends the request and hands the reply to `sink` while it arrives. Throws
/// NetworkError for a request that cannot be formed, sent or read in time;
/// the sink's on_head tells whether the failure came before or after the head.
StreamEnd stream(Request request, StreamSink& sink, StreamCancel& cancel);

/// `value` percent-encoded as one URL path segment: everything but the
/// unreserved characters (A-Z a-z 0-9 - . _ ~) becomes %XX, so "/", "?",
/// "#" and "%" cannot change the request's target. "." and ".." are
/// encoded whole ("%2E", "%2E%2E") so that they cannot climb.
std::string path_segment(std::string_view value);

/// `value` in application/x-www-form-urlencoded form: space as "+",
/// A-Z a-z 0-9 * - . _ kept, every other byte as upper-case %XX.
std::string form_urlencode(std::string_view value);

/// An absolute http(s) URL taken apart as a browser would serialise it.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address in brackets
  /// The port written in the URL, empty when none or the scheme's default.
  std::string port;
  std::string path;  // "/" at least
};

/// `url` taken apart, or the parser's description of what is wrong with it.
struct ParsedUrl {
  std::optional<UrlParts> parts;
  std::string error;
};
ParsedUrl parse_url(const std::string& url);

/// The origin of an absolute http(s) URL, "scheme://host:port" with the
/// scheme and host in lower case and the default port filled in; nothing when
/// the URL is not an absolute http(s) URL.
std::optional<std::string> origin_of(const std::string& url);

}  // namespace kestrane::http
