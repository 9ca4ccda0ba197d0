// The streamed requests to AI services, against a loopback server written
// here that sends its reply in timed pieces: server-sent events framed with
// LF or CRLF, plain bodies, error pages, a reply cut off mid-event, a reply
// that never ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/ai.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/worker_pool.hpp"
#include "lib/wire/wire_error.hpp"
#include "services/ai/ai_stream.hpp"
#include "support/recording_events.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

/// One piece of the reply and how long to wait before sending it.
struct Piece {
  // Sent to the socket exactly as written, so a test can put HTTP heads, chunk framing or half an
  // event line into any piece.
  std::string bytes;
  // Slept before this piece is sent, which makes the client see the reply across separate network
  // reads.
  std::chrono::milliseconds delay{0};
};

/// Answers every connection with the same pieces, then closes it (or keeps
/// it open, silent, until the server stops, when `hang` is set).
class StreamingServer {
 public:
  // The address keeps port 0, so bind lets the kernel choose a free loopback port, which
  // getsockname then reads back. Serving starts on its own thread before the constructor returns,
  // so url() is usable at once.
  StreamingServer(std::vector<Piece> pieces, bool hang = false) : pieces_(std::move(pieces)), hang_(hang) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stopping_ is set before the listener is shut down. Closing the listener makes a blocked
  // accept4 fail, which ends serve. The hang loop rechecks stopping_ every 5 ms, so join returns
  // in both cases.
  ~StreamingServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  // The default path is the one SendsThePostAsGiven expects to find in the request line.
  std::string url(const std::string& path = "/v1/chat") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Copied under the mutex because serve writes request_ from the server thread. It holds the raw
  // head and body of the most recent connection, or is empty until one has been read.
  std::string request() const {
    const std::lock_guard lock(mutex_);
    return request_;
  }
  /// Whether the last connection was closed by the client.
  bool client_closed() const { return client_closed_; }

 private:
  // Connections are handled strictly one after another: read the full request, record it, send
  // every piece, optionally stay silent, then close. An accept4 failure, such as the one after the
  // destructor closes the listener, ends the thread.
  void serve() {
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string received;
      char buffer[4096];
      // The head, then a body of Content-Length bytes.
      for (;;) {
        // A request is complete once the blank line after the head has arrived, followed by
        // Content-Length body bytes. The search text leaves off the first letter, and 15 is its
        // length. Example: the head ends at offset 100 with Content-Length 16, so reading stops
        // once 120 bytes are held. A request with no Content-Length counts as having an empty
        // body.
        const auto head_end = received.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          const auto at = received.find("ontent-Length: ");
          const std::size_t length = at == std::string::npos ? 0 : std::stoul(received.substr(at + 15));
          if (received.size() >= head_end + 4 + length) break;
        }
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        // If the client closes or errors, reading stops and the partial request is recorded as it
        // stands.
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
      }
      {
        const std::lock_guard lock(mutex_);
        request_ = received;
      }
      // Each piece waits its delay first. A send failure, such as the client having closed
      // already, skips the remaining pieces, and MSG_NOSIGNAL keeps that failure from raising
      // SIGPIPE in the test process.
      for (const Piece& piece : pieces_) {
        std::this_thread::sleep_for(piece.delay);
        if (::send(connection, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
      }
      if (hang_) {
        // Silent until the client gives up or the server stops.
        while (!stopping_) {
          char byte;
          const ssize_t got = ::recv(connection, &byte, 1, MSG_DONTWAIT);
          if (got == 0) {
            client_closed_ = true;
            break;
          }
          std::this_thread::sleep_for(5ms);
        }
      }
      ::close(connection);
    }
  }

