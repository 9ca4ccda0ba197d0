// Ghost's Admin API token, checked against the openssl command's own HMAC,
// and the Ghost and self-hosted WordPress requests against stand-ins.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"
#include "support/fake_http_server.hpp"

namespace kestrane {
namespace {

using publish::PublishError;
using test::FakeHttpServer;
using test::json_reply;
using test::RecordedRequest;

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
  const std::string command = "printf '%s' '" + input + "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hex_key +
                              " -binary | base64 -w0";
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
std::string ghost_message_of(Call call) {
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
  auto error = [](const std::string& key) { return ghost_message_of([&] { publish::ghost_admin_token(key, 0); }); };
  EXPECT_TRUE(error("a1b2c3").starts_with("Bad config: Ghost api_key must be 'id:secret'"));
  EXPECT_EQ(error(":ab"), "Bad config: Ghost api_key has empty id or secret half");
  EXPECT_EQ(error("id:"), "Bad config: Ghost api_key has empty id or secret half");
  EXPECT_NE(error("id:abc").find("(got: odd length: 3)"), std::string::npos);
  EXPECT_NE(error("id:ab z0f").find("(got: not hex:  )"), std::string::npos);
  EXPECT_NE(error("id:zz").find("(got: not hex: z)"), std::string::npos);
  EXPECT_NE(error("id:ab\xC3\xA9").find("(got: not hex: \xC3\xA9)"), std::string::npos);
}

TEST(WordPressBasic, SpacesOfThePasswordGo) {
  EXPECT_EQ(publish::wordpress_basic_auth("ann", "abcd efgh ijkl"),
            publish::wordpress_basic_auth("ann", "abcdefghijkl"));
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
  EXPECT_TRUE(ghost_message_of([&] {
                publish::upload_ghost_image("x", "a.png", "", ghost);
              }).starts_with("Bad config: bad mime: "));
  EXPECT_EQ(ghost_message_of([&] {
              publish::verify_ghost({"", "a:b"});
            }),
            "Bad config: ghost config missing admin_url or api_key");
}

TEST(WordPressRequests, VerifyAndMedia) {
  FakeHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/wp-json/wp/v2/users/me") return json_reply(R"({"id":1,"slug":"ann","link":"https://w/"})");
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
  EXPECT_EQ(ghost_message_of([&] {
              publish::verify_wordpress({"https://w", "ann", ""});
            }),
            "Bad config: wordpress config missing site_url / username / app_password");
}

TEST(WordPressRequests, OnlyAUserRecordPassesTheChannelTest) {
  const std::string wrong =
      "Unexpected response: the reply is not a WordPress user (no id and slug); check the site address";
  const std::pair<std::string, std::string> replies[] = {
      {R"({"id":3,"name":"Ann Lee","slug":"ann","link":"https://w/author/ann/"})", "Connected as Ann Lee"},
      {R"({"id":3,"slug":"ann","name":7})", "Connected as WordPress user"},
      {R"({})", wrong},
      {R"([])", wrong},
      {R"({"status":"ok","name":"proxy"})", wrong},
      {R"({"id":3,"name":"Ann"})", wrong},
      {R"({"id":"3","slug":"ann"})", wrong},
      {R"({"id":-3,"slug":"ann"})", wrong},
  };
  auto outcome = [](const auto& call) -> std::string {
    try {
      return call();
    } catch (const PublishError& error) {
      return error.message();
    }
  };
  for (const auto& [reply, expected] : replies) {
    FakeHttpServer server([&reply = reply](const RecordedRequest&) { return json_reply(reply); });
    const models::platform::WordPressSelfHosted wp{server.base_url(), "ann", "pw"};
    const models::platform::WordPressCom com{"blog.example", "token"};
    EXPECT_EQ(outcome([&] { return publish::verify_wordpress(wp); }), expected) << reply;
    std::string hosted = expected;
    if (hosted == "Connected as WordPress user") hosted = "Connected as WordPress.com user";
    EXPECT_EQ(outcome([&] { return publish::verify_wordpress_com(com, server.base_url()); }), hosted) << reply;
  }
}

constexpr std::string_view kKeyId = "6489e2";
constexpr std::string_view kSecret = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

/// What a Ghost site checks of an Admin API token before it answers;
/// empty when the token holds.
std::string token_problem(const std::optional<std::string>& authorization) {
  if (!authorization || !authorization->starts_with("Ghost ")) return "no Ghost authorization";
  const std::string token = authorization->substr(6);
  const auto first = token.find('.');
  const auto last = token.rfind('.');
  if (first == std::string::npos || first == last) return "not three parts";
  if (from_base64url(token.substr(0, first)) !=
      R"({"alg":"HS256","kid":")" + std::string(kKeyId) + R"(","typ":"JWT"})") {
    return "header";
  }
  const auto claims = nlohmann::json::parse(from_base64url(token.substr(first + 1, last - first - 1)), nullptr, false);
  if (!claims.is_object() || claims.value("aud", "") != "/admin/") return "audience";
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::int64_t iat = claims.value("iat", std::int64_t{0});
  if (std::llabs(iat - now.count()) > 60 || claims.value("exp", std::int64_t{0}) != iat + 300) return "times";
  if (token.substr(last + 1) != openssl_hmac(std::string(kSecret), token.substr(0, last))) return "signature";
  return "";
}

/// A Ghost site that creates a post only under a valid token.
FakeHttpServer ghost_site(std::string reply = R"({"posts":[{"id":"p1","url":"https://blog.example/hello/"}]})",
                          int status = 201) {
  return FakeHttpServer([reply, status](const RecordedRequest& request) {
    if (const auto problem = token_problem(request.header("Authorization")); !problem.empty()) {
      return json_reply(R"({"errors":[{"message":"Invalid token: )" + problem + R"("}]})", 401);
    }
    return json_reply(reply, status);
  });
}

models::platform::Ghost ghost_channel(const std::string& url) {
  return {url, std::string(kKeyId) + ":" + std::string(kSecret)};
}

publish::PublishInput ghost_post() {
  publish::PublishInput input;
  input.title = "Hello \"World\"";
  input.body = "<h1>Hello</h1>\n<p>caf\xC3\xA9</p>";
  input.status = "draft";
  return input;
}

TEST(GhostPublish, OnePostUnderASignedTokenWithItsKeysInOrder) {
  auto server = ghost_site();
  auto input = ghost_post();
  input.tags = {"news", "Fiction", "news"};
  input.slug = "";
  input.feature_image_url = "https://blog.example/content/images/cover.png";
  input.featured_media_id = 9;  // not Ghost's: never sent
  input.publication_id = "x";
  const auto result = publish::publish_ghost(input, models::PlatformConfig{ghost_channel(server.base_url() + "//")});
  EXPECT_EQ(result.url, "https://blog.example/hello/");
  EXPECT_EQ(result.remote_id, "p1");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/ghost/api/admin/posts/?source=html");
  ASSERT_EQ(seen[0].headers.size() >= 3, true);
  std::vector<std::string> ours;
  for (const auto& [name, value] : seen[0].headers) {
    if (name == "Authorization" || name == "Accept-Version" || name == "Content-Type") ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Accept-Version", "Content-Type"}));
  EXPECT_EQ(seen[0].header("Accept-Version"), "v5.0");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body,
            R"({"posts":[{"feature_image":"https://blog.example/content/images/cover.png",)"
            R"("html":"<h1>Hello</h1>\n<p>café</p>","slug":"","status":"draft",)"
            R"("tags":[{"name":"news"},{"name":"Fiction"},{"name":"news"}],"title":"Hello \"World\""}]})");

