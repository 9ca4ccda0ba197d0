/*
 * Sends HTTP requests through libcurl's easy interface and follows redirects by hand; a
 * cancellable streaming variant uses the multi interface, and a few URL and encoding helpers sit
 * alongside. exchange checks the headers and then loops: prepare sets up a Transfer, perform runs
 * it, and the callbacks on_header and on_body fill its shared Received state. Along the way they
 * enforce the size limit, keep only the start of error bodies and hand successful bodies to a
 * chunk callback when one is given. Each redirect hop is checked against origin, scheme and method
 * rules before the URL is replaced. Session lets transfers share connections, DNS results and TLS
 * sessions.
 */
#include "lib/http/http_client.hpp"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "util/percent_encode.hpp"
#include "util/utf8.hpp"
#include "util/write_all.hpp"

namespace kestrane::http {
namespace {

// curl_global_init is not thread-safe, so it runs once per process. The Session constructor and
// each entry point call this first.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds letters without regard to locale, which is enough for header names, schemes and hosts
// compared as ASCII.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The characters allowed in an HTTP field name: digits, ASCII letters and the listed punctuation.
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

/// Control characters other than the tab, and DEL, can end a header line or
/// smuggle one in; no header value may carry them.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// Runs before any transfer is prepared, so a bad header name, a control character, or a body
// together with a form throws NetworkError with nothing sent.
void check_headers(const Request& request) {
  for (const Header& header : request.headers) {
    if (header.name.empty() ||
        !std::all_of(header.name.begin(), header.name.end(), [](char c) { return is_token_char(c); })) {
      throw NetworkError("invalid header name");
    }
    if (has_control(header.value)) throw NetworkError("header " + header.name + " carries a control character");
  }
  for (const FormPart& part : request.form) {
    if (has_control(part.name) || (part.filename && has_control(*part.filename)) ||
        (part.content_type && has_control(*part.content_type))) {
      throw NetworkError("form part carries a control character");
    }
  }
  if (request.body && !request.form.empty()) throw NetworkError("a request has either a body or a form, not both");
}

bool has_header(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const Header& header) { return same_name(header.name, name); });
}

// Removes every header with that name, matched ignoring case, not only the first.
void drop_header(Request& request, std::string_view name) {
  std::erase_if(request.headers, [&](const Header& header) { return same_name(header.name, name); });
}

// These deleters let unique_ptr free each libcurl object with its own cleanup call.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The state both libcurl callbacks share for one transfer; libcurl passes its address back to them
// as the user pointer.
struct Received {
  Response response;
  /// Set for a streamed request: the body goes to it instead of `response`.
  StreamSink* sink = nullptr;
  /// Set when a successful reply's body is handed on instead of kept.
  const ChunkFn* chunks = nullptr;
  /// Told the head of a successful reply that is handed on.
  const std::function<void(const Response&)>* on_head = nullptr;
  // perform replaces this default with the request's max_reply_bytes.
  std::uint64_t limit = kMaxReplyBytes;
  bool no_body = false;  // a HEAD request: Content-Length announces nothing
  // Reset by each status line, so once interim replies are over it holds the final reply's code.
  long status = 0;       // of the last status line
  bool head_told = false;
  /// The transfer was stopped because a successful body passed `limit`.
  bool too_large = false;
  /// What `chunks` threw; the transfer was stopped.
  std::exception_ptr failure;

  bool successful() const { return status >= 200 && status <= 299; }
};

/// Takes a piece of an unsuccessful reply's body: its first bytes only.
/// False once the body is longer, which stops the transfer there.
bool keep_error_body(Response& response, std::string_view bytes) {
  // room is what kErrorBodyBytes still allows; the min keeps the subtraction from wrapping.
  // Example, taking kErrorBodyBytes as 100 with 90 bytes kept: a 30-byte piece keeps 10, marks the
  // body cut and returns false.
  const std::size_t room = kErrorBodyBytes - std::min(kErrorBodyBytes, response.body.size());
  response.body.append(bytes.substr(0, room));
  if (bytes.size() <= room) return true;
  response.body_cut = true;
  return false;
}

