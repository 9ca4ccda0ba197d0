// Ghost's Admin API token, checked against the openssl command's own HMAC,
// and the Ghost and self-hosted WordPress requests against stand-ins.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/publish_platforms.hpp"
#include "services/publish_request.hpp"
#include "support/fake_http_server.hpp"

namespace kestrane {
namespace {

using publish::PublishError;
using testing::FakeHttpServer;
using testing::json_reply;
using testing::RecordedRequest;

std::string from_base64url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4 != 0) text.push_back('=');
  std::string out;
  int value = 0;
  int bits = -8;
  for (const char c : text) {
    const auto at = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
    if (at == std::string_view::npos) break;
    value = (value << 6) + static_cast<int>(at);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

/// HMAC-SHA256 by the openssl command, as base64url.
std::string openssl_hmac(const std::string& hex_key, const std::string& input) {
  const std::string command =
      "printf '%s' '" + input + "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hex_key + " -binary | base64 -w0";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  if (pipe != nullptr) ::pclose(pipe);
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && (out.back() == '=' || out.back() == '\n')) out.pop_back();
  return out;
}

template <class Call>
std::string message_of(Call call) {
  try {
    call();
  } catch (const PublishError& error) {
    return error.message();
  }
  return "no error";
}

TEST(GhostToken, SignedWithTheDecodedSecret) {
  const std::string secret = "a1b2C3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
  const std::string token = publish::ghost_admin_token(" \n6489e2:" + secret + "\t", 1'700'000'000);
  const auto first_dot = token.find('.');
  const auto second_dot = token.rfind('.');
  EXPECT_EQ(from_base64url(token.substr(0, first_dot)), R"({"alg":"HS256","kid":"6489e2","typ":"JWT"})");
  EXPECT_EQ(from_base64url(token.substr(first_dot + 1, second_dot - first_dot - 1)),
            R"({"aud":"/admin/","exp":1700000300,"iat":1700000000})");
  EXPECT_EQ(token.size() - second_dot - 1, 43u);
  EXPECT_EQ(token.substr(second_dot + 1), openssl_hmac(secret, token.substr(0, second_dot)));
  // Upper and lower case digits give the same token.
  std::string lower = secret;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(publish::ghost_admin_token("6489e2:" + lower, 1'700'000'000), token);
}

TEST(GhostToken, UnusableKeys) {
  auto error = [](const std::string& key) { return message_of([&] { publish::ghost_admin_token(key, 0); }); };
  EXPECT_TRUE(error("a1b2c3").starts_with("Bad config: Ghost api_key must be 'id:secret'"));
  EXPECT_EQ(error(":ab"), "Bad config: Ghost api_key has empty id or secret half");
  EXPECT_EQ(error("id:"), "Bad config: Ghost api_key has empty id or secret half");
  EXPECT_NE(error("id:abc").find("(got: odd length: 3)"), std::string::npos);
  EXPECT_NE(error("id:ab z0f").find("(got: not hex: 0x20)"), std::string::npos);
  EXPECT_NE(error("id:zz").find("(got: not hex: 0x7a)"), std::string::npos);
}

TEST(WordPressBasic, SpacesOfThePasswordGo) {
  EXPECT_EQ(publish::wordpress_basic_auth("ann", "abcd efgh ijkl"), publish::wordpress_basic_auth("ann", "abcdefghijkl"));
  EXPECT_EQ(publish::wordpress_basic_auth("a b", "p"), "Basic YSBiOnA=");
}

TEST(GhostRequests, VerifyTagsAndImage) {
  FakeHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/ghost/api/admin/site/") return json_reply(R"({"site":{"title":"My Site"}})");
    if (request.target == "/ghost/api/admin/tags/?limit=all") {
      return json_reply(R"({"tags":[{"name":"news"},{"name":"News"},{"slug":"x"},{"name":"news"}]})");
    }
    return json_reply(R"({"images":[{"url":"https://g/i.png"}]})", 201);
  });
  const models::platform::Ghost ghost{server.base_url() + "//", "ab:0f0f"};
  EXPECT_EQ(publish::verify_ghost(ghost), "Connected to My Site");
  EXPECT_EQ(publish::list_ghost_tags(ghost), (std::vector<std::string>{"News", "news"}));
  EXPECT_EQ(publish::upload_ghost_image("PNG", "a.png", "image/png", ghost).url, "https://g/i.png");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request : seen) {
    EXPECT_TRUE(request.header("Authorization").value_or("").starts_with("Ghost ey"));
    EXPECT_EQ(request.header("Accept-Version"), "v5.0");
  }
  EXPECT_EQ(seen[2].target, "/ghost/api/admin/images/upload/");
  const std::string& body = seen[2].body;
  EXPECT_LT(body.find("name=\"purpose\"\r\n\r\nimage"), body.find("name=\"file\"; filename=\"a.png\""));
  EXPECT_TRUE(message_of([&] { publish::upload_ghost_image("x", "a.png", "", ghost); }).starts_with("Bad config: bad mime: "));
  EXPECT_EQ(message_of([&] { publish::verify_ghost({"", "a:b"}); }), "Bad config: ghost config missing admin_url or api_key");
}

TEST(WordPressRequests, VerifyAndMedia) {
  FakeHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/wp-json/wp/v2/users/me") return json_reply(R"({"id":1})");
    return json_reply(R"({"id":42,"source_url":"https://w/a.png"})", 201);
  });
  const models::platform::WordPressSelfHosted wp{server.base_url() + "/", "ann", "ab cd"};
  EXPECT_EQ(publish::verify_wordpress(wp), "Connected as WordPress user");
  const auto uploaded = publish::upload_wordpress_image("PNG", "a.png", "image/png", wp);
  EXPECT_EQ(uploaded.attachment_id, 42u);
  const auto seen = server.requests();
  EXPECT_EQ(seen[0].header("Authorization"), publish::wordpress_basic_auth("ann", "abcd"));
  EXPECT_EQ(seen[1].target, "/wp-json/wp/v2/media");
  EXPECT_EQ(seen[1].header("Content-Disposition"), R"(attachment; filename="a.png")");
  EXPECT_EQ(message_of([&] { publish::verify_wordpress({"https://w", "ann", ""}); }),
            "Bad config: wordpress config missing site_url / username / app_password");
}

}  // namespace
}  // namespace kestrane
