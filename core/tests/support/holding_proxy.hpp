#pragma once

// A relay on the loopback interface in front of a real server, for tests: it
// passes every byte on unchanged both ways, over as many connections and
// requests per connection as the client makes, and can hold back the answer
// to one request. Once a request line that starts with `method` and holds
// `needle` has gone through, the server's reply on that connection waits
// until release(): what another program does meanwhile happens while the
// client is still receiving. Stopped with the object.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrane::test {

/// A listening socket on the loopback interface at a free port, which it
/// sets. Throws when it cannot listen.
int listen_on_loopback(std::uint16_t& port);
/// A socket connected to `port` on the loopback interface; -1 when none.
int connect_to_loopback(std::uint16_t port);
/// Sends all of `bytes`; false when the peer is gone.
bool send_whole(int fd, std::string_view bytes);

class HoldingProxy {
 public:
  /// In front of the server at `upstream` ("http://127.0.0.1:<port>", as
  /// the test servers give it).
  explicit HoldingProxy(const std::string& upstream);
  ~HoldingProxy();
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  /// "http://127.0.0.1:<port>" of the relay.
  std::string base_url() const;

  /// Holds the reply to the next request whose request line starts with
  /// `method` and holds `needle` (once).
  void hold_reply_to(std::string method, std::string needle);
  /// Waits until that request went through and its reply is held; false
  /// when it did not come within `limit`.
  bool wait_until_held(std::chrono::milliseconds limit);
  /// Lets the held reply go on.
  void release();

 private:
  void serve();
  void relay(int client);
  // Whether the request lines in `lines` (pending text of one connection)
  // hold the awaited one; consumes the complete lines.
  bool awaited_request(std::string& lines);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t upstream_port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool armed_ = false;
  bool held_ = false;
  bool released_ = false;
  std::string method_;
  std::string needle_;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace kestrane::test