// libcurl's write callback. A sink gets every byte whatever the status. Otherwise an unsuccessful
// reply keeps only a prefix, and a successful one counts against limit before it is appended or
// passed to chunks.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  const std::string_view bytes(data, size * count);
  if (received.sink != nullptr) {
    // A sink that wants no more ends the transfer (libcurl: write error).
    return received.sink->on_data(bytes) ? bytes.size() : 0;
  }
  // Returning less than was given stops the transfer (libcurl: write error).
  if (!received.successful()) return keep_error_body(received.response, bytes) ? bytes.size() : 0;
  // With chunks the body is not kept, so streamed_bytes counts what was passed on.
  const std::uint64_t taken =
      received.chunks != nullptr ? received.response.streamed_bytes : received.response.body.size();
  // Testing through a subtraction means nothing can overflow, and the first test keeps limit -
  // size from wrapping. Example: limit 10, 8 taken, a 3-byte piece: 8 > 7, so the reply is too
  // large.
  if (bytes.size() > received.limit || taken > received.limit - bytes.size()) {
    received.too_large = true;
    return 0;
  }
  if (received.chunks == nullptr) {
    received.response.body.append(bytes);
    return bytes.size();
  }
  // An exception must not unwind through libcurl's C frames, so it is stored here and perform
  // rethrows it after curl_easy_perform returns.
  try {
    (*received.chunks)(bytes);
  } catch (...) {
    received.failure = std::current_exception();
    return 0;
  }
  received.response.streamed_bytes += bytes.size();
  return bytes.size();
}

/// Whether the head just ended announces a successful body over the limit.
bool announces_too_much(const Received& received) {
  // A HEAD reply has no body, and an unsuccessful body is capped by keep_error_body instead.
  if (received.no_body || !received.successful()) return false;
  const auto length = received.response.header("Content-Length");
  if (!length) return false;
  std::uint64_t announced = 0;
  // A Content-Length that is not all digits, or that overflows, is ignored; on_body still stops
  // the body by its byte count.
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
  return error == std::errc() && end == length->data() + length->size() && announced > received.limit;
}

// libcurl's header callback, called for each header line of each head, including every status line
// and the blank line that ends a head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) reply's headers are not the reply's.
    received.response.headers.clear();
    const auto space = line.find(' ');
    // The status is the three characters after the first space: "HTTP/1.1 404 Not Found" gives
    // 404, and a line without a space gives 0.
    received.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line.empty()) {
    // Stopping at the end of the head means no byte of a body announced as too large is read. A
    // sink is exempt from the limit.
    if (received.sink == nullptr && announces_too_much(received)) {
      received.too_large = true;
      return 0;
    }
    // The sink hears the first non-interim head only once; 1xx heads fail the >= 200 test.
    if (received.sink != nullptr && received.status >= 200 && !received.head_told) {
      received.head_told = true;
      received.sink->on_head(received.status);
    }
    // on_head is told only when chunks are passed on, the callback is set and the reply is
    // successful, and it is told once at most. Its exception is stored the same way as one from
    // chunks.
    if (received.chunks != nullptr && received.on_head != nullptr && *received.on_head && received.successful() &&
        !received.head_told) {
      received.head_told = true;
      try {
        (*received.on_head)(received.response);
      } catch (...) {
        received.failure = std::current_exception();
        return 0;
      }
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // The value loses surrounding spaces and tabs; the name is kept as sent. A line without a
    // colon is dropped.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    received.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  // Returning the full size tells libcurl to go on.
  return size * count;
}

struct Hop {
  Response response;
  std::string location;  // the absolute target of a redirect, or empty
};

/// One libcurl transfer set up for a request, with everything it points to.
struct Transfer {
  // Owns the handle, form, header list and error buffer that libcurl points into, so all of them
  // live exactly as long as the transfer.
  std::unique_ptr<CURL, CurlDeleter> handle;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char error[CURL_ERROR_SIZE] = {};
  Received received;

  /// What went wrong, opened by the kind of failure the writer is told
  /// about in the page's words ("connection refused: …"; the page reads
  /// these openings, lib/errors/backendErrors.ts), libcurl's own words after it.
  std::string error_text(CURLcode result) const {
    // libcurl fills the error buffer through CURLOPT_ERRORBUFFER; when it stayed empty, the
    // generic text for the code is used.
    const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(result);
    long os_error = 0;
    if (handle) curl_easy_getinfo(handle.get(), CURLINFO_OS_ERRNO, &os_error);
    const std::string_view kind = failure_kind(result, static_cast<int>(os_error));
    // Example: a refused connection reads "connection refused: " followed by libcurl's message,
    // while a code with no kind gives the message alone.
    return kind.empty() ? detail : std::string(kind) + ": " + detail;
  }

  // The OS errno splits a failed connect into refused, timed out, or any other cause.
  static std::string_view failure_kind(CURLcode result, int os_error) {
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "host not found";
      case CURLE_COULDNT_CONNECT:
        if (os_error == ECONNREFUSED) return "connection refused";
        if (os_error == ETIMEDOUT) return "timed out";
        return "cannot connect";
      case CURLE_OPERATION_TIMEDOUT:
        return "timed out";
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
        return "certificate not trusted";
      case CURLE_SSL_CONNECT_ERROR:
        return "secure connection failed";
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        return "connection lost";
      default:
        return {};
    }
  }
};

