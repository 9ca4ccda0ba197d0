// The HTTP client against a service on the loopback interface that records
// exactly what reached it.

#include "lib/http/http_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <fstream>
#include <thread>

#include "lib/update/https_get.hpp"
#include "support/child_process.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

// posix_spawnp below passes this environment to the openssl child, so it finds its programs and
// settings as the test does.
extern char** environ;

namespace kestrane {
namespace {

using test::CannedReply;
using test::FakeHttpServer;
using test::kBuffered;
using test::RecordedRequest;

// A handler that answers every request with an empty JSON object, for tests that only look at what
// was sent.
CannedReply ok(const RecordedRequest&) { return test::json_reply("{}"); }

// Names are kept in the order they arrived, so a test can check their order and that nothing was
// added.
std::vector<std::string> header_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

TEST(HttpClient, SendsOnlyTheCallersHeadersAndReturnsTheReply) {
  FakeHttpServer server([](const RecordedRequest&) {
    return CannedReply{201, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Id", "7"}}, "made", {}};
  });
  http::Request request;
  request.url = server.base_url() + "/v1/me?x=1";
  request.headers = {{"Authorization", "Bearer t "}, {"X-Empty", ""}};
  const http::Response response = http::send(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "made");
  // The lookup ignores case: "x-id" finds the "X-Id" the server sent.
  EXPECT_EQ(response.header("x-id"), "7");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/me?x=1");
  // No Accept, User-Agent or Expect of the library's own.
  EXPECT_EQ(header_names(seen[0]), (std::vector<std::string>{"Host", "Authorization", "X-Empty"}));
  // The value's trailing space reaches the server unchanged.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t ");
  // A header with an empty value is still sent, present but empty.
  EXPECT_EQ(seen[0].header("X-Empty"), "");
}

// A server on the loopback interface that keeps each connection open for
// as many requests as its client sends (each answered "ok"), counting the
// connections it was given.
class KeepAliveServer {
 public:
  // The address has port 0 from its zero initialisation, so the kernel chooses a free port;
  // getsockname then reads back the port it chose.
  KeepAliveServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accepting thread runs until accept4 fails, which happens once the destructor shuts the
    // listener down.
    accepting_ = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        ++connections_;
        // Each connection is served on its own thread. Only the accepting thread appends to
        // serving_ until it has been joined.
        serving_.emplace_back([connection] {
          std::string received;
          char buffer[4096];
          for (;;) {
            // Every complete request already buffered is answered before more is read, so requests
            // sent back to back on one connection each get their own "ok".
            const auto head_end = received.find("\r\n\r\n");
            if (head_end != std::string::npos) {
              std::size_t body = 0;
              // A Content-Length counts only if it lies inside the head, and only in this exact
              // spelling. For example, a head ending at 100 with "Content-Length: 4" is complete
              // once 108 bytes have arrived.
              if (const auto at = received.find("Content-Length: "); at != std::string::npos && at < head_end) {
                body = std::stoul(received.substr(at + 16));
              }
              if (received.size() >= head_end + 4 + body) {
                received.erase(0, head_end + 4 + body);
                const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of
                // raising SIGPIPE in the test process.
                if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
                continue;
              }
            }
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            // Zero means the client closed the connection and a negative value means an error;
            // either one ends this connection.
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
          }
          ::close(connection);
        });
      }
    });
  }
  // Shutting the listener down makes accept4 return an error, which ends the accepting thread. It
  // is joined before serving_ is walked, so no thread is added while the vector is iterated. Each
  // serving thread ends only when its client closes.
  ~KeepAliveServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepting_.join();
    for (std::thread& thread : serving_) thread.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because it is incremented on the accepting thread and read on the test thread.
  std::atomic<int> connections_{0};
  std::thread accepting_;
  std::vector<std::thread> serving_;
};

