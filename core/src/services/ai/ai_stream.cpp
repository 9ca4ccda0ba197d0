/*
 * Checks AI requests before they are sent, names and numbers streams, and runs one streamed POST
 * to its end. run_stream hands the reply to a StreamReader. A successful server-sent-event reply
 * goes through SseReader, whose feed holds back unfinished UTF-8 and folds line ends before
 * cutting blocks, and each data text is emitted at once as a Chunk. Any other reply is kept whole
 * up to a byte bound. When the transfer ends or fails, run_stream picks the terminal event from
 * what the reader saw: whether a head came, its status, and whether the body was cut.
 */
#include "services/ai/ai_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "util/utf8.hpp"

namespace kestrane::ai {
namespace {

// Replies that are not the stream itself (an error page, a whole body) are
// kept whole; these bound them so that an endless one cannot fill memory.
constexpr std::size_t kMaxErrorBody = 1 << 20;
// kMaxErrorBody bounds any reply whose status is not 2xx, even for an SSE request; kMaxWholeBody
// bounds only a successful reply read without SSE.
constexpr std::size_t kMaxWholeBody = 32 << 20;

/// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that
/// starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

/// Where an unfinished character at the end of `bytes` starts, or its size.
std::size_t complete_prefix(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // Only the last three bytes matter, since a four-byte sequence missing one byte is the longest
  // unfinished tail. Example: a chunk ending E2 82 sees 82 (a continuation byte) at back 1, then
  // E2 at back 2, which needs 3 bytes, so the answer is size - 2 and those two bytes wait for the
  // next chunk. A finished sequence, an invalid lead, or a tail with no lead in three bytes keeps
  // every byte.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needed = sequence_length(c);
    return needed > back ? size - back : size;
  }
  return size;
}

/// Unicode white space at the front of `text` removed.
std::string_view trim_leading_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8::leading_sequence_length(text);
    if (length < 2) return text;
    char32_t code = 0;
    // The code point is rebuilt only to compare with the list below; U+0085 and U+00A0 are the
    // two-byte cases and the rest are three-byte.
    if (length == 2) code = ((c & 0x1F) << 6) | (text[1] & 0x3F);
    if (length == 3) code = ((c & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F);
    if (length == 4) return text;  // no white space lies outside the basic plane
    const bool space = code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
                       code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
    if (!space) return text;
    text.remove_prefix(length);
  }
}

}  // namespace

std::optional<std::string> refuse_request(const std::string& url, std::size_t body_size) {
  const http::ParsedUrl parsed = http::split_url(url);
  if (!parsed.parts) return "Invalid URL " + url + ": " + parsed.error;
  const std::string& scheme = parsed.parts->scheme;
  const std::string& host = parsed.parts->host;
  if (scheme == "http") {
    // The host is compared as split_url gives it, with the IPv6 loopback accepted bare or in
    // brackets; any other spelling of this machine is refused.
    if (host != "localhost" && host != "127.0.0.1" && host != "::1" && host != "[::1]") {
      return "http:// only allowed for localhost, got host " + host;
    }
  } else if (scheme != "https") {
    return "Unsupported URL scheme: " + scheme;
  }
  if (body_size > kMaxRequestBody) {
    return "Request body too large (" + std::to_string(body_size) + " bytes, max " + std::to_string(kMaxRequestBody) +
           ")";
  }
  return std::nullopt;
}

std::string event_name(std::string_view stream_id) { return "ai-stream://" + std::string(stream_id); }

std::string new_stream_id() {
  static std::atomic<std::uint64_t> next_thread{1};
  // Each thread draws its number once, on its first call, so ids made in the same nanosecond on
  // two threads still differ.
  thread_local const std::uint64_t thread_number = next_thread.fetch_add(1);
  // Two starts on one thread within one clock tick still differ.
  thread_local std::int64_t last = 0;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock reading before the epoch is clamped to 0, and bumping to last + 1 keeps each thread's
  // ids strictly increasing even if the clock steps back.
  std::int64_t nanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  if (nanos <= last) nanos = last + 1;
  last = nanos;
  return std::to_string(nanos) + "-ThreadId" + std::to_string(thread_number);
}

SseReader::Output SseReader::feed(std::string_view bytes) {
  Output out;
  // Once [DONE] has been seen, every later feed answers done with no pieces and discards its
  // bytes.
  if (done_) {
    out.done = true;
    return out;
  }
  pending_bytes_.append(bytes);
  const std::size_t complete = complete_prefix(pending_bytes_);
  // Only whole characters are decoded, so lossy replaces truly invalid bytes but never a character
  // cut at a chunk edge.
  const std::string text = utf8::lossy(std::string_view(pending_bytes_).substr(0, complete));
  pending_bytes_.erase(0, complete);
  // Every line end becomes one line feed, also a CR LF split between chunks.
  for (const char c : text) {
    // last_was_cr_ outlives the call, so a CR ending one chunk and an LF starting the next still
    // give one line feed.
    if (c == '\r') {
      buffer_.push_back('\n');
      last_was_cr_ = true;
      continue;
    }
    if (c == '\n' && last_was_cr_) {
      last_was_cr_ = false;
      continue;
    }
    last_was_cr_ = false;
    buffer_.push_back(c);
  }
  // The search resumes where the last one stopped (one byte back, as a block
  // end may straddle two chunks): an event that arrives in many chunks is
  // looked at once, not again with every chunk.
  std::size_t start = 0;
  for (;;) {
    const std::size_t from = std::max(start, resume_);
    const std::size_t end = buffer_.find("\n\n", from);
    searched_ += (end == std::string::npos ? buffer_.size() : end + 2) - from;
    if (end == std::string::npos) break;
    process_block(std::string_view(buffer_).substr(start, end - start), out);
    start = end + 2;
    if (out.done) {
      done_ = true;
      // Bytes after the [DONE] block are dropped unread.
      buffer_.clear();
      return out;
    }
  }
  buffer_.erase(0, start);
  // Leaving the last byte unsearched lets a line feed at the buffer's end pair with one at the
  // start of the next chunk. Example: after "data: a\n" (8 bytes) resume_ is 7, and feeding "\n"
  // finds the block end at 7.
  resume_ = buffer_.empty() ? 0 : buffer_.size() - 1;
  return out;
}