// Configures one transfer for request without starting it. The callbacks get &transfer.received,
// so the Transfer must not move until the transfer is done.
void prepare(Transfer& transfer, const Request& request, std::chrono::milliseconds timeout) {
  transfer.handle.reset(curl_easy_init());
  if (!transfer.handle) throw NetworkError("could not start an HTTP request");
  CURL* curl = transfer.handle.get();
  char* error = transfer.error;
  Received& received = transfer.received;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Limits the protocols libcurl accepts, so the URL cannot select any other scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  // libcurl never follows redirects here; exchange follows them itself so each hop's origin and
  // method can be checked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  // Transfers run on many threads, so libcurl must not use signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl treats a timeout of 0 as none, so the remaining time is kept at 1 ms at least.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout.count())));
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.stall_timeout.count() > 0) {
    // libcurl aborts when less than one byte per second arrives for LOW_SPEED_TIME seconds, which
    // receives stall_timeout's count.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  }
  // A service on this machine is never reached through a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  // Both callbacks get the same Received.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (request.session) curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(request.session->handle()));

  std::unique_ptr<curl_mime, MimeDeleter>& mime = transfer.mime;
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(curl));
    for (const FormPart& part : request.form) {
      curl_mimepart* added = curl_mime_addpart(mime.get());
      curl_mime_name(added, part.name.c_str());
      curl_mime_data(added, part.data.data(), part.data.size());
      if (part.filename) curl_mime_filename(added, part.filename->c_str());
      if (part.content_type) curl_mime_type(added, part.content_type->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
  } else if (request.body) {
    // libcurl keeps this pointer without copying the data, so the request must stay alive until
    // the transfer ends; perform and stream hold it throughout.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method != "GET" && request.method != "HEAD") {
    // Any other method without a payload still sends an empty body, with a length of 0.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body && request.form.empty()) {
    // Set explicitly only for a GET without a payload, because POSTFIELDS would otherwise turn the
    // request into a POST.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    // A payload already makes the request a POST, and any other method replaces the verb. A GET
    // with a body goes out this way too.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Only the caller's headers go out: libcurl's own defaults are switched off
  // by naming them without a value; an empty value is written "Name;".
  curl_slist* list = nullptr;
  // On failure the partial list is freed before throwing, because transfer.headers does not own it
  // yet.
  auto add = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw NetworkError("out of memory");
    }
    list = grown;
  };
  for (const Header& header : request.headers) {
    add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // Stops libcurl's default Accept, its Expect: 100-continue on large bodies, and the form
  // Content-Type it adds to POSTFIELDS, unless the caller sent these headers.
  if (!has_header(request, "Accept")) add("Accept:");
  if (!has_header(request, "Expect")) add("Expect:");
  if (request.body && !has_header(request, "Content-Type")) add("Content-Type:");
  transfer.headers.reset(list);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers.get());
}