  std::vector<Piece> pieces_;
  bool hang_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Both flags are atomic because the test thread and the destructor touch them while serve runs
  // on its own thread.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> client_closed_{false};
  // Declared mutable so that the const request() can lock it.
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The head has no Content-Length and says Connection: close, so the event-stream body runs until
// the server closes the socket.
std::string sse_head() { return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"; }

// Frames bytes as one HTTP/1.1 chunk: the size in hex, CRLF, the data, CRLF. For example, abc
// becomes 3, CRLF, abc, CRLF.
std::string chunk(const std::string& bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", bytes.size());
  return std::string(size) + "\r\n" + bytes + "\r\n";
}

/// Waits until `condition` holds, up to `limit`.
template <class Condition>
bool poll_until(Condition condition, std::chrono::milliseconds limit = 10s) {
  // Checks every 1 ms. Returns false only if the condition still fails once the limit has passed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// The events of one stream as compact JSON texts, once its terminal event came
/// and its thread ended, so that nothing more can follow.
std::vector<std::string> run_to_end(const commands::AiFetchRequest& request, test::RecordingEvents& events,
                                    commands::AiBridgeState& state, std::string* id_out = nullptr) {
  // The stream is started on a local BackgroundThreads so that the wait below can see its thread
  // finish before the events are read back.
  BackgroundThreads threads;
  const std::string id = commands::start_ai_stream(request, events, state, threads);
  if (id_out) *id_out = id;
  // Only events with this stream's name are kept. Any other stream recording into the same
  // RecordingEvents is filtered out.
  const std::string name = "ai-stream://" + id;
  auto payloads = [&](const std::vector<test::Emitted>& all) {
    std::vector<std::string> out;
    for (const auto& emitted : all) {
      if (emitted.event == name) out.push_back(emitted.payload);
    }
    return out;
  };
  // A stream counts as ended when its latest payload contains the text "done" or "error", which
  // are the kind values of its terminal events.
  const bool ended = events.wait_until([&](const auto& all) {
    const auto mine = payloads(all);
    return !mine.empty() &&
           (mine.back().find("\"done\"") != std::string::npos || mine.back().find("\"error\"") != std::string::npos);
  });
  EXPECT_TRUE(ended);
  // Nothing may follow the terminal event: what the stream's thread sent is all there is once it ended.
  EXPECT_TRUE(poll_until([&] { return threads.running() == 0; }));
  // The events are read again after the thread has stopped, so an extra event sent after the
  // terminal one would show up in the comparison.
  return payloads(events.all());
}

// A POST with a JSON body and a bearer header. The final true is the sse flag, the same field the
// failure test overrides with request.sse.
commands::AiFetchRequest sse_request(const std::string& url) {
  return {
      url, {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-secret"}}, R"({"stream":true})", true};
}

// Each case uses a fresh server and state. The expected output is one chunk event per data line
// and then done, whatever the line endings and however the bytes are split. Spaces after the colon
// are dropped, so "data:  c" gives c.
TEST(AiStream, StreamsServerSentEventsFramedWithLfOrCrlfAndSplitAnywhere) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> expected;
  };
  // The text covers a data line with a space after the colon and one without, plus comment, event
  // and id lines that must yield no chunk. It also has a non-ASCII UTF-8 value and the [DONE]
  // marker.
  const std::string lf = "data: Hel\n\ndata:lo\n: comment\nevent: x\nid: 3\n\ndata: \xE4\xBD\xA0\n\ndata: [DONE]\n\n";
  std::string crlf;
  // The CRLF version replaces every LF, including those of the blank lines that end blocks.
  for (const char c : lf) crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
  const std::vector<std::string> hello = {R"({"kind":"chunk","data":"Hel"})", R"({"kind":"chunk","data":"lo"})",
                                          "{\"kind\":\"chunk\",\"data\":\"\xE4\xBD\xA0\"}", R"({"kind":"done"})"};
  // Its first entry is a plain head that the chunked case never uses. Each later entry carries one
  // byte of the CRLF text as its own HTTP chunk, sent 1 ms apart.
  std::vector<Piece> byte_by_byte{{sse_head()}};
  for (const char c : crlf) byte_by_byte.push_back({chunk(std::string(1, c)), 1ms});
  const std::vector<Case> cases = {
      {"LF in one piece", {{sse_head() + lf}}, hello},
      {"CRLF in one piece", {{sse_head() + crlf}}, hello},
      {"CRLF one byte at a time, slowly, chunked", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}}, hello},
      {"three data lines in one block",
       {{sse_head() + "data:a\ndata: b\ndata:  c\n\n"}},
       {R"({"kind":"chunk","data":"a"})", R"({"kind":"chunk","data":"b"})", R"({"kind":"chunk","data":"c"})",
        R"({"kind":"done"})"}},
      {"[DONE] ends the reply even with more blocks arrived",
       {{sse_head() + "data: [DONE]\n\ndata: after\n\n"}},
       {R"({"kind":"done"})"}},
      {"a last block without its blank line is dropped",
       {{sse_head() + "data: kept\n\ndata: cut"}},
       {R"({"kind":"chunk","data":"kept"})", R"({"kind":"done"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Piece> pieces = c.pieces;
    // The byte-by-byte case gets its pieces here: its own chunked head, then every one-byte chunk,
    // then the zero-size chunk that ends the body.
    if (std::string(c.name).starts_with("CRLF one byte")) {
      for (std::size_t i = 1; i < byte_by_byte.size(); ++i) pieces.push_back(byte_by_byte[i]);
      pieces.push_back({"0\r\n\r\n"});
    }
    StreamingServer server(pieces);
    test::RecordingEvents events;
    commands::AiBridgeState state;
    std::string id;
    EXPECT_EQ(run_to_end(sse_request(server.url()), events, state, &id), c.expected);
    // Once its terminal event is sent, the stream must be gone from the AiBridgeState registry, so
    // running(id) is false.
    EXPECT_FALSE(state.running(id)) << "an ended stream leaves the registry";
  }
}

TEST(AiStream, AHugeEventIsSearchedOnceHoweverItIsCut) {
  // 2 MiB of one data line in 16 KiB chunks: searching the whole of it again
  // on every chunk would look at about 130 MiB, where the reader may look at
  // 4 MiB.
  constexpr std::size_t total = 2u << 20;
  // Every chunk is 16 KiB, so 2 MiB takes 128 feeds. The first chunk holds the 6-byte "data: "
  // prefix, and all the others are payload.
  constexpr std::size_t piece = 16u << 10;
  ai::SseReader reader;
  std::string chunk = "data: ";
  chunk.resize(piece, 'w');
  std::size_t fed = 0;
  for (; fed < total; fed += chunk.size()) {
    // No block can be complete before the blank line, so every feed so far yields no pieces.
    EXPECT_TRUE(reader.feed(chunk).pieces.empty());
    chunk.assign(piece, 'w');
  }
  // A carriage return before the blank line's own split across chunks.
  EXPECT_TRUE(reader.feed("\r").pieces.empty());
  // This feed finishes the blank line after the lone CR. The [DONE] block that arrives in the same
  // feed sets done.
  const ai::SseReader::Output out = reader.feed("\n\r\ndata: [DONE]\n\n");
  ASSERT_EQ(out.pieces.size(), 1u);
  // The payload is the whole fed length minus the 6-byte prefix: 2097152 - 6 = 2097146 bytes.
  EXPECT_EQ(out.pieces[0].size(), total - 6);
  EXPECT_TRUE(out.done);
  // The bound lets each byte be looked at about twice, plus the short tail. Rescanning the held
  // line on every chunk would go far beyond it.
  EXPECT_LE(reader.bytes_searched(), 2 * (total + 20));
}

// The server records the request using the Content-Length it parses. That checks the request line,
// both headers, and that the body follows the blank line byte for byte.
TEST(AiStream, SendsThePostAsGiven) {
  StreamingServer server({{sse_head() + "data: x\n\n"}});
  test::RecordingEvents events;
  commands::AiBridgeState state;
  run_to_end(sse_request(server.url()), events, state);
  const std::string request = server.request();
  EXPECT_TRUE(request.starts_with("POST /v1/chat HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer sk-secret\r\n"), std::string::npos);
  EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_TRUE(request.ends_with("\r\n\r\n{\"stream\":true}")) << request;
}

// An error status gives a single error event with the raw body as its message and the status code,
// even when SSE was asked for. A plain 200 body becomes one chunk holding the whole body, empty
// here, and then done.
TEST(AiStream, FailuresEndWithOneErrorEvent) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    bool sse;
    std::string expected_last;
  };
  // Both Content-Length values match their bodies exactly: 25 for the JSON, and 21 for the cut-off
  // HTML. So each message is the body byte for byte.
  const std::vector<Case> cases = {
      {"401 with a JSON body",
       {{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 25\r\n\r\n{\"error\":\"bad key\",\"x\":1}"}},
       true,
       R"({"kind":"error","message":"{\"error\":\"bad key\",\"x\":1}","status":401})"},
      {"502 with an HTML page",
       {{"HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: 21\r\n\r\n<html>bad gateway</ht"}},
       true,
       R"({"kind":"error","message":"<html>bad gateway</ht","status":502})"},
      {"plain body, empty", {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, false, R"({"kind":"done"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamingServer server(c.pieces);
    test::RecordingEvents events;
    commands::AiBridgeState state;
    auto request = sse_request(server.url());
    request.sse = c.sse;
    const auto got = run_to_end(request, events, state);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), c.expected_last);
    // With sse off, the reply gives two events. With sse on, an error status gives the error event
    // alone.
    if (!c.sse)
      EXPECT_EQ(got, (std::vector<std::string>{R"({"kind":"chunk","data":""})", R"({"kind":"done"})"}));
    else
      EXPECT_EQ(got.size(), 1u);
  }
}

// The first chunk completes the block "one", so that event is delivered. The next chunk declares
// hex 40, which is 64 bytes, but sends only 7 before the server closes. The unfinished "tw" block
// is then reported as a Stream error with a null status, not as data.
TEST(AiStream, AConnectionBrokenMidEventIsAStreamError) {
  // Declares more chunked data than it sends, then closes.
  StreamingServer server({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
                          {chunk("data: one\n\ndata: tw"), 20ms},
                          {"40\r\npartial", 20ms}});
  test::RecordingEvents events;
  commands::AiBridgeState state;
  const auto got = run_to_end(sse_request(server.url()), events, state);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], R"({"kind":"chunk","data":"one"})");
  EXPECT_TRUE(got[1].starts_with(R"({"kind":"error","message":"Stream error: )")) << got[1];
  EXPECT_TRUE(got[1].ends_with(R"(","status":null})"));
}

// Runs twice against a server that never closes. The first run cancels while the client waits for
// the response head. The second cancels after one event, while the client waits for more. Only the
// cancel can end either stream.
TEST(AiStream, CancelEndsAStreamAtOnceWhereverItWaits) {
  for (const bool before_head : {true, false}) {
    SCOPED_TRACE(before_head ? "waiting for the head" : "waiting for the next piece");
    std::vector<Piece> pieces;
    if (!before_head) pieces = {{sse_head() + "data: first\n\n"}};
    StreamingServer server(pieces, /*hang=*/true);
    test::RecordingEvents events;
    commands::AiBridgeState state;
    BackgroundThreads threads;
    const std::string id = commands::start_ai_stream(sse_request(server.url()), events, state, threads);
    const std::string name = "ai-stream://" + id;
    if (!before_head) {
      ASSERT_TRUE(events.wait_until([&](const auto& all) { return !all.empty(); }));
    } else {
      // With no head coming, the moment to cancel is once the server has recorded the request, so
      // the client is sure to be waiting on the network.
      ASSERT_TRUE(poll_until([&] { return !server.request().empty(); }));
    }
    const auto started = std::chrono::steady_clock::now();
    // The registry has dropped the id by the time the cancel call returns. The cancelled event
    // itself is waited for separately below.
    commands::ai_fetch_stream_cancel(id, state);
    EXPECT_FALSE(state.running(id));
    ASSERT_TRUE(events.wait_until(
        [&](const auto& all) { return !all.empty() && all.back().payload.find("cancelled") != std::string::npos; },
        5s));
    // The stream waits on the network a second at a time: a cancel that
    // missed its wake-up would be seen only at the end of that second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_TRUE(poll_until([&] { return threads.running() == 0; }));
    const auto all = events.all();
    EXPECT_EQ(all.back().event, name);
    EXPECT_EQ(all.back().payload, R"({"kind":"error","message":"cancelled","status":null})");
    // One event when cancelled before the head, and two (the first chunk, then cancelled)
    // otherwise. A second terminal event or a late chunk would change the count.
    EXPECT_EQ(all.size(), before_head ? 1u : 2u) << "nothing follows the cancel";
  }
  // An id that is not running: nothing happens.
  commands::AiBridgeState state;
  // Cancelling an id that was never started has no effect and must not throw.
  EXPECT_NO_THROW(commands::ai_fetch_stream_cancel("123-ThreadId4", state));
}

TEST(AiStream, AClosedWindowsStreamsAreCancelledAndNoOtherWindows) {
  StreamingServer first({{sse_head() + "data: first\n\n"}}, /*hang=*/true);
  StreamingServer second({{sse_head() + "data: first\n\n"}}, /*hang=*/true);
  test::RecordingEvents events;
  commands::AiBridgeState state;
  BackgroundThreads threads;
  // The last argument names the window that owns the stream. window_closed cancels by that name.
  const std::string closing = commands::start_ai_stream(sse_request(first.url()), events, state, threads, "window-2");
  const std::string staying = commands::start_ai_stream(sse_request(second.url()), events, state, threads, "main");
  // Both streams have delivered their first chunk, so both are waiting on hanging servers when the
  // window closes.
  ASSERT_TRUE(events.wait_until([](const auto& all) { return all.size() >= 2; }));
  state.window_closed("window-2");
  EXPECT_FALSE(state.running(closing));
  EXPECT_TRUE(state.running(staying));
  ASSERT_TRUE(events.wait_until([&](const auto& all) {
    return std::any_of(all.begin(), all.end(), [&](const test::Emitted& e) {
      return e.event == "ai-stream://" + closing && e.payload.find("cancelled") != std::string::npos;
    });
  }));
  // Closing a window that owns no stream leaves the other window's stream running.
  state.window_closed("window-3");
  EXPECT_TRUE(state.running(staying));
  // The remaining stream is cancelled by hand so its thread can finish before the final wait and
  // the servers' destructors.
  commands::ai_fetch_stream_cancel(staying, state);
  ASSERT_TRUE(poll_until([&] { return threads.running() == 0; }));
}

TEST(AiStream, TheProgramsExitCancelsARunningStreamBeforeWhatItUsesGoesAway) {
  StreamingServer server({{sse_head() + "data: first\n\n"}}, /*hang=*/true);
  BackgroundThreads threads;
  WorkerPool pool;
  // The events capability and the streams' state go away once the exit has
  // waited: a stream that outlived the wait would report into freed memory
  // when the server ends the connection (below, as the server goes).
  auto events = std::make_unique<test::RecordingEvents>();
  auto state = std::make_unique<commands::AiBridgeState>();
  const std::string id = commands::start_ai_stream(sse_request(server.url()), *events, *state, threads);
  ASSERT_TRUE(events->wait_until([](const auto& all) { return !all.empty(); }));
  // A true result with nothing left running shows that the exit cancelled the hanging stream and
  // its thread finished within the 5 s wait, having already reported the cancel.
  EXPECT_TRUE(end_background_work(pool, 5s, threads));
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_EQ(events->all().back().payload, R"({"kind":"error","message":"cancelled","status":null})");
  EXPECT_FALSE(state->running(id));
  // Freeing the events and the state right after the wait is the point of the test. Any later
  // report from the stream would land in freed memory.
  events.reset();
  state.reset();

  // A stream asked for after that is refused, and nothing of it stays.
  test::RecordingEvents later;
  commands::AiBridgeState later_state;
  // After end_background_work, the same BackgroundThreads refuses new streams. start_ai_stream
  // throws AppError before any event is emitted.
  EXPECT_THROW(commands::start_ai_stream(sse_request(server.url()), later, later_state, threads), AppError);
  EXPECT_TRUE(later.all().empty());
}

// run_stream is called directly on this thread with the cancel already fired. It must still return
// with just the cancelled event rather than wait on a server that never answers.
TEST(AiStream, ACancelFiredBeforeTheTransferStartsIsNotLost) {
  StreamingServer server({}, /*hang=*/true);
  http::StreamCancel cancel;
  cancel.fire();
  std::vector<std::string> seen;
  http::Request request;
  request.url = server.url();
  ai::run_stream(request, true, cancel, [&](const ai::AiStreamEvent& event) { seen.push_back(wire::to_text(event)); });
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"kind":"error","message":"cancelled","status":null})"}));
}