TEST(HttpClient, RequestsOfOneSessionShareAKeptAliveConnection) {
  KeepAliveServer server;
  {
    const auto session = std::make_shared<http::Session>();
    for (const char* method : {"GET", "PUT", "PROPFIND", "GET", "DELETE"}) {
      http::Request request;
      request.method = method;
      request.url = server.base_url() + "/file.md";
      if (std::string_view(method) == "PUT") request.body = "text";
      request.session = session;
      const http::Response response = http::send(request);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "ok");
    }
  }
  // Five requests with different methods, one of them carrying a body, all went over a single
  // connection. The session was destroyed when its block ended.
  EXPECT_EQ(server.connections(), 1);
  // Without a session, each request connects anew.
  for (int i = 0; i < 3; ++i) {
    http::Request request;
    request.url = server.base_url() + "/file.md";
    EXPECT_EQ(http::send(request).status, 200);
  }
  // The three requests without a session each made a connection of their own: 1 + 3 = 4.
  EXPECT_EQ(server.connections(), 4);
}

TEST(HttpClient, RawBodyGoesWithTheNamedContentTypeOnly) {
  FakeHttpServer server(ok);
  http::Request request;
  request.method = "POST";
  request.url = server.base_url() + "/media";
  // The explicit length keeps the NUL byte, so all 8 bytes are sent.
  request.body = std::string("\x89PNG\0raw", 8);
  request.headers = {{"Content-Type", "image/png"}};
  http::send(request);
  http::Request unnamed;
  unnamed.method = "POST";
  unnamed.url = server.base_url() + "/plain";
  // This is a large body with no content type named; it must go with neither a Content-Type nor an
  // Expect header.
  unnamed.body = std::string(2'000'000, 'x');
  http::send(unnamed);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, std::string("\x89PNG\0raw", 8));
  EXPECT_EQ(seen[0].header("Content-Type"), "image/png");
  EXPECT_EQ(seen[1].body.size(), 2'000'000u);
  EXPECT_FALSE(seen[1].header("Content-Type"));
  EXPECT_FALSE(seen[1].header("Expect"));
}

TEST(HttpClient, MultipartPartsKeepTheirOrderAndATextPartHasNoContentType) {
  FakeHttpServer server(ok);
  http::Request request;
  request.method = "POST";
  request.url = server.base_url() + "/upload";
  request.form = {{"purpose", "image", std::nullopt, std::nullopt},
                  {"file", std::string("\x01\x02", 2), "a b.png", "image/png"}};
  http::send(request);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const std::string content_type = seen[0].header("Content-Type").value_or("");
  ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary=")) << content_type;
  // The boundary is whatever follows the first '=' in the content type.
  const std::string boundary = content_type.substr(content_type.find('=') + 1);
  const std::string& body = seen[0].body;
  // The parts keep their given order. The text part has no filename and no Content-Type line, the
  // filename's space is left as it is, and the closing boundary ends with "--".
  const std::string expected =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"purpose\"\r\n\r\nimage\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b.png\"\r\n" +
      "Content-Type: image/png\r\n\r\n" + std::string("\x01\x02", 2) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(body, expected);
}