// Runs one hop and returns its response, plus the redirect target when there is one. It does not
// follow the redirect.
Hop perform(const Request& request, std::chrono::milliseconds timeout, const ChunkFn* chunks) {
  Transfer transfer;
  prepare(transfer, request, timeout);
  CURL* curl = transfer.handle.get();
  Received& received = transfer.received;
  received.chunks = chunks;
  received.on_head = &request.on_head;
  received.limit = request.max_reply_bytes;
  received.no_body = request.method == "HEAD";
  const CURLcode result = curl_easy_perform(curl);
  // A stored callback exception is rethrown first, ahead of the WRITE_ERROR that libcurl reports
  // for it.
  if (received.failure) std::rethrow_exception(received.failure);
  if (received.too_large) throw ReplyTooLarge(request.max_reply_bytes);
  // An error body cut short ended the transfer on purpose.
  const bool cut_on_purpose = result == CURLE_WRITE_ERROR && received.response.body_cut;
  // Any other failure, including a body stopped for being too large without too_large set, becomes
  // a NetworkError carrying the kinded text.
  if (result != CURLE_OK && !cut_on_purpose) throw NetworkError(transfer.error_text(result));
  Hop hop;
  // The status libcurl reports replaces the one parsed from the status line.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &received.response.status);
  hop.response = std::move(received.response);
  char* location = nullptr;
  // With following switched off, libcurl still reports the absolute URL that a redirect points to.
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    hop.location = location;
  }
  return hop;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Methods that only read: a redirect may send them on (GET and HEAD as
/// themselves, PROPFIND and OPTIONS with their method and body kept).
bool only_reads(const std::string& method) {
  // Any method that is not listed here counts as one that changes something.
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PROPFIND";
}

// A unit is used only when the size is an exact multiple of it. 3 MiB gives "3 MiB", but 1536
// gives "1536 bytes", since 1536 % 1024 is 512.
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1ull << 10) && bytes % (1ull << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The lock callbacks let transfers on different threads use one share object at once.
Session::Session() {
  init_once();
  CURLSH* share = curl_share_init();
  if (share == nullptr) throw NetworkError("could not start an HTTP session");
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Session::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  share_ = share;
}

Session::~Session() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

// Each kind of shared data locks one of eight mutexes, chosen by its number modulo 8. The access
// mode is ignored, so every lock is exclusive.
void Session::lock(void*, int data, int, void* self) {
  static_cast<Session*>(self)->locks_[static_cast<unsigned>(data) % 8].lock();
}

void Session::unlock(void*, int data, void* self) {
  static_cast<Session*>(self)->locks_[static_cast<unsigned>(data) % 8].unlock();
}

// Returns the first header with that name, ignoring case; later headers with the same name are not
// seen.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& entry : headers) {
    if (same_name(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

// Lowercases the scheme and host, fills in the scheme's default port when none is given, and turns
// an empty path into "/". A part that libcurl cannot give comes back empty.
ParsedUrl split_url(const std::string& url) {
  init_once();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return {std::nullopt, "out of memory"};
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return {std::nullopt, curl_url_strerror(code)};
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
  };
  UrlParts parts;
  parts.scheme = part(CURLUPART_SCHEME, 0);
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(), ascii_lower);
  parts.host = part(CURLUPART_HOST, 0);
  std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(), ascii_lower);
  parts.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.path = part(CURLUPART_PATH, 0);
  if (parts.path.empty()) parts.path = "/";
  return {std::move(parts), {}};
}

std::optional<std::string> origin_of(const std::string& url) {
  const ParsedUrl parsed = split_url(url);
  if (!parsed.parts) return std::nullopt;
  const UrlParts& parts = *parsed.parts;
  // A URL without a host or port, or with a scheme other than http or https, has no origin.
  if (parts.host.empty() || parts.port.empty() || (parts.scheme != "http" && parts.scheme != "https")) {
    return std::nullopt;
  }
  return parts.scheme + "://" + parts.host + ":" + parts.port;
}

ParsedUrl parse_url(const std::string& url) {
  ParsedUrl parsed = split_url(url);
  if (!parsed.parts) return parsed;
  UrlParts& parts = *parsed.parts;
  if (parts.scheme != "http" && parts.scheme != "https") return {std::nullopt, "not an http or https URL"};
  // Here, unlike in origin_of, an explicit default port is cleared.
  if ((parts.scheme == "http" && parts.port == "80") || (parts.scheme == "https" && parts.port == "443")) {
    parts.port.clear();
  }
  return parsed;
}