void SseReader::process_block(std::string_view block, Output& out) {
  for (;;) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    // Other field lines (event, id, retry, comments) are ignored; "data:" with nothing after it
    // yields an empty piece.
    if (line.starts_with("data:")) {
      const std::string_view text = trim_leading_space(line.substr(5));
      if (text == "[DONE]") {
        // Pieces from earlier data lines of the same block are kept, and later lines are not read.
        out.done = true;
        return;
      }
      out.pieces.emplace_back(text);
    }
    if (end == std::string_view::npos) return;
    block.remove_prefix(end + 1);
  }
}

namespace {

/// Takes a reply apart as the stream's caller wants it.
class StreamReader final : public http::StreamSink {
 public:
  StreamReader(bool sse, const std::function<void(const AiStreamEvent&)>& emit) : sse_(sse), emit_(emit) {}

  void on_head(long status) override { status_ = status; }

  bool on_data(std::string_view bytes) override {
    if (!success() || !sse_) {
      const std::size_t limit = success() ? kMaxWholeBody : kMaxErrorBody;
      // On overflow, the part that still fits is kept, truncated_ is set, and false refuses the
      // rest.
      if (whole_.size() + bytes.size() > limit) {
        whole_.append(bytes.substr(0, limit - whole_.size()));
        truncated_ = true;
        return false;
      }
      whole_.append(bytes);
      return true;
    }
    SseReader::Output out = reader_.feed(bytes);
    // Each piece goes out as its own Chunk as soon as its block closes, before the transfer ends.
    for (std::string& piece : out.pieces) emit_(stream_event::Chunk{std::move(piece)});
    if (out.done) done_ = true;
    return !out.done;
  }

  bool head_seen() const { return status_.has_value(); }
  bool success() const { return status_ && *status_ >= 200 && *status_ <= 299; }
  long status() const { return status_.value_or(0); }
  bool sse() const { return sse_; }
  bool done() const { return done_; }
  bool truncated() const { return truncated_; }
  std::string whole_text() const { return utf8::lossy(whole_); }

 private:
  bool sse_;
  // This holds a reference to run_stream's emit, so the reader must not outlive that call.
  const std::function<void(const AiStreamEvent&)>& emit_;
  std::optional<long> status_;
  SseReader reader_;
  std::string whole_;
  bool done_ = false;
  bool truncated_ = false;
};

}  // namespace

void run_stream(http::Request request, bool sse, http::StreamCancel& cancel,
                const std::function<void(const AiStreamEvent&)>& emit) {
  request.method = "POST";
  if (!request.body) request.body = std::string();
  request.timeout = kStreamTimeout;
  StreamReader reader(sse, emit);
  try {
    const http::StreamEnd end = http::stream(std::move(request), reader, cancel);
    if (end == http::StreamEnd::cancelled) {
      emit(stream_event::Error{"cancelled", std::nullopt});
      return;
    }
  } catch (const http::NetworkError& error) {
    // A network failure is worded by how far the reply got: before any head, after a failed status
    // (the collected body and status are sent instead), mid-stream (pieces already emitted stay),
    // or while reading a whole body.
    if (!reader.head_seen()) {
      emit(stream_event::Error{std::string("Request failed: ") + error.what(), std::nullopt});
    } else if (!reader.success()) {
      emit(stream_event::Error{reader.whole_text(), reader.status()});
    } else if (reader.sse()) {
      emit(stream_event::Error{std::string("Stream error: ") + error.what(), std::nullopt});
    } else {
      emit(stream_event::Error{std::string("Failed to read body: ") + error.what(), std::nullopt});
    }
    return;
  } catch (const std::exception& error) {
    emit(stream_event::Error{std::string("Request failed: ") + error.what(), std::nullopt});
    return;
  }
  if (!reader.head_seen()) {
    emit(stream_event::Error{"Request failed: the service sent no reply", std::nullopt});
  } else if (!reader.success()) {
    emit(stream_event::Error{reader.whole_text(), reader.status()});
  } else if (!reader.sse()) {
    if (reader.truncated()) {
      emit(stream_event::Error{
          "Failed to read body: the reply is larger than " + std::to_string(kMaxWholeBody >> 20) + " MiB",
          std::nullopt});
      return;
    }
    emit(stream_event::Chunk{reader.whole_text()});
    emit(stream_event::Done{});
  } else {
    // An SSE reply that ends without [DONE] still closes with Done.
    emit(stream_event::Done{});
  }
}

}  // namespace kestrane::ai