TEST(HttpClient, ControlCharactersInHeadersAreRefusedBeforeSending) {
  FakeHttpServer server(ok);
  for (const std::string& value :
       std::vector<std::string>{"a\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3), "a\x7f"}) {
    http::Request request;
    request.url = server.base_url() + "/";
    request.headers = {{"Content-Disposition", value}};
    EXPECT_THROW(http::send(request), http::NetworkError);
  }
  http::Request bad_name;
  bad_name.url = server.base_url() + "/";
  // A space is not allowed in a header name.
  bad_name.headers = {{"X Bad", "v"}};
  EXPECT_THROW(http::send(bad_name), http::NetworkError);
  http::Request bad_part;
  bad_part.method = "POST";
  bad_part.url = server.base_url() + "/";
  // CRLF in a part's filename is refused just as it is in a header.
  bad_part.form = {{"file", "x", "a\r\n.png", "image/png"}};
  EXPECT_THROW(http::send(bad_part), http::NetworkError);
  // No refused request reached the server, so each check happens before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, TheTimeOutCoversTheWholeExchange) {
  FakeHttpServer server([](const RecordedRequest&) {
    CannedReply reply = test::json_reply("{}");
    reply.delay = std::chrono::seconds(10);
    return reply;
  });
  http::Request request;
  request.url = server.base_url() + "/slow";
  request.timeout = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  try {
    http::send(request);
    FAIL() << "no time-out";
  } catch (const http::NetworkError& error) {
    EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
  }
  // The server waits 10 s before replying. Failing well under 5 s with a 400 ms limit shows the
  // limit covers the wait for the reply, not only the connect.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpClient, AnAddressThatIsNotHttpFailsAsNetwork) {
  // The cases are: empty, no scheme, an ftp scheme, a file scheme, and https with no host.
  for (const std::string url : {"", "example.com/x", "ftp://127.0.0.1/x", "file:///etc/passwd", "https:///x"}) {
    http::Request request;
    request.url = url;
    EXPECT_THROW(http::send(request), http::NetworkError) << url;
  }
}

// A failure on the way opens with its kind, which the page words for the
// writer, and keeps libcurl's own words after it.
TEST(HttpClient, AFailureOnTheWayIsNamedByItsKind) {
  // The lambda returns the error's text, or "no failure" if the request went through.
  const auto failure = [](const std::string& url, std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = url;
    request.timeout = timeout;
    try {
      http::send(request);
    } catch (const http::NetworkError& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  // Nothing is expected to listen on loopback port 1, so the connection is refused.
  const std::string refused = failure("http://127.0.0.1:1/", std::chrono::seconds(5));
  EXPECT_TRUE(refused.starts_with("connection refused: ")) << refused;
  // Text must follow the kind prefix, so the library's own words were kept.
  EXPECT_GT(refused.size(), std::string("connection refused: ").size()) << refused;

  FakeHttpServer silent([](const RecordedRequest&) {
    CannedReply reply = test::json_reply("{}");
    reply.delay = std::chrono::seconds(10);
    return reply;
  });
  const std::string slow = failure(silent.base_url() + "/", std::chrono::milliseconds(300));
  EXPECT_TRUE(slow.starts_with("timed out")) << slow;
}

TEST(HttpClient, AuthorizationStaysWithTheFirstOriginAcrossRedirects) {
  FakeHttpServer elsewhere(ok);
  // "localhost" names this machine under another origin than "127.0.0.1".
  const std::string other = "http://localhost:" + std::to_string(elsewhere.port());
  // The three paths give a same-origin 302, a cross-origin 302 and a cross-origin 307. Any other
  // path gets a plain reply.
  FakeHttpServer first([&](const RecordedRequest& request) {
    if (request.target == "/same") return CannedReply{302, {{"Location", "/landing"}}, "", {}};
    if (request.target == "/away") return CannedReply{302, {{"Location", other + "/landing"}}, "", {}};
    if (request.target == "/post-away") return CannedReply{307, {{"Location", other + "/landing"}}, "", {}};
    return test::json_reply("{}");
  });
  auto get = [&](const std::string& path, std::string method = "GET") {
    http::Request request;
    request.method = std::move(method);
    request.url = first.base_url() + path;
    request.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}};
    if (request.method == "POST") request.body = "{\"a\":1}";
    return http::send(request);
  };

  EXPECT_EQ(get("/same").status, 200);
  EXPECT_EQ(first.requests().back().target, "/landing");
  // Within the same origin, Authorization is sent on after the redirect.
  EXPECT_EQ(first.requests().back().header("Authorization"), "Bearer secret");

  EXPECT_EQ(get("/away").status, 200);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // At the other origin the redirected request arrived without Authorization.
  EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));

  // A post is not sent again to another origin: the redirect comes back as the reply.
  EXPECT_EQ(get("/post-away", "POST").status, 307);
  // The count stays at 1, so the 307 was returned as the reply and the other origin was never
  // contacted.
  EXPECT_EQ(elsewhere.requests().size(), 1u);
}