  // Without tags, an excerpt and no slug or cover.
  auto plain = ghost_post();
  plain.excerpt = "In short";
  publish::publish_ghost(plain, models::PlatformConfig{ghost_channel(server.base_url())});
  EXPECT_EQ(server.requests()[1].target, "/ghost/api/admin/posts/?source=html");
  EXPECT_EQ(server.requests()[1].body, R"({"posts":[{"custom_excerpt":"In short","html":"<h1>Hello</h1>\n<p>café</p>",)"
                                       R"("status":"draft","tags":[],"title":"Hello \"World\""}]})");
}

TEST(GhostPublish, RefusalsAndReplies) {
  auto server = ghost_site();
  auto fails = [&](const models::PlatformConfig& config) {
    return ghost_message_of([&] { publish::publish_ghost(ghost_post(), config); });
  };
  EXPECT_EQ(fails(models::PlatformConfig{models::platform::WordPressSelfHosted{server.base_url(), "a", "b"}}),
            "Bad config: not a Ghost config");
  EXPECT_EQ(fails(models::PlatformConfig{models::platform::Ghost{"", "a:b"}}),
            "Bad config: ghost config missing admin_url or api_key");
  EXPECT_EQ(fails(models::PlatformConfig{models::platform::Ghost{server.base_url(), ""}}),
            "Bad config: ghost config missing admin_url or api_key");
  // The Content API key has no colon.
  EXPECT_EQ(fails(models::PlatformConfig{models::platform::Ghost{server.base_url(), std::string(kSecret)}}),
            "Bad config: Ghost api_key must be 'id:secret' (Admin API Key from Ghost Admin \u2192 Integrations). The "
            "Content API Key is a single hex string with no colon and cannot publish \u2014 use the Admin API Key "
            "instead.");
  EXPECT_TRUE(server.requests().empty());
  // A wrong secret is refused by the site.
  EXPECT_TRUE(
      fails(models::PlatformConfig{models::platform::Ghost{server.base_url(), std::string(kKeyId) + ":00ff"}})
          .starts_with("Authentication rejected: HTTP 401: {\"errors\":[{\"message\":\"Invalid token: signature"));
  EXPECT_TRUE(fails(models::PlatformConfig{models::platform::Ghost{"   ", "a:00"}}).starts_with("Network error: "));

  struct Reply {
    std::string body;
    int status;
    std::string expected;
  };
  const Reply replies[] = {
      {R"({"posts":[]})", 201, "Unexpected response: no posts[0].id"},
      {R"({"posts":[{"id":7,"url":"u"}]})", 201, "Unexpected response: no posts[0].id"},
      {R"({"posts":[{"id":"p"}]})", 201, "Unexpected response: no posts[0].url"},
      {"{}", 200, "Unexpected response: no posts[0].id"},
      {"", 401, "Authentication rejected: HTTP 401"},
      {R"({"errors":[]})", 422, R"(Platform returned 422: {"errors":[]})"},
  };
  for (const auto& reply : replies) {
    auto site = ghost_site(reply.body, reply.status);
    EXPECT_EQ(fails(models::PlatformConfig{ghost_channel(site.base_url())}), reply.expected) << reply.body;
  }
  FakeHttpServer text([](const RecordedRequest&) { return test::CannedReply{200, {}, "created"}; });
  EXPECT_TRUE(fails(models::PlatformConfig{ghost_channel(text.base_url())}).starts_with("Unexpected response: json: "));
}

