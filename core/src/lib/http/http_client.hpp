#pragma once

// The program's one HTTP client, over libcurl. Every feature that talks to a
// web service (publishing, image hosts, sync, AI services) and the updater's
// downloads send their requests through it.
//
// What it guarantees, whatever the caller asks:
// - one time-out covers the whole exchange, from connecting to the last byte
//   of the reply body;
// - TLS certificates and host names are always verified;
// - only the headers the caller names are sent: libcurl's own Accept,
//   Expect and form Content-Type are suppressed, and no User-Agent is added;
// - a header name or value carrying a control character (CR and LF among
//   them) is refused before anything is sent;
// - redirects are followed (at most ten, or the request's `max_redirects`)
//   only while they stay on http or https (https alone for a request that is
//   `https_only`) and never go from https down to http; the Authorization header is
//   dropped as soon as a redirect leaves the first origin, and a body is
//   never sent again to another origin;
// - a request that changes something (any method but GET, HEAD, OPTIONS and
//   PROPFIND) is never turned into a GET: a 301, 302 or 303 to it fails with
//   RedirectRefused naming the new address; 307 and 308 keep the method;
// - a reply body is bounded: a successful reply longer than the request's
//   `max_reply_bytes` fails with ReplyTooLarge as soon as that is known, and
//   of any other reply only the first kErrorBodyBytes are read (`body_cut`);
// - nothing is logged: requests carry credentials.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::http {

/// The most a successful reply's body may hold unless the request names
/// another limit: API replies are small, and one read whole into memory
/// never grows past this.
inline constexpr std::uint64_t kMaxReplyBytes = 8ull << 20;

/// The most of an unsuccessful reply's body (an error page, a redirect) that
/// is read: enough for any message taken from it; the rest is not fetched.
inline constexpr std::size_t kErrorBodyBytes = 16 << 10;

/// The most characters of a reply body that an error message carries.
inline constexpr std::size_t kErrorTextChars = 800;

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

struct Response;

/// Connections kept open from one request to the next: the requests that
/// name one session reuse an open connection to the same server (and its
/// TLS session) instead of opening one each. A session may be used from
/// several threads at once; each request still takes a connection of its
/// own while it runs. The connections close when the last request naming the
/// session is done and the session is destroyed.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The libcurl share handle (CURLSH*).
  void* handle() const { return share_; }

 private:
  void* share_ = nullptr;
  std::mutex locks_[8];
  static void lock(void* handle, int data, int access, void* self);
  static void unlock(void* handle, int data, void* self);
};

/// How many redirects a request follows unless it names another limit.
inline constexpr int kMaxRedirects = 10;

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
  /// The most bytes the body of a successful (2xx) reply may have; past it
  /// the exchange fails with ReplyTooLarge. Raise it only for a reply that is
  /// streamed to a file or a parser (`send_streaming`, `send_to_file`).
  std::uint64_t max_reply_bytes = kMaxReplyBytes;
  /// Only https, for the address and for every redirect.
  bool https_only = false;
  /// A PEM file of the authorities the server's certificate is checked
  /// against instead of the system's; empty: the system's.
  std::string ca_file;
  /// The most redirects followed; one more fails.
  int max_redirects = kMaxRedirects;
  /// The most time connecting may take (within `timeout`); zero: no limit of
  /// its own.
  std::chrono::milliseconds connect_timeout{0};
  /// A transfer that receives no byte for this long fails; zero: no limit but
  /// `timeout`.
  std::chrono::seconds stall_timeout{0};
  /// For a reply streamed by `send_streaming` or `send_to_file`: called once
  /// with the head (status and headers) of a successful final reply, before
  /// any of its body. An exception it throws stops the transfer and reaches
  /// the caller unchanged.
  std::function<void(const Response& head)> on_head;
  /// Where the connection is taken from and given back to; none: a
  /// connection of its own, closed after the request.
  std::shared_ptr<Session> session{};
};

