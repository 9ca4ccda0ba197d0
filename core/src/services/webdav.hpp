#pragma once

// The WebDAV requests of a project's sync: a connection test, the listing of
// a collection, MKCOL, PUT and GET, each over the program's HTTP client with
// a time-out, and the reading of a multistatus reply with a namespace-aware
// XML parser. Failures are AppError::other with the request's message, or
// AppError::io for the local file of a PUT or GET. A 207 Multi-Status answer
// to anything but a listing is read for the statuses it holds: a PUT, MKCOL,
// LOCK or UNLOCK it answers succeeded only when none of them names a
// failure and one names the resource asked for with a success (Apache
// answers a request under another client's lock of the collection so, with
// a 423 for the collection inside).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::http {
class Session;
}

namespace kestrane::webdav {

/// Where the requests go and who sends them.
struct Connection {
  std::string base_url;  // as configured; trailing "/" removed when joined
  std::string username;
  std::string password;
  /// Covers one exchange from connecting to the last byte of the reply.
  std::chrono::milliseconds timeout{60'000};
  /// Kept-alive connections shared by the requests made with this
  /// connection (a sync run's); none: each request connects anew.
  std::shared_ptr<http::Session> session{};
};

/// A lock a server reports in a resource's lock discovery.
struct ActiveLock {
  /// The text of the owner the locker gave, trimmed.
  std::string owner;
  std::string token;
};

/// One response element of a multistatus reply.
struct RemoteEntry {
  std::string href;
  std::optional<std::string> last_modified;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> content_length;
  bool is_collection = false;
  /// The server answered that the resource has no content length (a status
  /// other than success for getcontentlength): Apache lists a locked name
  /// with no content so.
  bool length_refused = false;
  /// The locks its lock discovery names, when it was asked for.
  std::vector<ActiveLock> locks;
  /// The status the response names for the resource as a whole ("HTTP/1.1
  /// 423 Locked" gives 423): what a 207 reply to a LOCK or a PUT holds.
  std::optional<long> status;
};

/// The request URL of `remote_path` below the base URL: one "/" between
/// them, each segment of the path percent-encoded as a URL path segment.
std::string join_remote_url(std::string_view base_url, std::string_view remote_path);

/// "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

/// The most bytes one listing may take: far beyond the entries it may hold.
inline constexpr std::uint64_t kMaxListingBytes = std::uint64_t{64} << 20;

/// PROPFIND of depth 1 on a collection, read as it arrives. A reply that
/// names no entry (not XML, or empty) throws AppError: a listing names at
/// least the collection itself.
std::vector<RemoteEntry> list(const Connection& connection, std::string_view remote_path);
/// PROPFIND of depth infinity on a collection: everything below it in one
/// request, read as it arrives. Nothing when the server answers with a
/// failure (Apache refuses that depth unless told otherwise), with a reply
/// that names no entry, or with a listing past the limits of one listing,
/// and nothing when the request fails (a listing that does not arrive within
/// the connection's time-out among them): the caller lists folder by folder.
std::optional<std::vector<RemoteEntry>> list_tree(const Connection& connection, std::string_view remote_path);
/// MKCOL; 405 (the collection exists) counts as success.
void mkcol(const Connection& connection, std::string_view remote_path);
/// What a PUT is stored on. A server that keeps entity tags stores only
/// over the version named by `if_match`, or only where it has no file when
/// `if_none_match` is set; a lock token lets the holder of that lock write.
struct PutCondition {
  std::optional<std::string> if_match;
  bool if_none_match = false;
  std::optional<std::string> lock_token;
  /// The resource the lock token was given for, when it is not the one
  /// written: a collection locked with everything in it.
  std::optional<std::string> lock_root;
};

struct PutReply {
  enum class Outcome {
    stored,
    precondition_failed,  // 412: the server's file is not the one named
    locked,               // 423: another client holds a lock on it
  };
  Outcome outcome = Outcome::stored;
  /// The entity tag of the stored file, when the reply names it.
  std::optional<std::string> etag;
};

/// PUT of `bytes`. Statuses other than success, 412 and 423 throw.
PutReply put(const Connection& connection, std::string_view remote_path, std::string bytes,
             const PutCondition& condition = {});

/// One file as a PROPFIND of depth 0 sees it; nothing when the server has no
/// such file (404).
std::optional<RemoteEntry> stat(const Connection& connection, std::string_view remote_path);

struct LockReply {
  enum class Outcome {
    held,
    busy,         // another client holds a lock (423)
    unsupported,  // the server does not lock, or not there
  };
  Outcome outcome = Outcome::unsupported;
  std::string token;  // when held
  /// The server answered 201 Created: nothing stood at that name, and the
  /// lock made what stands there now (an empty file, or a name with no
  /// content).
  bool created = false;
};

/// An exclusive write lock of one minute on one resource, naming `owner`
/// (plain text) as its owner; with `whole_collection`, on a collection and
/// everything in it, to any depth. Throws only for a transport failure.
LockReply lock(const Connection& connection, std::string_view remote_path, std::string_view owner,
               bool whole_collection = false);
/// Gives a lock back by its token: whether the server did. Failures are
/// otherwise ignored (the lock then times out).
bool unlock(const Connection& connection, std::string_view remote_path, const std::string& token) noexcept;
/// The locks the server reports on one resource; none when it has no such
/// resource or keeps no lock discovery (rclone answers 404 for the property).
std::vector<ActiveLock> locks_on(const Connection& connection, std::string_view remote_path);

/// `url` without the user name and password it may carry
/// ("https://ana:pw@h/x" gives "https://h/x"), for messages and logs.
std::string without_credentials(std::string_view url);
/// GET of a file: its body goes to `sink` piece by piece as it arrives, at
/// most `max_bytes` of it (past that, an error naming the limit). What
/// `sink` throws ends the transfer and reaches the caller. Returns the
/// entity tag the reply names for the bytes sent, when it names one.
std::optional<std::string> get(const Connection& connection, std::string_view remote_path,
                               const std::function<void(std::string_view)>& sink, std::uint64_t max_bytes);
/// PROPFIND of depth 0 on the base URL: whether the server answers with a
/// success status. A transport failure throws "WebDAV connection test failed: {}".
bool test_connection(const Connection& connection);

/// Reads a multistatus reply while it arrives, keeping only the entries: a
/// reply of any length takes memory for at most `max_entries` of them.
class MultistatusReader {
 public:
  /// More response elements than the reader takes.
  struct TooManyEntries : std::exception {
    const char* what() const noexcept override { return "too many entries"; }
  };

  explicit MultistatusReader(std::size_t max_entries = kMaxListingEntries);
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  /// The next piece of the reply. Throws TooManyEntries.
  void feed(std::string_view bytes);
  /// The entries, in document order; none when the reply is not XML.
  /// Throws TooManyEntries.
  std::vector<RemoteEntry> finish();

  /// The most entries one listing may hold.
  static constexpr std::size_t kMaxListingEntries = 100'000;

 private:
  struct State;
  std::size_t max_entries_;
  std::vector<RemoteEntry> entries_;
  std::unique_ptr<State> state_;
  bool failed_ = false;
};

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