/// A self-hosted WordPress site under "/blog": it answers only requests with
/// the right application password, on the REST paths below its folder.
FakeHttpServer wordpress_site(std::function<test::CannedReply(const RecordedRequest&)> answer) {
  return FakeHttpServer([answer](const RecordedRequest& request) {
    if (request.header("Authorization") != "Basic " + std::string("YW5uOmFiY2RlZmdoaWprbA==")) {  // ann:abcdefghijkl
      return json_reply(R"({"code":"rest_not_logged_in"})", 401);
    }
    if (!request.target.starts_with("/blog/wp-json/wp/v2/")) return json_reply(R"({"code":"rest_no_route"})", 404);
    return answer(request);
  });
}

models::platform::WordPressSelfHosted wordpress_channel(const FakeHttpServer& server) {
  // Application passwords are shown in groups separated by spaces.
  return {server.base_url() + "/blog//", "ann", "abcd efgh ijkl"};
}

TEST(WordPressPublish, ResolvesEachTagThenPosts) {
  auto server = wordpress_site([](const RecordedRequest& request) {
    const std::string search = "/blog/wp-json/wp/v2/tags?search=";
    if (request.target == search + "Fantasy") {
      // A longer name first; the exact name (in another case) wins.
      return json_reply(R"([{"name":"fantasy fiction","id":3},{"id":4},{"name":"FANTASY","id":7}])");
    }
    if (request.target == search + "Caf%C3%A9") return json_reply(R"([{"name":"CAFÉ","id":1}])");
    if (request.target == search + "new+tag")
      return json_reply(R"([{"name":"new tag","id":"9"},{"name":"new tag","id":9}])");
    if (request.target == search + "odd") return json_reply(R"({"code":"not a list"})");
    if (request.method == "POST" && request.target == "/blog/wp-json/wp/v2/tags") {
      const auto name = nlohmann::json::parse(request.body)["name"].get<std::string>();
      return json_reply(R"({"id":)" + std::to_string(20 + name.size()) + "}", 201);
    }
    if (request.method == "POST" && request.target == "/blog/wp-json/wp/v2/posts") {
      return json_reply(R"({"id":123,"link":"https://blog.example/?p=123"})", 201);
    }
    return json_reply("{}", 404);
  });
  auto input = ghost_post();
  input.tags = {"Fantasy", "Café", "new tag", "odd", "Fantasy"};
  input.slug = "hello";
  input.excerpt = "";
  input.featured_media_id = 0;
  input.feature_image_url = "https://never.sent/x.png";
  const auto result = publish::publish_wordpress(input, models::PlatformConfig{wordpress_channel(server)});
  EXPECT_EQ(result.url, "https://blog.example/?p=123");
  EXPECT_EQ(result.remote_id, "123");

  const auto seen = server.requests();
  std::vector<std::string> calls;
  for (const auto& request : seen) calls.push_back(request.method + " " + request.target);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "GET /blog/wp-json/wp/v2/tags?search=Fantasy",
                       "GET /blog/wp-json/wp/v2/tags?search=Caf%C3%A9",
                       "POST /blog/wp-json/wp/v2/tags",
                       "GET /blog/wp-json/wp/v2/tags?search=new+tag",
                       "POST /blog/wp-json/wp/v2/tags",
                       "GET /blog/wp-json/wp/v2/tags?search=odd",
                       "POST /blog/wp-json/wp/v2/tags",
                       "GET /blog/wp-json/wp/v2/tags?search=Fantasy",
                       "POST /blog/wp-json/wp/v2/posts",
                   }));
  EXPECT_EQ(seen[2].body, R"({"name":"Café"})");
  EXPECT_EQ(seen[2].header("Content-Type"), "application/json");
  EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
  EXPECT_EQ(seen.back().body,
            R"({"content":"<h1>Hello</h1>\n<p>café</p>","excerpt":"","featured_media":0,"slug":"hello",)"
            R"("status":"draft","tags":[7,25,27,23,7],"title":"Hello \"World\""})");

  // No tags: no tag request, an empty list.
  auto plain = ghost_post();
  publish::publish_wordpress(plain, models::PlatformConfig{wordpress_channel(server)});
  EXPECT_EQ(server.requests().size(), seen.size() + 1);
  EXPECT_EQ(server.requests().back().body,
            R"({"content":"<h1>Hello</h1>\n<p>café</p>","status":"draft","tags":[],"title":"Hello \"World\""})");
}

