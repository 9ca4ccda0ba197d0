/*
 * Relays loopback TCP connections to an upstream port and can stall one reply. serve() polls the
 * listener and starts a relay() thread for each client; each relay connects upstream, forwards
 * client bytes while awaited_request() scans them, and forwards server bytes unless its reply is
 * held. The flags armed_, held_, released_ and stopping_ are shared under mutex_ and signalled
 * through changed_: hold_reply_to() arms, a relay sets held_, and release() or the destructor lets
 * the reply go. Threads poll with a short timeout so they see stopping_ soon.
 */
#include "support/holding_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kestrane::test {
namespace {

constexpr int kRelayPollMs = 20;

}  // namespace

// A signal interruption is retried and a partial send loops on the rest; any other error reports
// the peer gone.
bool send_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int connect_to_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // On a failed connect the socket is closed and -1 returned.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port stays zero from the value initialisation, so the system picks the port read back
  // below.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("the relay cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

HoldingProxy::HoldingProxy(const std::string& upstream) {
  const auto colon = upstream.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("no port in " + upstream);
  upstream_port_ = static_cast<std::uint16_t>(std::stoi(upstream.substr(colon + 1)));
  listener_ = listen_on_loopback(port_);
  acceptor_ = std::thread([this] { serve(); });
}

HoldingProxy::~HoldingProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Every loop sees stopping_ within one poll period and exits, so the joins below return.
    released_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  // Joined after the acceptor, so no thread is added to the vector while it is walked.
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string HoldingProxy::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HoldingProxy::hold_reply_to(std::string method, std::string needle) {
  std::lock_guard lock(mutex_);
  method_ = std::move(method);
  needle_ = std::move(needle);
  armed_ = true;
  // Rearming clears the last hold and release, so each call waits for a fresh matching request.
  held_ = false;
  released_ = false;
}

bool HoldingProxy::wait_until_held(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // True as soon as held_ is set; on timeout, whatever held_ is then.
  return changed_.wait_for(lock, limit, [&] { return held_; });
}

void HoldingProxy::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void HoldingProxy::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listener_, POLLIN, 0};
    // The short timeout lets stopping_ be rechecked every 20 ms.
    if (::poll(&waiting, 1, kRelayPollMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // Under the lock as the vector is shared with the destructor.
    connections_.emplace_back([this, client] { relay(client); });
  }
}

bool HoldingProxy::awaited_request(std::string& lines) {
  bool found = false;
  // Each complete line is removed as it is checked; a trailing part without a newline stays for
  // the next read.
  for (auto end = lines.find('\n'); end != std::string::npos; end = lines.find('\n')) {
    const std::string line = lines.substr(0, end);
    lines.erase(0, end + 1);
    // On a kept-alive connection a request line may follow the previous
    // request's body on the same line (a body need not end with a line end).
    const std::size_t at = line.find(method_);
    // A match needs the method anywhere in the line and the needle after it; clearing armed_
    // limits the hold to the first match.
    if (armed_ && at != std::string::npos && line.find(needle_, at) != std::string::npos) {
      armed_ = false;
      found = true;
    }
  }
  // A body without line ends is not kept whole: only its tail can start a line.
  if (lines.size() > 64 * 1024) lines.erase(0, lines.size() - 1024);
  return found;
}

void HoldingProxy::relay(int client) {
  const int server = connect_to_loopback(upstream_port_);
  bool holding = false;  // this connection's reply waits for release()
  std::string lines;
  char buffer[64 * 1024];
  // When upstream cannot be reached the loop is skipped and only the client is closed.
  while (server >= 0) {
    bool waiting_for_release = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      waiting_for_release = holding && !released_;
    }
    // While holding, the server side is polled for no events, so its reply stays in the socket
    // until release.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, static_cast<short>(waiting_for_release ? 0 : POLLIN), 0}};
    if (::poll(fds, 2, kRelayPollMs) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      // A closed or failed client ends the relay, and both sockets are closed below.
      if (got <= 0) break;
      {
        std::lock_guard lock(mutex_);
        lines.append(buffer, static_cast<std::size_t>(got));
        if (awaited_request(lines)) {
          // Marked before the request goes on: no byte of its reply can pass first.
          holding = true;
          held_ = true;
        }
      }
      if (holding) changed_.notify_all();
      if (!send_whole(server, std::string_view(buffer, static_cast<std::size_t>(got)))) break;
    }
    // Pending server bytes are left unread while the hold lasts.
    if (!waiting_for_release && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      if (!send_whole(client, std::string_view(buffer, static_cast<std::size_t>(got)))) break;
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace kestrane::test