TEST(AiStream, RequestsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::size_t body;
    std::string refusal;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"https://api.example.com/v1", 0, ""},
      {"http://localhost:11434/api", 0, ""},
      {"http://LOCALHOST/x", 0, ""},
      {"http://127.0.0.1/x", 0, ""},
      {"http://[::1]:8080/x", 0, ""},
      {"http://127.0.0.2/x", 0, "http:// only allowed for localhost, got host 127.0.0.2"},
      {"http://192.168.1.4/x", 0, "http:// only allowed for localhost, got host 192.168.1.4"},
      {"ftp://example.com/x", 0, "Unsupported URL scheme: ftp"},
      {"https://api.example.com/v1", ai::kMaxRequestBody, ""},
      {"https://api.example.com/v1", ai::kMaxRequestBody + 1, "Request body too large (2097153 bytes, max 2097152)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ai::refuse_request(c.url, c.body).value_or(""), c.refusal);
  }
  EXPECT_TRUE(ai::refuse_request("not a url", 0).value_or("").starts_with("Invalid URL not a url: "));

  test::RecordingEvents events;
  commands::AiBridgeState state;
  try {
    // Through start_ai_stream the same refusal surfaces as an AppError whose message gets the
    // "Invalid input: " prefix.
    commands::start_ai_stream({"ftp://x/", {}, "", true}, events, state);
    ADD_FAILURE() << "refused URL started";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), "Invalid input: Unsupported URL scheme: ftp");
  }
  // Two calls give different ids. Each contains "-ThreadId" and consists only of ASCII letters,
  // digits and hyphens.
  const std::string a = ai::new_stream_id();
  const std::string b = ai::new_stream_id();
  EXPECT_NE(a, b);
  EXPECT_NE(a.find("-ThreadId"), std::string::npos);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-"), std::string::npos);
}

// A header value containing a newline is not thrown from start_ai_stream. It fails the request,
// which arrives as the stream's only event: an error whose message begins "Request failed: ".
TEST(AiStream, AnInvalidHeaderFailsTheRequest) {
  StreamingServer server({{sse_head()}});
  test::RecordingEvents events;
  commands::AiBridgeState state;
  auto request = sse_request(server.url());
  request.headers.push_back({"X-Bad", "a\nInjected: yes"});
  const auto got = run_to_end(request, events, state);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].starts_with(R"({"kind":"error","message":"Request failed: )")) << got[0];
}

}  // namespace
}  // namespace kestrane
