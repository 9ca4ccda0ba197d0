// Medium and the hosted WordPress service, against stand-ins on the loopback
// interface that check every request and answer with recorded replies.

#include "services/publishing/publish_platforms.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/publishing/publish_request.hpp"
#include "support/fake_http_server.hpp"

namespace kestrane {
namespace {

using publish::PublishError;
using publish::PublishInput;
using test::CannedReply;
using test::FakeHttpServer;
using test::json_reply;
using test::RecordedRequest;

// Builds a Medium config from a token alone; passing "" drives the empty-token checks, and the
// first test passes "tok " to show the token goes into the Authorization header unchanged,
// trailing space included.
models::platform::Medium medium(std::string token = "tok") { return {std::move(token)}; }
// Site comes first, then token; wpcom("", "t") gives the empty-site case the failure tests use.
models::platform::WordPressCom wpcom(std::string site = "blog.example", std::string token = "wpt") {
  return {std::move(site), std::move(token)};
}

// A public markdown post whose body holds an image link; the tests expect this exact body text in
// the JSON sent to both platforms, even after body_format is switched to html.
PublishInput post(std::vector<std::string> tags = {}) {
  PublishInput input;
  input.title = "Chapter One";
  input.body = "# Hi\n\n![a](https://cdn/x.png)";
  input.body_format = publish::BodyFormat::markdown;
  input.status = "public";
  input.tags = std::move(tags);
  return input;
}

// Returns the message of a PublishError thrown by the call; other exceptions propagate, and a call
// that returns normally yields "no error", so an expected failure that does not happen fails the
// comparison.
template <class Call>
std::string platform_message_of(Call call) {
  try {
    call();
  } catch (const PublishError& error) {
    return error.message();
  }
  return "no error";
}

// Five tags go in but only the first three are sent; "my-post" is not a URL, so no canonicalUrl
// appears, and the excerpt is dropped.
TEST(MediumPublish, LooksUpTheUserThenPostsTheBodyWithKeysInOrder) {
  FakeHttpServer server([](const RecordedRequest& request) {
    // The id contains a slash so the path built from it can be checked for escaping.
    if (request.target == "/v1/me") return json_reply(R"({"data":{"id":"u/1","username":"ann"}})");
    return json_reply(R"({"data":{"id":"p9","url":"https://medium.example/p9"}})", 201);
  });
  auto input = post({"a", "b", "c", "d", "e"});
  input.slug = "my-post";
  input.excerpt = "never sent";
  // The config is wrapped in models::PlatformConfig, which publish_medium checks for the Medium
  // alternative before doing anything.
  const auto result = publish::publish_medium(input, models::PlatformConfig{medium("tok ")}, server.base_url());
  EXPECT_EQ(result.url, "https://medium.example/p9");
  EXPECT_EQ(result.remote_id, "p9");

  const auto seen = server.requests();
  // Exactly one lookup GET followed by one POST.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok ");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[1].method, "POST");
  // The user id from the reply is one path segment.
  EXPECT_EQ(seen[1].target, "/v1/users/u%2F1/posts");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].header("Accept"), "application/json");
  // The whole body is compared as a string, so key order is fixed too: content, contentFormat,
  // publishStatus, tags, title, which is alphabetical.
  EXPECT_EQ(seen[1].body,
            R"j({"content":"# Hi\n\n![a](https://cdn/x.png)","contentFormat":"markdown","publishStatus":"public",)j"
            R"("tags":["a","b","c"],"title":"Chapter One"})");
}

// Setting publication_id, even to an empty string, replaces the /v1/me lookup, and the empty id
// still yields an empty path segment.
TEST(MediumPublish, APublicationSkipsTheLookUpAndAUrlSlugIsTheCanonicalLink) {
  FakeHttpServer server([](const RecordedRequest&) { return json_reply(R"({"data":{"id":"p","url":"u"}})"); });
  auto input = post();
  input.publication_id = "";
  input.slug = "https://me.example/original";
  publish::publish_medium(input, models::PlatformConfig{medium()}, server.base_url());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/publications//posts");
  // A slug that is a URL is sent as canonicalUrl.
  EXPECT_EQ(nlohmann::json::parse(seen[0].body)["canonicalUrl"], "https://me.example/original");
}

TEST(MediumPublish, Failures) {
  // A number where a string id is expected counts as missing.
  FakeHttpServer numeric([](const RecordedRequest&) { return json_reply(R"({"data":{"id":42}})"); });
  EXPECT_EQ(platform_message_of(
                [&] { publish::publish_medium(post(), models::PlatformConfig{medium()}, numeric.base_url()); }),
            "Unexpected response: no data.id");
  EXPECT_EQ(numeric.requests().size(), 1u);  // no post without a user

  // A 200 reply that is not JSON fails with the parser's text after "Unexpected response: json: ",
  // so only the prefix is checked.
  FakeHttpServer html([](const RecordedRequest&) {
    return CannedReply{200, {{"Content-Type", "text/html"}}, "<html>maintenance</html>", {}};
  });
  EXPECT_TRUE(platform_message_of([&] {
                publish::verify_medium(medium(), html.base_url());
              }).starts_with("Unexpected response: json: "));

  // A 401 becomes an authentication error that carries the status and the raw reply body.
  FakeHttpServer refused(
      [](const RecordedRequest&) { return json_reply(R"({"errors":[{"message":"Token was invalid."}]})", 401); });
  EXPECT_EQ(platform_message_of([&] { publish::verify_medium(medium(), refused.base_url()); }),
            R"(Authentication rejected: HTTP 401: {"errors":[{"message":"Token was invalid."}]})");

  // Other error statuses carry the body after the colon; here it is empty, leaving a trailing
  // space.
  FakeHttpServer broken([](const RecordedRequest&) { return CannedReply{500, {}, "", {}}; });
  EXPECT_EQ(platform_message_of(
                [&] { publish::publish_medium(post(), models::PlatformConfig{medium()}, broken.base_url()); }),
            "Platform returned 500: ");

  // Port 1 on loopback is expected to refuse the connection, which must surface as a Network
  // error.
  EXPECT_TRUE(platform_message_of([&] {
                publish::verify_medium(medium(), "http://127.0.0.1:1");
              }).starts_with("Network error: "));
  // Same unreachable address, but the empty token is reported instead of a network failure, so the
  // token is checked before connecting.
  EXPECT_EQ(platform_message_of([&] { publish::verify_medium(medium(""), "http://127.0.0.1:1"); }),
            "Bad config: medium token is empty");
  // A WordPress config handed to publish_medium is rejected by its kind, without any request.
  EXPECT_EQ(platform_message_of(
                [&] { publish::publish_medium(post(), models::PlatformConfig{wpcom()}, "http://127.0.0.1:1"); }),
            "Bad config: not a Medium config");

  // A post reply with an id but no url is not accepted.
  FakeHttpServer no_url([](const RecordedRequest& request) {
    if (request.target == "/v1/me") return json_reply(R"({"data":{"id":"u"}})");
    return json_reply(R"({"data":{"id":"p"}})");
  });
  EXPECT_EQ(platform_message_of(
                [&] { publish::publish_medium(post(), models::PlatformConfig{medium()}, no_url.base_url()); }),
            "Unexpected response: no data.url");
}

// The username gets an "@" prefix; without one the fallback text also gets the "@", giving
// "Connected as @Medium account".
TEST(MediumVerify, NamesTheAccountOrFallsBack) {
  FakeHttpServer named([](const RecordedRequest&) { return json_reply(R"({"data":{"username":"ann"}})"); });
  EXPECT_EQ(publish::verify_medium(medium(), named.base_url()), "Connected as @ann");
  FakeHttpServer bare([](const RecordedRequest&) { return json_reply(R"({"data":{}})"); });
  EXPECT_EQ(publish::verify_medium(medium(), bare.base_url()), "Connected as @Medium account");
}

TEST(MediumImage, OneImagePartUnderTheSizeLimit) {
  // Medium's image reply has no numeric id, so attachment_id stays 0.
  FakeHttpServer server([](const RecordedRequest&) { return json_reply(R"({"data":{"url":"https://cdn/i.png"}})"); });
  const auto uploaded =
      publish::upload_medium_image(std::string("\x89PNG", 4), "cover.png", "image/png", medium(), server.base_url());
  EXPECT_EQ(uploaded.url, "https://cdn/i.png");
  EXPECT_EQ(uploaded.attachment_id, 0u);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/images");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  // The image goes as a multipart part named "image", with the given file name and content type,
  // followed by the raw bytes.
  EXPECT_NE(seen[0].body.find("name=\"image\"; filename=\"cover.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"),
            std::string::npos);

  // Exactly the limit is sent; one byte more is refused before connecting.
  publish::upload_medium_image(std::string(publish::kMediumImageLimit, 'x'), "big.png", "image/png", medium(),
                               server.base_url());
  // The message reports the size and the limit: 26214401 bytes against 26214400.
  EXPECT_EQ(platform_message_of([&] {
              publish::upload_medium_image(std::string(publish::kMediumImageLimit + 1, 'x'), "big.png", "image/png",
                                           medium(), server.base_url());
            }),
            "Bad config: image is 26214401 bytes; medium accepts up to 26214400");
  // An oversized image with an empty token reports the token, so the token check comes before the
  // size check.
  EXPECT_EQ(platform_message_of([&] {
              publish::upload_medium_image(std::string(publish::kMediumImageLimit + 1, 'x'), "big.png", "image/png",
                                           medium(""), server.base_url());
            }),
            "Bad config: medium token is empty");
  // An empty content type is refused as a bad mime before any request.
  EXPECT_TRUE(platform_message_of([&] {
                publish::upload_medium_image("x", "a.png", "", medium(), server.base_url());
              }).starts_with("Bad config: bad mime: "));
  // Only the first upload and the one at exactly the limit reached the server; the three refused
  // calls sent nothing.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(WordPressComPublish, ResolvesTagsThenPosts) {
  FakeHttpServer server([](const RecordedRequest& request) {
    // This more specific search must be matched before the generic search branch below, which
    // would also match it.
    if (request.target.starts_with("/wp/v2/sites/blog.example/tags?search=Fantasy")) {
      // The first element does not match "Fantasy" by whole name; the second matches ignoring
      // ASCII case, so its id 7 is used and no tag is created.
      return json_reply(R"([{"name":"fantasy fiction","id":3},{"name":"fantasy","id":7}])");
    }
    if (request.target.starts_with("/wp/v2/sites/blog.example/tags?search=")) {
      // "Caf\u00e9" is not matched by "CAF\u00c9"; a string id does not count.
      return json_reply(R"([{"name":"CAFÉ","id":1},{"name":"new tag","id":"9"}])");
    }
    // Every tag creation gets id 12, so two created tags share it.
    if (request.method == "POST" && request.target == "/wp/v2/sites/blog.example/tags") {
      return json_reply(R"({"id":12})", 201);
    }
    // Anything else is the post creation.
    return json_reply(R"({"id":123,"link":"https://blog.example/p/123"})", 201);
  });
  auto input = post({"Fantasy", "Café", "new tag"});
  input.body_format = publish::BodyFormat::html;
  // An empty slug and a featured media id of 0 are still sent as fields.
  input.slug = "";
  input.featured_media_id = 0;
  const auto result = publish::publish_wordpress_com(input, models::PlatformConfig{wpcom()}, server.base_url());
  EXPECT_EQ(result.url, "https://blog.example/p/123");
  EXPECT_EQ(result.remote_id, "123");

  const auto seen = server.requests();
  // Six requests: one search for Fantasy, which matched, then a search and a create for each of
  // the other two tags, then the post.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].target, "/wp/v2/sites/blog.example/tags?search=Fantasy");
  // The search term is UTF-8 percent-encoded, and a space becomes '+' as shown for "new tag".
  EXPECT_EQ(seen[1].target, "/wp/v2/sites/blog.example/tags?search=Caf%C3%A9");
  EXPECT_EQ(seen[2].body, R"({"name":"Café"})");
  EXPECT_EQ(seen[3].target, "/wp/v2/sites/blog.example/tags?search=new+tag");
  EXPECT_EQ(seen[4].body, R"({"name":"new tag"})");
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("Authorization"), "Bearer wpt");
    // Unlike the Medium requests, no Accept header is sent here.
    EXPECT_FALSE(request.header("Accept"));
  }
  EXPECT_EQ(seen[5].target, "/wp/v2/sites/blog.example/posts");
  // Tag ids follow the input order and the duplicate 12 is kept; the markdown body text is sent as
  // is under content.
  EXPECT_EQ(seen[5].body,
            R"j({"content":"# Hi\n\n![a](https://cdn/x.png)","featured_media":0,"slug":"","status":"public",)j"
            R"("tags":[7,12,12],"title":"Chapter One"})");
}

TEST(WordPressComPublish, Failures) {
  // A string id in the post reply is rejected as missing.
  FakeHttpServer string_id([](const RecordedRequest&) { return json_reply(R"({"id":"123","link":"x"})"); });
  EXPECT_EQ(platform_message_of(
                [&] { publish::publish_wordpress_com(post(), models::PlatformConfig{wpcom()}, string_id.base_url()); }),
            "Unexpected response: no id");
  ASSERT_EQ(string_id.requests().size(), 1u);  // no tags, no tag request
  // With no tags, tags is still sent, as an empty array.
  EXPECT_EQ(nlohmann::json::parse(string_id.requests()[0].body)["tags"], nlohmann::json::array());

  // Only the first element of the right name counts: a later one with a
  // usable id does not stand in for it, so the tag is created.
  FakeHttpServer first_match([](const RecordedRequest& request) {
    // "X" is the first whole-name match ignoring case and its id is a string, so the tag gets
    // created even though "x" has a numeric id.
    if (request.method == "GET") return json_reply(R"([{"name":"X","id":"7"},{"name":"x","id":8}])");
    if (request.target.ends_with("/tags")) return json_reply(R"({"id":31})", 201);
    return json_reply(R"({"id":5,"link":"https://blog.example/p/5"})", 201);
  });
  publish::publish_wordpress_com(post({"x"}), models::PlatformConfig{wpcom()}, first_match.base_url());
  ASSERT_EQ(first_match.requests().size(), 3u);
  EXPECT_EQ(first_match.requests()[1].body, R"({"name":"x"})");
  // The created id 31 is the only tag on the post.
  EXPECT_EQ(nlohmann::json::parse(first_match.requests()[2].body)["tags"], nlohmann::json::array({31}));

  FakeHttpServer no_tag_id([](const RecordedRequest& request) {
    // A search reply that is not an array counts as no match, so a create follows.
    if (request.method == "GET") return json_reply(R"({"code":"not an array"})");
    // The create reply's id of -1 is not accepted as a tag id.
    return json_reply(R"({"id":-1})");
  });
  EXPECT_EQ(platform_message_of([&] {
              publish::publish_wordpress_com(post({"x"}), models::PlatformConfig{wpcom()}, no_tag_id.base_url());
            }),
            "Unexpected response: no id on tag create");
  EXPECT_EQ(no_tag_id.requests().size(), 2u);  // the post was not sent

  // The empty site is reported before any attempt to reach the unreachable address.
  EXPECT_EQ(platform_message_of([&] {
              publish::publish_wordpress_com(post(), models::PlatformConfig{wpcom("", "t")}, "http://127.0.0.1:1");
            }),
            "Bad config: wordpress_com config missing site or access_token");
  // A Medium config handed to the WordPress publisher is rejected by its kind.
  EXPECT_EQ(platform_message_of([&] {
              publish::publish_wordpress_com(post(), models::PlatformConfig{medium()}, "http://127.0.0.1:1");
            }),
            "Bad config: not a WordPress.com config");

  // A site value cannot leave its path segment.
  FakeHttpServer verify([](const RecordedRequest&) { return json_reply(R"({"id":1,"slug":"ann","name":"Ann"})"); });
  // The verify reply's name follows "Connected as ", with no "@" unlike Medium.
  EXPECT_EQ(publish::verify_wordpress_com(wpcom("../../me?x#", "t"), verify.base_url()), "Connected as Ann");
  // '/', '?' and '#' in the site are percent-encoded while the dots stay.
  EXPECT_EQ(verify.requests()[0].target, "/wp/v2/sites/..%2F..%2Fme%3Fx%23/users/me");
}

TEST(WordPressComImage, RawBytesWithAQuotedFileName) {
  FakeHttpServer server([](const RecordedRequest&) {
    return json_reply(R"({"id":42,"source_url":"https://blog.example/wp-content/a.png"})", 201);
  });
  // The explicit length keeps the trailing NUL byte in the image data, and the content type is
  // left empty.
  const auto uploaded = publish::upload_wordpress_com_image(std::string("\x89PNG\0", 5), "say \"hi\".png", "", wpcom(),
                                                            server.base_url());
  EXPECT_EQ(uploaded.url, "https://blog.example/wp-content/a.png");
  EXPECT_EQ(uploaded.attachment_id, 42u);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/wp/v2/sites/blog.example/media");
  // The body is the raw bytes, NUL included, with no multipart wrapping.
  EXPECT_EQ(seen[0].body, std::string("\x89PNG\0", 5));
  // An empty mime is sent as an empty Content-Type instead of being refused as it is for Medium.
  EXPECT_EQ(seen[0].header("Content-Type"), "");
  // Quotes inside the file name are backslash-escaped within the quoted filename.
  EXPECT_EQ(seen[0].header("Content-Disposition"), R"(attachment; filename="say \"hi\".png")");

  EXPECT_EQ(platform_message_of([&] {
              // The image upload's empty-site message differs from the one the publish path gives.
              publish::upload_wordpress_com_image("x", "a.png", "image/png", wpcom("", "t"), server.base_url());
            }),
            "Bad config: missing site or token");
  // A name that would add a header line never leaves.
  EXPECT_TRUE(platform_message_of([&] {
                // The CRLF in the file name is rejected as a Network error, not a Bad config.
                publish::upload_wordpress_com_image("x", "a.png\r\nX-Evil: 1", "image/png", wpcom(), server.base_url());
              }).starts_with("Network error: "));
  // Only the first upload reached the server; the empty-site and CRLF calls sent nothing.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace kestrane