TEST(HttpClient, RedirectLoopsEnd) {
  FakeHttpServer server([](const RecordedRequest&) { return CannedReply{302, {{"Location", "/again"}}, "", {}}; });
  http::Request request;
  request.url = server.base_url() + "/again";
  EXPECT_THROW(http::send(request), http::NetworkError);
  // 11 requests means the first one plus ten redirects followed, after which the client gave up.
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpClient, ARequestNamesItsRedirectLimitAndMayBeHttpsOnly) {
  FakeHttpServer server([](const RecordedRequest&) { return CannedReply{302, {{"Location", "/again"}}, "", {}}; });
  http::Request request;
  request.url = server.base_url() + "/again";
  request.max_redirects = 2;
  EXPECT_THROW(http::send(request), http::NetworkError);
  // With max_redirects of 2, the client makes the first request and follows two redirects: 3 in
  // all.
  EXPECT_EQ(server.requests().size(), 3u);

  request.https_only = true;
  try {
    http::send(request);
    FAIL() << "an http address was sent to";
  } catch (const http::NetworkError& error) {
    EXPECT_STREQ(error.what(), "not an https URL");
  }
  // The count stays at 3, so the https_only refusal came before any connection.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClient, AStreamedReplyShowsItsHeadBeforeItsBody) {
  FakeHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/missing") return CannedReply{404, {}, "no such file", {}};
    return CannedReply{200, {{"Content-Type", "application/octet-stream"}}, "the body", {}};
  });
  std::vector<std::string> seen;
  http::Request request;
  request.url = server.base_url() + "/file";
  request.on_head = [&](const http::Response& head) {
    seen.push_back("head " + head.header("Content-Length").value_or("?"));
  };
  http::send_streaming(request, [&](std::string_view bytes) { seen.push_back(std::string(bytes)); });
  // on_head ran before the receiver and saw the Content-Length of "the body", which is 8.
  EXPECT_EQ(seen, (std::vector<std::string>{"head 8", "the body"}));

  seen.clear();
  request.url = server.base_url() + "/missing";
  EXPECT_EQ(http::send_streaming(request, [&](std::string_view) { seen.push_back("body"); }).status, 404);
  // A 404's body is not handed to the receiver.
  EXPECT_TRUE(seen.empty());

  request.url = server.base_url() + "/file";
  request.on_head = [](const http::Response&) { throw std::invalid_argument("not wanted"); };
  EXPECT_THROW(http::send_streaming(request, [&](std::string_view) { seen.push_back("body"); }), std::invalid_argument);
  // An exception thrown by on_head comes out of send_streaming, and no body bytes are delivered.
  EXPECT_TRUE(seen.empty());
}

TEST(HttpClient, UrlsAreTakenApartByOneParser) {
  struct Case {
    std::string url;
    std::string split;  // scheme host port path, or the parser's error
    std::string http;   // what parse_url makes of it
  };
  const auto text = [](const http::ParsedUrl& parsed) {
    if (!parsed.parts) return "error: " + parsed.error;
    return parsed.parts->scheme + " " + parsed.parts->host + " " + parsed.parts->port + " " + parsed.parts->path;
  };
  // split_url lowercases the scheme and host, fills in the scheme's default port and drops the
  // query. parse_url leaves the port empty when it is the scheme's default, so http keeps 443
  // while https drops it, and it refuses anything but http and https.
  const Case cases[] = {
      {"HTTPS://Example.COM", "https example.com 443 /", "https example.com  /"},
      {"https://example.com:443/a/b?q", "https example.com 443 /a/b", "https example.com  /a/b"},
      {"http://127.0.0.1:8080/x", "http 127.0.0.1 8080 /x", "http 127.0.0.1 8080 /x"},
      {"http://[::1]:443/", "http [::1] 443 /", "http [::1] 443 /"},
      {"ftp://example.com/f", "ftp example.com 21 /f", "error: not an http or https URL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(http::split_url(c.url)), c.split) << c.url;
    EXPECT_EQ(text(http::parse_url(c.url)), c.http) << c.url;
  }
  EXPECT_FALSE(http::split_url("not a url").parts);
  EXPECT_FALSE(http::split_url("not a url").error.empty());
}

TEST(HttpClient, OriginsAndEncodings) {
  // An origin always names its port, including the default 443.
  EXPECT_EQ(http::origin_of("HTTPS://Example.COM/a"), "https://example.com:443");
  EXPECT_EQ(http::origin_of("http://127.0.0.1:8080/x?y"), "http://127.0.0.1:8080");
  EXPECT_FALSE(http::origin_of("ftp://example.com/"));
  EXPECT_FALSE(http::origin_of("not a url"));

  // '/' is always escaped. Dots are escaped only when they make up the whole segment, as "." or
  // "..". Bytes beyond ASCII are escaped one byte at a time.
  const std::pair<std::string, std::string> segments[] = {
      {"12345", "12345"},
      {"example.blog", "example.blog"},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"x?y#z", "x%3Fy%23z"},
      {"a b%", "a%20b%25"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"", ""},
  };
  for (const auto& [value, encoded] : segments) EXPECT_EQ(http::path_segment(value), encoded) << value;

  // Form encoding turns a space into '+', escapes '~' and keeps '*'.
  EXPECT_EQ(http::form_urlencode("fantasy fiction"), "fantasy+fiction");
  EXPECT_EQ(http::form_urlencode("a&b=c~*"), "a%26b%3Dc%7E*");
  EXPECT_EQ(http::form_urlencode("Caf\xc3\xa9"), "Caf%C3%A9");
}

