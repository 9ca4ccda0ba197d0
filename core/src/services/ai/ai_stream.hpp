#pragma once

// Streamed requests to AI services: the checks before a request goes out,
// the reading of a server-sent-event reply into pieces, and the life of one
// stream from sending to its one terminal event.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/wire/wire.hpp"
#include "lib/http/http_client.hpp"

namespace kestrane::ai {

inline constexpr std::size_t kMaxRequestBody = 2'097'152;
inline constexpr std::chrono::seconds kStreamTimeout{120};

namespace stream_event {
struct Chunk {
  std::string data;
};
struct Done {};
struct Error {
  std::string message;
  std::optional<std::int64_t> status;  // the reply's status when it was not a success
};

constexpr auto wire_shape(wire::type<stream_event::Chunk>) {
  return wire::record<stream_event::Chunk>("Chunk", "", wire::field("data", &stream_event::Chunk::data));
}
constexpr auto wire_shape(wire::type<stream_event::Done>) { return wire::record<stream_event::Done>("Done", ""); }
constexpr auto wire_shape(wire::type<stream_event::Error>) {
  return wire::record<stream_event::Error>("Error", "", wire::field("message", &stream_event::Error::message),
                                           wire::field("status", &stream_event::Error::status));
}
}  // namespace stream_event

/// The payload of every `ai-stream://{id}` event.
struct AiStreamEvent : std::variant<stream_event::Chunk, stream_event::Done, stream_event::Error> {
  using variant::variant;
};

constexpr auto wire_shape(wire::type<AiStreamEvent>) {
  return wire::tagged_enumeration<AiStreamEvent>(
             "AiStreamEvent", "kestrane_lib::commands::ai_bridge", "kind", wire::alternative<stream_event::Chunk>(),
             wire::alternative<stream_event::Done>(), wire::alternative<stream_event::Error>())
      .rename_all(wire::RenameAll::lower_case);
}

/// Checks a request before it is sent: the URL must parse and be https, or
/// http to this machine; the body at most 2 MiB. Returns the message of the
/// refusal ("Invalid URL …", "http:// only allowed …", "Unsupported URL
/// scheme: …", "Request body too large …"), or nothing.
std::optional<std::string> refuse_request(const std::string& url, std::size_t body_size);

/// The event name of a stream.
std::string event_name(std::string_view stream_id);

/// A new stream id: "{nanoseconds}-ThreadId{n}", letters, digits and "-" only.
std::string new_stream_id();

/// Reads a server-sent-event reply as it arrives. Bytes split anywhere (in
/// the middle of a character or of a line end) give the same pieces; lines
/// may end in LF, CRLF or CR. Each block closed by a blank line gives its
/// data lines' texts, leading white space removed, in order; a data text
/// "[DONE]" ends the reply.
class SseReader {
 public:
  struct Output {
    std::vector<std::string> pieces;
    bool done = false;
  };
  Output feed(std::string_view bytes);
  /// The bytes looked at so far while searching for the ends of blocks:
  /// each byte once, however the reply is cut into chunks.
  std::uint64_t bytes_searched() const { return searched_; }

 private:
  void process_block(std::string_view block, Output& out);
  std::string pending_bytes_;  // an incomplete UTF-8 sequence at the end of the last chunk
  std::string buffer_;
  bool last_was_cr_ = false;
  bool done_ = false;
  std::size_t resume_ = 0;  // where in `buffer_` the search for a block end goes on
  std::uint64_t searched_ = 0;
};

/// Runs one stream to its end, on the calling thread: sends `request`
/// (POST), reads the reply (as server-sent events when `sse`) and hands
/// every event to `emit`, the last one always terminal ("done", or "error"
/// with "cancelled" when `cancel` fired first). Never throws.
void run_stream(http::Request request, bool sse, http::StreamCancel& cancel,
                const std::function<void(const AiStreamEvent&)>& emit);

}  // namespace kestrane::ai
