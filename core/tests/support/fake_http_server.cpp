/*
 * Runs a one-thread HTTP server on a loopback port the system chooses. The constructor opens the
 * listener and the stop pipe and starts serve(), which accepts one connection at a time and lets
 * answer() read one request, record it, ask the handler for a reply and write it. The recorded
 * requests, the count of finished replies and the last reply's body byte count share one mutex;
 * one condition variable both cuts reply delays short at shutdown and wakes callers of
 * last_body_bytes_sent() when a reply is done. The destructor sets the stop flag and writes a byte
 * to the stop pipe, which ends serve()'s poll.
 */
#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kestrane::test {
namespace {

// ASCII-only lowering, so header names compare the same under any locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Reason phrase for the status line; any status not listed gets the word "Status".
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

/// The bytes of `data` that went out before the peer went away.
std::uint64_t send_all(int fd, std::string_view data) {
  // Stops at the first send that fails or returns zero; MSG_NOSIGNAL makes a gone peer give an
  // error instead of SIGPIPE, so the total shows how far the peer read.
  std::uint64_t total = 0;
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return total;
    total += static_cast<std::uint64_t>(sent);
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return total;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins, so a repeated header yields its first value.
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

CannedReply json_reply(std::string body, int status) {
  return CannedReply{status, {{"Content-Type", "application/json"}}, std::move(body), {}};
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, read back after bind through getsockname.
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::pipe(stop_pipe_) != 0) {
    throw std::runtime_error("fake server: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts only after the listener and stop pipe exist, since serve() polls both.
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before the join so a reply still in its delay stops waiting.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  // The byte wakes serve()'s poll on the pipe's read end, so thread_ can be joined.
  const char byte = 0;
  [[maybe_unused]] const auto written = ::write(stop_pipe_[1], &byte, 1);
  thread_.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::uint64_t FakeHttpServer::last_body_bytes_sent() const {
  std::unique_lock lock(mutex_);
  // Waits until every recorded request has a finished reply, so the count read belongs to the
  // latest reply and not an earlier one.
  stopping_cv_.wait(lock, [this] { return replies_done_ == requests_.size(); });
  return last_body_bytes_sent_;
}

void FakeHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any event on the stop pipe ends the loop, even with a connection waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Answered on this thread, so connections are handled strictly one after another.
    answer(connection);
    ::close(connection);
  }
}

void FakeHttpServer::answer(int connection) {
  std::string data;
  char buffer[65536];
  size_t head_end = std::string::npos;
  // Reads until the blank line that ends the head; a peer that closes first leaves no recorded
  // request.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    data.append(buffer, static_cast<size_t>(got));
  }
  RecordedRequest request;
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  // For "GET /a?b=1 HTTP/1.1" the two spaces give method "GET" and target "/a?b=1".
  const size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  size_t content_length = 0;
  // Each pass takes the line after line_end; lines without a colon are skipped, and a value loses
  // one leading space.
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
    if (same_name(line.substr(0, colon), "Content-Length")) content_length = std::stoul(value);
  }
  // Body bytes that came with the head are kept, then reading goes on until Content-Length is
  // reached or the peer closes.
  std::string body = data.substr(head_end + 4);
  while (body.size() < content_length) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    body.append(buffer, static_cast<size_t>(got));
  }
  request.body = std::move(body);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so requests() shows it even while its reply is delayed.
    requests_.push_back(request);
  }
  const CannedReply reply = handler_(request);
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // The announced length includes the filler: body "ab" with filler 3 announces 5.
  if (!reply.unannounced) out += "Content-Length: " + std::to_string(reply.body.size() + reply.filler) + "\r\n";
  out += "Connection: close\r\n\r\n";
  const std::size_t head_size = out.size();
  out += reply.body;
  std::uint64_t sent = send_all(connection, out);
  bool open = sent == out.size();
  // Subtracts the head so only body bytes count; min keeps it from wrapping when even the head was
  // cut short.
  sent -= std::min<std::uint64_t>(sent, head_size);
  const std::string piece(65536, 'x');
  // Filler goes out in 64 KiB pieces of one buffer and stops at the first piece the peer did not
  // take whole.
  for (std::uint64_t left = reply.filler; open && left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::uint64_t went = send_all(connection, std::string_view(piece).substr(0, size));
    sent += went;
    open = went == size;
    left -= size;
  }
  {
    std::lock_guard lock(mutex_);
    last_body_bytes_sent_ = sent;
    // Count and byte total change together under the lock before waiters are woken.
    ++replies_done_;
  }
  stopping_cv_.notify_all();
}

}  // namespace kestrane::test