// Replies of any size cost little memory: a successful one past its limit
// fails as soon as that is known, an unsuccessful one is read only as far
// as a message needs. The servers stream their bodies, so every figure below
// far above the socket buffers proves the client stopped reading.

constexpr std::uint64_t kHuge = 200ull << 20;

TEST(HttpClient, ASuccessfulReplyPastItsLimitFailsWithoutBeingRead) {
  // The same check runs with the size announced in a Content-Length and without it.
  for (const bool announced : {true, false}) {
    FakeHttpServer server([&](const RecordedRequest&) {
      CannedReply reply = test::json_reply("[");
      reply.filler = kHuge;
      reply.unannounced = !announced;
      return reply;
    });
    http::Request request;
    request.url = server.base_url() + "/posts";
    request.timeout = std::chrono::seconds(60);
    try {
      http::send(request);
      FAIL() << "a reply of " << kHuge << " bytes was taken";
    } catch (const http::ReplyTooLarge& error) {
      EXPECT_EQ(error.limit(), http::kMaxReplyBytes);
      // The message names the limit as 8 MiB, the size it expects kMaxReplyBytes to be.
      EXPECT_EQ(std::string(error.what()), "the reply is larger than 8 MiB; it was not read further");
    }
    // The server got less than the limit plus the socket buffers into the connection, so the
    // client stopped reading once the limit was known.
    EXPECT_LT(server.last_body_bytes_sent(), http::kMaxReplyBytes + kBuffered) << "announced " << announced;
  }
}

TEST(HttpClient, AnUnsuccessfulReplyKeepsOnlyTheStartOfItsBody) {
  FakeHttpServer server([](const RecordedRequest& request) {
    CannedReply reply{500, {{"Content-Type", "text/html"}}, "<h1>upstream failed</h1>", {}};
    // "/small" adds 10 bytes of filler; any other path adds 200 MiB.
    reply.filler = request.target == "/small" ? 10 : kHuge;
    return reply;
  });
  http::Request request;
  request.method = "POST";
  request.url = server.base_url() + "/upload";
  request.body = "image";
  request.timeout = std::chrono::seconds(60);
  const http::Response response = http::send(request);
  EXPECT_EQ(response.status, 500);
  EXPECT_TRUE(response.body_cut);
  // The body is cut to exactly kErrorBodyBytes and the cut is recorded in body_cut.
  EXPECT_EQ(response.body.size(), http::kErrorBodyBytes);
  EXPECT_TRUE(response.body.starts_with("<h1>upstream failed</h1>xxx"));
  EXPECT_LT(server.last_body_bytes_sent(), kBuffered);
  // Twenty-four characters are exactly the heading. The excerpt marks what was left out with a
  // space, an ellipsis and "(truncated)".
  EXPECT_EQ(http::body_excerpt(response, 24), "<h1>upstream failed</h1> \xE2\x80\xA6(truncated)");

  request.url = server.base_url() + "/small";
  const http::Response small = http::send(request);
  EXPECT_FALSE(small.body_cut);
  EXPECT_EQ(small.body, "<h1>upstream failed</h1>xxxxxxxxxx");
  // A short body that was not cut comes back whole from the default excerpt, with no marker.
  EXPECT_EQ(http::body_excerpt(small), small.body);
}