TEST(WordPressPublish, RefusalsAndReplies) {
  auto fails = [](const models::PlatformConfig& config, std::vector<std::string> tags = {}) {
    auto input = ghost_post();
    input.tags = std::move(tags);
    return ghost_message_of([&] { publish::publish_wordpress(input, config); });
  };
  auto unused = wordpress_site([](const RecordedRequest&) { return json_reply("{}"); });
  EXPECT_EQ(fails(models::PlatformConfig{ghost_channel(unused.base_url())}), "Bad config: not a WordPress config");
  for (const auto& empty : {models::platform::WordPressSelfHosted{"", "ann", "p"},
                            models::platform::WordPressSelfHosted{unused.base_url(), "", "p"},
                            models::platform::WordPressSelfHosted{unused.base_url(), "ann", ""}}) {
    EXPECT_EQ(fails(models::PlatformConfig{empty}, {"t"}),
              "Bad config: wordpress config missing site_url / username / app_password");
  }
  EXPECT_TRUE(unused.requests().empty());

  // A wrong password fails at the first tag; no post is sent.
  auto wrong = wordpress_channel(unused);
  wrong.app_password = "abcd efgh ijkm";
  EXPECT_EQ(fails(models::PlatformConfig{wrong}, {"t"}),
            R"(Authentication rejected: HTTP 401: {"code":"rest_not_logged_in"})");
  EXPECT_EQ(unused.requests().size(), 1u);

  // A site that puts its login page in front of the API says so.
  auto login = wordpress_site([](const RecordedRequest&) {
    return test::CannedReply{
        200,
        {{"Content-Type", "text/html; charset=UTF-8"}},
        "<!DOCTYPE html><html><body class=\"login\"><form name=\"loginform\"></form></body></html>"};
  });
  EXPECT_EQ(fails(models::PlatformConfig{wordpress_channel(login)}),
            "Unexpected response: json: the site answered with a web page instead of its API (a login page, or a "
            "wrong site address?)");

  struct Reply {
    std::string body;
    std::string expected;
  };
  const Reply replies[] = {
      {R"({"id":"123","link":"https://b/?p=1"})", "Unexpected response: no id"},
      {R"({"id":-1,"link":"https://b/?p=1"})", "Unexpected response: no id"},
      {R"({"id":1.5,"link":"https://b/?p=1"})", "Unexpected response: no id"},
      {R"({"id":5})", "Unexpected response: no link"},
      {R"([])", "Unexpected response: no id"},
  };
  for (const auto& reply : replies) {
    auto site = wordpress_site([&](const RecordedRequest&) { return json_reply(reply.body, 201); });
    EXPECT_EQ(fails(models::PlatformConfig{wordpress_channel(site)}), reply.expected) << reply.body;
  }
  auto no_tag_id = wordpress_site([](const RecordedRequest& request) {
    return json_reply(request.method == "GET" ? "[]" : R"({"id":"4"})", request.method == "GET" ? 200 : 201);
  });
  EXPECT_EQ(fails(models::PlatformConfig{wordpress_channel(no_tag_id)}, {"t"}),
            "Unexpected response: no id on tag create");
  EXPECT_EQ(no_tag_id.requests().size(), 2u);
}

}  // namespace
}  // namespace kestrane