ReplyTooLarge::ReplyTooLarge(std::uint64_t limit)
    : NetworkError("the reply is larger than " + size_text(limit) + "; it was not read further"), limit_(limit) {}

RedirectRefused::RedirectRefused(const std::string& method, std::string location)
    : NetworkError("the " + method + " was redirected to " + location +
                   "; it is not sent again there (check the address in the settings)"),
      location_(std::move(location)) {}

namespace {

// The request is taken by value so each redirect can change its URL and headers.
Response exchange(Request request, const ChunkFn* chunks) {
  check_headers(request);
  init_once();
  const auto first_origin = origin_of(request.url);
  if (!first_origin) throw NetworkError("not an absolute http or https URL");
  if (request.https_only && !first_origin->starts_with("https:")) throw NetworkError("not an https URL");
  // One deadline covers all hops; each hop gets only the time left.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  std::string origin = *first_origin;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw NetworkError("timed out after " + std::to_string(request.timeout.count()) + " ms");
    Hop hop = perform(request, left, chunks);
    // The reply itself, 3xx included, is returned when it is not a redirect or libcurl found no
    // target for it.
    if (!is_redirect(hop.response.status) || hop.location.empty()) return std::move(hop.response);
    // max_redirects counts the hops already followed; with 0, the first redirect throws.
    if (redirects >= request.max_redirects) throw NetworkError("too many redirects");
    const auto next = origin_of(hop.location);
    if (!next) throw NetworkError("refused a redirect to an address that is not http or https");
    if (request.https_only && !next->starts_with("https:")) {
      throw NetworkError("refused a redirect to an address that is not https");
    }
    // origin is the current hop's, so a downgrade from https to http is refused at any point in
    // the chain.
    if (origin.starts_with("https:") && next->starts_with("http:")) {
      throw NetworkError("refused a redirect from https to http");
    }
    // Compared with the first origin: once a hop leaves it, Authorization is dropped and stays
    // dropped, even if a later hop returns.
    const bool leaves_first = *next != *first_origin;
    const bool has_payload = request.body.has_value() || !request.form.empty();
    const long status = hop.response.status;
    const bool keeps_method = status == 307 || status == 308;
    // 307 and 308 keep everything. After a 301 or 302, GET and HEAD go on, and so do OPTIONS and
    // PROPFIND with their method and body. A 303 for any other method, or a 301 or 302 for a
    // method that writes, throws.
    if (!keeps_method && request.method != "GET" && request.method != "HEAD") {
      // A 303 means "GET the answer elsewhere", and 301 and 302 are turned
      // into GETs by browsers: repeating a change there, or reading some
      // other page as its answer, would both be wrong.
      if (status == 303 || !only_reads(request.method)) throw RedirectRefused(request.method, hop.location);
    }
    // The caller receives the redirect response itself rather than an error.
    if (has_payload && *next != origin) {
      // A body is sent to the origin it was meant for, never re-sent to another.
      return std::move(hop.response);
    }
    if (leaves_first) drop_header(request, "Authorization");
    // The method, body and remaining headers go to the new URL unchanged.
    request.url = hop.location;
    origin = *next;
  }
}

}  // namespace

Response send(Request request) { return exchange(std::move(request), nullptr); }

Response send_streaming(Request request, const ChunkFn& on_chunk) { return exchange(std::move(request), &on_chunk); }

Response send_to_file(Request request, int fd) {
  const ChunkFn to_file = [fd](std::string_view bytes) {
    // A failed write throws from the chunk callback; on_body stores that exception and perform
    // rethrows it, which ends the request.
    if (const int error = write_all(fd, bytes)) throw std::system_error(error, std::generic_category(), "write");
  };
  return exchange(std::move(request), &to_file);
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx) and cuts at the start of the
// one after max_chars. Example: "héllo" with max_chars 3 gives "hél" plus the marker. more adds
// the marker even when nothing was cut.
std::string text_excerpt(std::string_view text, bool more, std::size_t max_chars) {
  constexpr std::string_view marker = " \xE2\x80\xA6(truncated)";
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) return std::string(text.substr(0, i)) + std::string(marker);
    ++chars;
  }
  return more ? std::string(text) + std::string(marker) : std::string(text);
}