TEST(HttpClient, BodyExcerptsCountCharactersAndMarkWhatWasLeftOut) {
  const std::string three = "\xE5\xAD\x97";  // one character, three bytes
  struct Case {
    std::string body;
    bool cut;
    std::size_t chars;
    std::string expected;
  };
  // Limits count characters, not bytes: two three-byte characters fit a limit of 2. A stray 0xFF
  // becomes the replacement character's bytes, and a body that was cut gets the marker even when
  // it is within the limit.
  const Case cases[] = {
      {"", false, 5, ""},
      {"abcde", false, 5, "abcde"},
      {"abcdef", false, 5, "abcde \xE2\x80\xA6(truncated)"},
      {three + three, false, 2, three + three},
      {three + three + three, false, 2, three + three + " \xE2\x80\xA6(truncated)"},
      {"ab\xFF", false, 5, "ab\xEF\xBF\xBD"},
      {"abc", true, 5, "abc \xE2\x80\xA6(truncated)"},
  };
  for (const Case& item : cases) {
    http::Response response;
    response.body = item.body;
    response.body_cut = item.cut;
    EXPECT_EQ(http::body_excerpt(response, item.chars), item.expected) << item.body;
  }
}

TEST(HttpClient, AStreamedReplyGoesPieceByPieceUpToItsOwnLimit) {
  // 40 MiB is above kMaxReplyBytes but below this request's 64 MiB.
  constexpr std::uint64_t size = 40ull << 20;  // past the limit of replies read whole
  FakeHttpServer server([&](const RecordedRequest& request) {
    if (request.target == "/missing") return CannedReply{404, {}, "no such file", {}};
    CannedReply reply{200, {{"Content-Type", "application/octet-stream"}}, "head", {}};
    reply.filler = size;
    reply.unannounced = request.target == "/unannounced";
    return reply;
  });
  http::Request request;
  request.url = server.base_url() + "/file";
  request.timeout = std::chrono::seconds(60);
  request.max_reply_bytes = 64ull << 20;
  std::uint64_t total = 0;
  std::size_t largest = 0;
  std::string start;
  const http::Response response = http::send_streaming(request, [&](std::string_view bytes) {
    // The first 8 bytes are gathered across pieces, however small each piece is.
    if (start.size() < 8) start.append(bytes.substr(0, 8 - start.size()));
    total += bytes.size();
    largest = std::max(largest, bytes.size());
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  // The body is "head" followed by the filler, which is size + 4 bytes.
  EXPECT_EQ(response.streamed_bytes, size + 4);
  EXPECT_EQ(total, size + 4);
  EXPECT_EQ(start, "headxxxx");
  // No piece reached 1 MiB, so the body was handed over in pieces, not gathered first.
  EXPECT_LT(largest, 1u << 20);

  // Its own limit holds, announced or not.
  for (const std::string path : {"/file", "/unannounced"}) {
    request.url = server.base_url() + path;
    request.max_reply_bytes = 1ull << 20;
    total = 0;
    EXPECT_THROW(http::send_streaming(request, [&](std::string_view bytes) { total += bytes.size(); }),
                 http::ReplyTooLarge)
        << path;
    // The receiver never got more than the limit, even without a Content-Length.
    EXPECT_LE(total, 1u << 20);
  }

  // A receiver that fails stops the transfer with its own error.
  request.url = server.base_url() + "/file";
  request.max_reply_bytes = 64ull << 20;
  EXPECT_THROW(http::send_streaming(request, [](std::string_view) { throw std::invalid_argument("not XML"); }),
               std::invalid_argument);
  // The receiver's failure stopped the reading well before the 40 MiB were sent.
  EXPECT_LT(server.last_body_bytes_sent(), kBuffered);

  // An unsuccessful reply never reaches the receiver.
  request.url = server.base_url() + "/missing";
  bool called = false;
  const http::Response missing = http::send_streaming(request, [&](std::string_view) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(missing.status, 404);
  // An unsuccessful reply's body is returned in the response instead.
  EXPECT_EQ(missing.body, "no such file");
}

TEST(HttpClient, AReplyStreamedToAFileIsWrittenWhole) {
  FakeHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/gone") return CannedReply{410, {}, "gone", {}};
    CannedReply reply{200, {}, "chapter", {}};
    reply.filler = 3'000'000;
    return reply;
  });
  test::TempDir dir;
  const auto path = dir.path() / "download.part";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  http::Request request;
  request.url = server.base_url() + "/gone";
  // The 410 wrote nothing to the file, since its final size is exactly "chapter" plus the
  // 3,000,000 filler bytes.
  EXPECT_EQ(http::send_to_file(request, fd).status, 410);
  request.url = server.base_url() + "/file";
  const http::Response response = http::send_to_file(request, fd);
  ::close(fd);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(std::filesystem::file_size(path), 3'000'007u);
  std::ifstream in(path, std::ios::binary);
  std::string start(10, '\0');
  in.read(start.data(), 10);
  EXPECT_EQ(start, "chapterxxx");

  // A descriptor that cannot be written stops the transfer with the system's error.
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Writing to a descriptor opened read-only fails, and that failure comes out as a system_error.
  EXPECT_THROW(http::send_to_file(request, read_only), std::system_error);
  ::close(read_only);
}

TEST(HttpClient, ARequestThatChangesSomethingIsNeverTurnedIntoAGet) {
  FakeHttpServer server([&](const RecordedRequest& request) {
    if (request.target.starts_with("/moved/")) {
      const int status = std::stoi(request.target.substr(7));
      return CannedReply{status, {{"Location", "/ghost/api/admin/posts/old/"}}, "", {}};
    }
    return test::json_reply(R"({"posts":[{"id":"old","url":"https://blog/old"}]})");
  });
  // For each method that changes something and each of 301, 302 and 303, the redirect is refused.
  // The error gives the Location made absolute against the server's address and names the method.
  for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "MKCOL"}) {
    for (const int status : {301, 302, 303}) {
      const std::size_t before = server.requests().size();
      http::Request request;
      request.method = method;
      request.url = server.base_url() + "/moved/" + std::to_string(status);
      if (method != "DELETE" && method != "MKCOL") request.body = R"({"posts":[{"title":"new"}]})";
      try {
        http::send(request);
        FAIL() << method << " " << status << " was followed";
      } catch (const http::RedirectRefused& error) {
        const std::string location = server.base_url() + "/ghost/api/admin/posts/old/";
        EXPECT_EQ(error.location(), location);
        EXPECT_NE(std::string(error.what()).find(location), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(method), std::string::npos) << error.what();
      }
      // Exactly one request per attempt reached the server, so the redirect was never followed.
      EXPECT_EQ(server.requests().size(), before + 1) << method << " " << status;
    }
  }

  // What only reads follows, keeping its method; a 307 keeps a post a post.
  auto follow = [&](const std::string& method, int status) {
    http::Request request;
    request.method = method;
    request.url = server.base_url() + "/moved/" + std::to_string(status);
    if (method == "POST" || method == "PROPFIND") request.body = "<propfind/>";
    const http::Response response = http::send(request);
    EXPECT_EQ(response.status, 200) << method << " " << status;
    return server.requests().back();
  };
  EXPECT_EQ(follow("GET", 301).method, "GET");
  EXPECT_EQ(follow("GET", 303).method, "GET");
  const RecordedRequest propfind = follow("PROPFIND", 301);
  EXPECT_EQ(propfind.method, "PROPFIND");
  EXPECT_EQ(propfind.body, "<propfind/>");
  const RecordedRequest post = follow("POST", 307);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "<propfind/>");
  // PROPFIND follows a 301 but not a 303.
  EXPECT_THROW(follow("PROPFIND", 303), http::RedirectRefused);
}