struct Response {
  long status = 0;
  /// The headers of the final reply, in the order received.
  std::vector<Header> headers;
  /// The body; empty for a successful reply that `send_streaming` or
  /// `send_to_file` handed on.
  std::string body;
  /// The reply was unsuccessful and its body longer than kErrorBodyBytes:
  /// `body` holds only its first bytes, the rest was never read.
  bool body_cut = false;
  /// The bytes of a successful reply's body that were handed on while
  /// streaming (`send_streaming`, `send_to_file`).
  std::uint64_t streamed_bytes = 0;

  /// The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

/// The request could not be formed, sent or answered in time; the message
/// describes what went wrong and never carries a header value. A failure on
/// the way opens with its kind, then libcurl's words: "host not found",
/// "connection refused", "cannot connect", "timed out", "certificate not
/// trusted", "secure connection failed" or "connection lost", followed by
/// ": " (the page words each kind in the writer's language).
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A successful reply's body passed the request's `max_reply_bytes`
/// (announced by its Content-Length, or while it arrived); the transfer was
/// stopped there.
class ReplyTooLarge : public NetworkError {
 public:
  explicit ReplyTooLarge(std::uint64_t limit);
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
};

/// A request that changes something was answered with a redirect that would
/// turn it into a GET (301, 302, 303); it is not sent again. The message
/// names the new address.
class RedirectRefused : public NetworkError {
 public:
  RedirectRefused(const std::string& method, std::string location);
  const std::string& location() const { return location_; }

 private:
  std::string location_;
};

/// Sends the request and gives the final reply, whatever its status.
/// Throws NetworkError (ReplyTooLarge, RedirectRefused among them).
Response send(Request request);

/// Receives the pieces of a successful reply's body, in order, as they
/// arrive. An exception it throws stops the transfer and reaches the caller
/// of `send_streaming` unchanged (a parser's error, a full disk).
using ChunkFn = std::function<void(std::string_view bytes)>;

/// As `send`, except that the body of a successful (2xx) final reply is never
/// held: each piece goes to `on_chunk` as it arrives, up to the request's
/// `max_reply_bytes` (past it ReplyTooLarge), and the returned reply carries
/// an empty body and `streamed_bytes`. Any other final reply comes back as
/// `send` gives it, its body cut to its first bytes, and `on_chunk` is never
/// called. A transfer that fails midway may already have fed some pieces.
Response send_streaming(Request request, const ChunkFn& on_chunk);

/// `send_streaming` writing the body to the open file `fd`, from its current
/// offset; the caller owns the descriptor (and syncs, renames or removes the
/// file). A failed write stops the transfer with std::system_error.
Response send_to_file(Request request, int fd);

/// At most `max_chars` characters (Unicode scalar values) of a UTF-8 text,
/// followed by " …(truncated)" when anything was left out: characters past
/// the limit, or more that never arrived (`more`).
std::string text_excerpt(std::string_view text, bool more, std::size_t max_chars = kErrorTextChars);

/// `text_excerpt` of a reply body read as UTF-8 (invalid sequences become
/// U+FFFD), marked as cut also when the client cut the body short.
std::string body_excerpt(const Response& response, std::size_t max_chars = kErrorTextChars);

/// Whether `url` is an absolute http or https address; what services hand
/// back as places to link to or send to is taken only when it is.
bool is_web_address(std::string_view url);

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

/// Any absolute URL taken apart by libcurl's URL parser, the program's one:
/// the scheme and host in lower case, the port as written or else the
/// scheme's default (empty when it has none), the path ("/" at least).
ParsedUrl split_url(const std::string& url);

/// An absolute http(s) URL (else the error "not an http or https URL"), its
/// port left empty when it is the scheme's default.
ParsedUrl parse_url(const std::string& url);

/// The origin of an absolute http(s) URL, "scheme://host:port" with the
/// scheme and host in lower case and the default port filled in; nothing when
/// the URL is not an absolute http(s) URL.
std::optional<std::string> origin_of(const std::string& url);

}  // namespace kestrane::http
