// The status check every publishing reply passes, and the error texts.

#include "services/publishing/publish_request.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using publish::PublishError;

// Builds a reply with only a status, one Content-Type header and a body. The default content type
// names no charset, so the body is read as UTF-8, and a byte that is not valid UTF-8 becomes
// U+FFFD, as the Latin-1 case below shows.
http::Response reply(long status, std::string body, std::string content_type = "text/plain") {
  http::Response response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(content_type)}};
  response.body = std::move(body);
  return response;
}

// Turns the check into one comparable string: the PublishError message when it throws, "passed"
// when it returns. Any other exception type escapes and fails the test.
std::string failure(const http::Response& response) {
  try {
    publish::check_publish_response(response);
  } catch (const PublishError& error) {
    return error.message();
  }
  return "passed";
}

TEST(PublishRequest, StatusTable) {
  // Success is 200 to 299 inclusive: 199 and 300 both fail. 401 and 403 share the authentication
  // text, 429 gets the quota text, and every other failing status gets the generic text.
  const std::pair<long, std::string> cases[] = {
      {199, "Platform returned 199: oops"},
      {200, "passed"},
      {299, "passed"},
      {300, "Platform returned 300: oops"},
      {401, "Authentication rejected: HTTP 401: oops"},
      {403, "Authentication rejected: HTTP 403: oops"},
      {429, "Quota exceeded: HTTP 429: oops"},
      {500, "Platform returned 500: oops"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(failure(reply(status, "oops")), expected) << status;
  // With an empty body the authentication text drops its trailing ": ", but the generic text below
  // keeps it.
  EXPECT_EQ(failure(reply(401, "")), "Authentication rejected: HTTP 401");
  EXPECT_EQ(failure(reply(500, "")), "Platform returned 500: ");
}

TEST(PublishRequest, BodiesAreCutAfter800CharactersAndDecodedInTheirCharset) {
  const std::string marker = " \xE2\x80\xA6(truncated)";
  EXPECT_EQ(failure(reply(500, std::string(800, 'a'))), "Platform returned 500: " + std::string(800, 'a'));
  // 800 characters pass whole, and 801 are cut back to 800 with the marker appended.
  EXPECT_EQ(failure(reply(500, std::string(801, 'a'))), "Platform returned 500: " + std::string(800, 'a') + marker);
  std::string wide;
  // Each three-byte group counts as one character, so 2400 bytes still pass uncut. The limit
  // counts characters, not bytes.
  for (int i = 0; i < 800; ++i) wide += "\xE4\xB8\xAD";
  EXPECT_EQ(failure(reply(500, wide)), "Platform returned 500: " + wide);
  EXPECT_EQ(failure(reply(500, wide + "x")), "Platform returned 500: " + wide + marker);
  // Latin-1 named by the reply; a bad UTF-8 byte becomes U+FFFD.
  EXPECT_EQ(failure(reply(500, "caf\xE9", "text/html; charset=ISO-8859-1")), "Platform returned 500: caf\xC3\xA9");
  EXPECT_EQ(failure(reply(500, "caf\xE9")), "Platform returned 500: caf\xEF\xBF\xBD");
}

TEST(PublishRequest, JsonAndMimeChecks) {
  // Same pattern as failure, for read_json: the message on PublishError, "no error" otherwise.
  auto json_failure = [](const http::Response& response) {
    try {
      publish::read_json(response);
    } catch (const PublishError& error) {
      return error.message();
    }
    return std::string("no error");
  };
  // A page where the API should answer (a login page in front of it, or the
  // address of a web page) is named as such; other text gets the reader's words.
  const std::string page =
      "Unexpected response: json: the site answered with a web page instead of its API (a login page, or a wrong "
      "site address?)";
  EXPECT_EQ(json_failure(reply(200, "\n <!DOCTYPE html><form id=\"loginform\">")), page);
  EXPECT_EQ(json_failure(reply(200, "Log in", "text/html; charset=UTF-8")), page);
  // Text that is neither an HTML page nor an HTML content type still fails, with the reader's own
  // message after the same prefix.
  const std::string plain = json_failure(reply(200, "Bad gateway"));
  EXPECT_TRUE(plain.starts_with("Unexpected response: json: ")) << plain;
  EXPECT_NE(plain, page);
  // mime_problem is false for an acceptable type. A type and subtype are both needed, and a
  // parameter without "=" is refused.
  EXPECT_FALSE(publish::mime_problem("image/png"));
  EXPECT_FALSE(publish::mime_problem("image/svg+xml; charset=utf-8"));
  EXPECT_TRUE(publish::mime_problem(""));
  EXPECT_TRUE(publish::mime_problem("png"));
  EXPECT_TRUE(publish::mime_problem("image/"));
  EXPECT_TRUE(publish::mime_problem("image/png; x"));
}

}  // namespace
}  // namespace kestrane
