#pragma once

// A web service stand-in on the loopback interface for tests: it records
// every request as it arrived (method, target, headers in order, raw body)
// and answers each with what the test's handler returns, after an optional
// delay. One request per connection, handled in order on one thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrane::test {

// More than the loopback socket buffers hold: a server that sent no more
// than this of a long body was stopped reading by its client.
inline constexpr std::uint64_t kBuffered = 8ull << 20;

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  /// After `body`, this many more bytes of "x", made and sent piece by piece
  /// so that a huge reply costs the test no memory.
  std::uint64_t filler = 0;
  /// Sent without a Content-Length: the body ends when the connection closes.
  bool unannounced = false;
};

/// A JSON reply with the given status.
CannedReply json_reply(std::string body, int status = 200);

class FakeHttpServer {
 public:
  using Handler = std::function<CannedReply(const RecordedRequest&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:<port>".
  std::string base_url() const;
  std::vector<RecordedRequest> requests() const;
  /// The body bytes of the last reply that the peer took before it stopped
  /// reading or closed the connection (all of them when it read to the end);
  /// waits until every request received has been answered.
  std::uint64_t last_body_bytes_sent() const;

 private:
  void serve();
  void answer(int connection);

  Handler handler_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::uint64_t last_body_bytes_sent_ = 0;
  std::size_t replies_done_ = 0;
  std::thread thread_;
};

}  // namespace kestrane::test