std::string body_excerpt(const Response& response, std::size_t max_chars) {
  // Replacing bad bytes first means the count runs over valid UTF-8, and body_cut marks bytes that
  // keep_error_body dropped.
  return text_excerpt(utf8::lossy(response.body), response.body_cut, max_chars);
}

bool is_web_address(std::string_view url) { return origin_of(std::string(url)).has_value(); }

void StreamCancel::fire() {
  const std::lock_guard lock(mutex_);
  fired_ = true;
  // A stream that is polling is woken at once. If fire comes before a stream starts, only the flag
  // is set, and stream checks it before it sends anything.
  if (waiting_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(waiting_));
}

bool StreamCancel::fired() const {
  const std::lock_guard lock(mutex_);
  return fired_;
}

namespace {

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

// Uses the multi interface so that fire can wake the wait. Redirects are not followed, and
// request.timeout is the only deadline.
StreamEnd stream(Request request, StreamSink& sink, StreamCancel& cancel) {
  check_headers(request);
  init_once();
  if (!origin_of(request.url)) throw NetworkError("not an absolute http or https URL");
  Transfer transfer;
  prepare(transfer, request, request.timeout);
  transfer.received.sink = &sink;
  CURL* curl = transfer.handle.get();
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw NetworkError("could not start an HTTP request");
  curl_multi_add_handle(multi.get(), curl);
  // Detach clears waiting_ under the lock before it removes the handle, so a later fire cannot
  // wake a multi that is being torn down. It is declared after multi, so it runs before multi is
  // cleaned up.
  struct Detach {
    CURLM* multi;
    CURL* curl;
    StreamCancel& cancel;
    ~Detach() {
      {
        const std::lock_guard lock(cancel.mutex_);
        cancel.waiting_ = nullptr;
      }
      curl_multi_remove_handle(multi, curl);
    }
  };
  {
    const std::lock_guard lock(cancel.mutex_);
    // A cancel that came first ends the stream with nothing sent.
    if (cancel.fired_) {
      curl_multi_remove_handle(multi.get(), curl);
      return StreamEnd::cancelled;
    }
    cancel.waiting_ = multi.get();
  }
  const Detach detach{multi.get(), curl, cancel};
  for (;;) {
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi.get(), &running);
    if (code != CURLM_OK) throw NetworkError(curl_multi_strerror(code));
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode result = message->data.result;
      // A sink that stopped the transfer ended it on purpose.
      if (result == CURLE_OK || result == CURLE_WRITE_ERROR) return StreamEnd::finished;
      throw NetworkError(transfer.error_text(result));
    }
    if (cancel.fired()) return StreamEnd::cancelled;
    // No transfer is running and no done message came, so the stream counts as finished.
    if (running == 0) return StreamEnd::finished;
    // Waits up to 1000 ms for socket activity or for the curl_multi_wakeup that fire sends; the
    // cancel check after it catches the wakeup.
    const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (polled != CURLM_OK) throw NetworkError(curl_multi_strerror(polled));
    if (cancel.fired()) return StreamEnd::cancelled;
  }
}

std::string path_segment(std::string_view value) {
  // "." and ".." would name a folder of the path: their dots are escaped.
  const bool dots_only = !value.empty() && value.find_first_not_of('.') == std::string_view::npos && value.size() <= 2;
  // "." becomes "%2E" and ".." becomes "%2E%2E", while "..." is left as is, because dots are
  // unreserved.
  if (dots_only) return percent_encode(value, [](unsigned char c) { return c != '.' && is_url_unreserved(c); });
  return percent_encode(value, is_url_unreserved);
}

std::string form_urlencode(std::string_view value) {
  // Spaces are kept by the encoding and then written as "+".
  std::string out =
      percent_encode(value, [](unsigned char c) { return c == ' ' || c == '*' || (c != '~' && is_url_unreserved(c)); });
  // '*' is kept, '~' is percent-encoded, and spaces become '+', so "a b~" gives "a+b" followed by
  // the escape of '~'.
  std::replace(out.begin(), out.end(), ' ', '+');
  return out;
}

}  // namespace kestrane::http