TEST(HttpClient, OnlyWebAddressesAreWebAddresses) {
  // Only absolute http and https addresses pass, with the scheme matched regardless of case.
  // Script, data, file, protocol-relative, path-only, empty and ftp addresses do not.
  for (const std::string url : {"https://cdn.example.com/a.png", "http://127.0.0.1:8080/x", "HTTPS://Example.com"}) {
    EXPECT_TRUE(http::is_web_address(url)) << url;
  }
  for (const std::string url : {"javascript:alert(1)", "JavaScript://%0aalert(1)", "data:image/png;base64,AA",
                                "file:///etc/passwd", "//cdn.example.com/a.png", "/uploads/a.png", "", "ftp://x/a"}) {
    EXPECT_FALSE(http::is_web_address(url)) << url;
  }
}

// A TLS server with a certificate no authority signed: the client refuses it.

std::uint16_t free_port() {
  // The socket is bound to port 0 so the kernel picks a free loopback port; it is read back and
  // released for openssl to take.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A successful connect shows that something is already listening on the port.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(HttpClient, CertificatesAreAlwaysVerified) {
  test::TempDir dir;
  const std::string cert = (dir.path() / "cert.pem").string();
  const std::string key = (dir.path() / "key.pem").string();
  const auto made =
      test::run_child({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::uint16_t port = free_port();
  const std::string accept = std::to_string(port);
  std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-www", "-accept",
                                   accept,    "-cert",    cert,     "-key", key};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t server = -1;
  ASSERT_EQ(::posix_spawnp(&server, "openssl", nullptr, nullptr, argv.data(), environ), 0);
  // The test waits up to 200 × 25 ms = 5 s for s_server to start listening.
  for (int tries = 0; tries < 200 && !accepts(port); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));

  http::Request request;
  request.url = "https://127.0.0.1:" + accept + "/";
  request.timeout = std::chrono::seconds(10);
  std::string failure;
  try {
    http::send(request);
  } catch (const http::NetworkError& error) {
    failure = error.what();
  }
  EXPECT_TRUE(failure.starts_with("certificate not trusted: ")) << failure;
  // The search starts past the prefix's own "certificate", so the match must come from the words
  // that follow it.
  EXPECT_NE(failure.find("certificate", 24), std::string::npos) << failure;

  // Trusted through the request's own authorities, it answers; and the
  // updater's downloads go the same way, with their limits and progress.
  request.ca_file = cert;
  // With the self-signed certificate given as the request's own authority, the same server is
  // trusted.
  EXPECT_EQ(http::send(request).status, 200);

  update::FetchLimits limits;
  limits.max_bytes = 1 << 20;
  limits.timeout_ms = 10'000;
  int started = 0;
  std::uint64_t arrived = 0;
  // The first callback runs once when the download starts; the second adds up the bytes of each
  // piece.
  update::FetchProgress progress{[&](std::optional<std::uint64_t>) { ++started; },
                                 [&](std::uint64_t chunk) { arrived += chunk; }};
  const auto fetched = update::https_get(request.url, limits, cert, "kestrane-test", progress);
  ASSERT_TRUE(std::holds_alternative<std::string>(fetched)) << std::get<update::FetchFailure>(fetched).message;
  // The page that s_server's -www option serves mentions "s_server".
  EXPECT_NE(std::get<std::string>(fetched).find("s_server"), std::string::npos);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(arrived, std::get<std::string>(fetched).size());

  // A 16-byte limit is smaller than that page, so the next download must fail on size.
  limits.max_bytes = 16;
  const auto large = update::https_get(request.url, limits, cert, "kestrane-test");
  ASSERT_TRUE(std::holds_alternative<update::FetchFailure>(large));
  EXPECT_EQ(std::get<update::FetchFailure>(large).message,
            "The download from " + request.url + " is larger than 16 bytes");
  // With no authority file given, the self-signed certificate is not trusted.
  const auto untrusted = update::https_get(request.url, limits, "", "kestrane-test");
  ASSERT_TRUE(std::holds_alternative<update::FetchFailure>(untrusted));
  EXPECT_TRUE(std::get<update::FetchFailure>(untrusted).message.starts_with("Could not download " + request.url))
      << std::get<update::FetchFailure>(untrusted).message;
  // A plain http address is refused before anything is fetched.
  const auto plain = update::https_get("http://127.0.0.1:" + accept + "/", limits, cert, "kestrane-test");
  ASSERT_TRUE(std::holds_alternative<update::FetchFailure>(plain));
  EXPECT_EQ(std::get<update::FetchFailure>(plain).message,
            "Refusing to download over anything but HTTPS: http://127.0.0.1:" + accept + "/");

  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

}  // namespace
}  // namespace kestrane
