// The image uploads: the object key, the custom endpoint, smms and Imgur
// against loopback stand-ins that check every request, and the bad input
// every host must answer with a clear message.

#include "services/publishing/image_host_upload.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/image_host.hpp"
#include "lib/dispatch/app_error.hpp"
#include "program/command_bindings.hpp"
#include "support/dispatch_harness.hpp"
#include "support/fake_http_server.hpp"

namespace kestrane {
namespace {

using image_host::Endpoints;
using image_host::ImageHostError;
using test::CannedReply;
using test::FakeHttpServer;
using test::json_reply;
using test::kBuffered;
using test::RecordedRequest;

// Two 8-byte literals, each built with an explicit length so the NUL bytes in the second one stay
// in the string instead of ending it; the 16 bytes are the default upload content throughout.
const std::string kUploadPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

// Gives a UTC time point at 03:04:05 on the given date; the time is not midnight, so a key that
// shows only "2026/03/05/" proves the time of day is dropped.
std::chrono::system_clock::time_point day(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}} +
         std::chrono::hours{3} + std::chrono::minutes{4} + std::chrono::seconds{5};
}

// Recovers the 8-character content digest from a built key: the key starts with "YYYY/MM/DD/",
// which is 11 characters (for example "2026/03/05/"), so substr(11, 8) takes the digest that sits
// before the "-".
std::string digest8(std::string_view bytes) {
  return image_host::build_object_key(bytes, "x", day(2026, 3, 5)).substr(11, 8);
}

// Turns the outcome of a call into one comparable string: the ImageHostError message, "other: "
// plus what() for any other standard exception, or "no error". The ImageHostError handler is tried
// first, so its message wins over the generic branch.
template <class Call>
std::string upload_message_of(Call call) {
  try {
    call();
  } catch (const ImageHostError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
  return "no error";
}

// Builds an upload with a fixed time of 2025-01-02, so each test spells out only the content, name
// or mime it varies.
image_host::ImageUpload upload_image(std::string bytes = kUploadPng, std::string name = "cat.png",
                                     std::string mime = "image/png") {
  return image_host::make_upload(std::move(bytes), std::move(name), std::move(mime), day(2025, 1, 2));
}

/// The one part of a multipart body: its header lines and its content.
struct Part {
  // Header lines of the part, without the blank line that ends them.
  std::string head;
  // Bytes of the part, without the CRLF that comes before the next delimiter.
  std::string content;
};

// Splits a recorded multipart body at the boundary named in Content-Type and returns an empty list
// when that header has no "boundary=" parameter. Everything after "boundary=" (9 characters) is
// taken as the boundary.
std::vector<Part> parts_of(const RecordedRequest& request) {
  const std::string type = request.header("Content-Type").value_or("");
  const auto at = type.find("boundary=");
  if (at == std::string::npos) return {};
  // Delimiter lines in the body are "--" followed by the boundary.
  const std::string boundary = "--" + type.substr(at + 9);
  std::vector<Part> parts;
  std::size_t pos = request.body.find(boundary);
  while (pos != std::string::npos) {
    pos += boundary.size();
    // A "--" right after a delimiter marks the closing delimiter, so no part follows.
    if (request.body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    const std::size_t head_end = request.body.find("\r\n\r\n", pos);
    // The CRLF before a delimiter belongs to the delimiter, so it is searched together with it.
    // For "...\r\n\r\nABC\r\n--b" the content is "ABC".
    const std::size_t next = request.body.find("\r\n" + boundary, head_end);
    parts.push_back({request.body.substr(pos, head_end - pos), request.body.substr(head_end + 4, next - head_end - 4)});
    // The loop resumes at that delimiter, so the next pass can see whether it is the closing one.
    pos = request.body.find(boundary, next);
  }
  return parts;
}

// Points the smms, Imgur and Qiniu upload addresses at the loopback server and keeps their real
// paths, so tests can assert the request target. The other Endpoints fields keep their defaults.
Endpoints stand_in(const FakeHttpServer& server) {
  Endpoints endpoints;
  endpoints.smms_upload = server.base_url() + "/api/v2/upload";
  endpoints.imgur_upload = server.base_url() + "/3/image";
  endpoints.qiniu_upload = server.base_url() + "/";
  return endpoints;
}

TEST(ImageObjectKey, FollowsTheNamingRules) {
  const auto when = day(2026, 3, 5);
  const std::string d = digest8(kUploadPng);
  // Keys are the upload's UTC date, the 8-character content digest and a "-", before the cleaned
  // file name: 11 + 8 + 1 = 20 characters.
  const std::string prefix = "2026/03/05/" + d + "-";
  struct Case {
    std::string filename;
    std::string key;
  };
  // The expected keys show the rules. A space becomes "_". The extension is lowercased but keeps
  // its own space ("shot.p ng"). Non-ASCII bytes are dropped. A name with nothing left becomes
  // "image" and keeps its extension, and an empty name becomes plain "image". A leading-dot name
  // and a trailing dot are kept. Quote, CR and LF each become "_". In "say \"hi\"\r\n", the space
  // and the quote give "say__", then "hi", then the quote, CR and LF give "___".
  const std::vector<Case> cases = {
      {"My Photo.PNG", prefix + "My_Photo.png"},
      {"caf\xC3\xA9 menu.JPG", prefix + "caf_menu.jpg"},
      {"\xE5\x9B\xBE\xE7\x89\x87.png", prefix + "image.png"},
      {"", prefix + "image"},
      {".env", prefix + ".env"},
      {"photo.", prefix + "photo."},
      {"archive.tar.gz", prefix + "archive.tar.gz"},
      {"shot.P NG", prefix + "shot.p ng"},
      {"say \"hi\"\r\n.png", prefix + "say__hi___.png"},
  };
  // Each mismatch is reported with the file name that caused it.
  for (const auto& c : cases)
    EXPECT_EQ(image_host::build_object_key(kUploadPng, c.filename, when), c.key) << c.filename;

  // Keys are capped at 200 characters. With the 20-character prefix and ".png", 176 characters of
  // the stem remain (20 + 176 + 4 = 200).
  const std::string long_key = image_host::build_object_key(kUploadPng, std::string(300, 'a') + ".png", when);
  EXPECT_EQ(long_key.size(), 200u);
  EXPECT_EQ(long_key, prefix + std::string(176, 'a') + ".png");
  const std::string long_extension = "x." + std::string(190, 'e');
  // When the extension alone fills the room, the stem "x" is dropped and the extension is kept
  // whole, so this key is 20 + 1 + 190 = 211 characters, past the cap.
  EXPECT_EQ(image_host::build_object_key(kUploadPng, long_extension, when), prefix + "." + std::string(190, 'e'));
  // The digest depends on the content: one extra byte changes it.
  EXPECT_NE(digest8(kUploadPng), digest8(kUploadPng + "x"));
  // Another UTC day, another key.
  EXPECT_TRUE(image_host::build_object_key(kUploadPng, "a.png", day(2026, 3, 6)).starts_with("2026/03/06/"));
}

TEST(CustomUpload, PostsTheFileWithTheBearerAndReadsTheUrl) {
  // The reply holds a numeric "url" beside a string data.url; the expected result shows that a
  // top-level url that is not a string is passed over in favour of data.url.
  FakeHttpServer server(
      [](const RecordedRequest&) { return json_reply(R"({"url":5,"data":{"url":"https://i/u.png"}})"); });
  // The query string of the post URL must reach the request target unchanged.
  models::ProviderConfig config{models::provider::Custom{server.base_url() + "/up?x=1", "s3cret"}};
  const auto result = image_host::upload_custom(upload_image(), config);
  EXPECT_EQ(result.url, "https://i/u.png");
  // A custom host gives no remote key for the upload.
  EXPECT_FALSE(result.remote_key.has_value());

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/up?x=1");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer s3cret");
  EXPECT_TRUE(seen[0].header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
  const auto parts = parts_of(seen[0]);
  ASSERT_EQ(parts.size(), 1u);
  // A single form part named "file", carrying the upload's name and mime type.
  EXPECT_EQ(parts[0].head,
            "Content-Disposition: form-data; name=\"file\"; filename=\"cat.png\"\r\nContent-Type: image/png");
  EXPECT_EQ(parts[0].content, kUploadPng);
}

TEST(CustomUpload, SendsNoAuthorizationWithoutABearerAndReadsTheReplyRules) {
  // The four calls below take these replies in order through the shared counter.
  std::vector<std::string> replies = {R"({"data":{"url":"https://i/d.png"}})", R"({"url":""})", "{}",
                                      "<html>oops</html>"};
  std::size_t next = 0;
  FakeHttpServer server([&](const RecordedRequest&) { return json_reply(replies[next++]); });
  models::ProviderConfig no_bearer{models::provider::Custom{server.base_url(), std::nullopt}};
  // An empty bearer is treated like no bearer: the final loop checks that no request carried
  // Authorization.
  models::ProviderConfig empty_bearer{models::provider::Custom{server.base_url(), ""}};
  EXPECT_EQ(image_host::upload_custom(upload_image(), no_bearer).url, "https://i/d.png");
  // upload_custom itself accepts an empty url string; the command layer is what rejects non-web
  // addresses, in OnlyWebAddressesComeBack.
  EXPECT_EQ(image_host::upload_custom(upload_image(), empty_bearer).url, "");
  EXPECT_EQ(upload_message_of([&] { image_host::upload_custom(upload_image(), no_bearer); }),
            "Unexpected response: no `url` or `data.url` in response");
  // A body that is not JSON yields the "json: " reason, whose detail varies, so only the prefix is
  // compared.
  EXPECT_TRUE(upload_message_of([&] {
                image_host::upload_custom(upload_image(), no_bearer);
              }).starts_with("Unexpected response: json: "));
  for (const auto& request : server.requests()) EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST(SmmsUpload, SendsTheRawTokenAndReadsSuccessRepeatsAndFailures) {
  std::vector<std::string> replies = {
      R"({"success":true,"data":{"url":"https://s/1.png"}})",
      R"({"success":false,"code":"image_repeated","message":"m","images":"https://s/old.png"})",
      R"({"success":false,"code":"image_repeated"})",
      R"({"success":"true"})",
      R"({"success":true,"data":{}})",
  };
  std::size_t next = 0;
  FakeHttpServer server([&](const RecordedRequest&) {
    const std::size_t at = next++;
    // The first reply comes back as 201, showing that a 2xx status other than 200 is still read as
    // success.
    return json_reply(replies[at], at == 0 ? 201 : 200);
  });
  models::ProviderConfig config{models::provider::Smms{"tok"}};
  const Endpoints endpoints = stand_in(server);
  EXPECT_EQ(image_host::upload_smms(upload_image(), config, endpoints).url, "https://s/1.png");
  // image_repeated with an "images" address counts as success and returns the earlier address.
  EXPECT_EQ(image_host::upload_smms(upload_image(), config, endpoints).url, "https://s/old.png");
  // Without "images" the repeat is a failure that reports the code; the message is absent here, so
  // "(no message)" is shown.
  EXPECT_EQ(upload_message_of([&] { image_host::upload_smms(upload_image(), config, endpoints); }),
            "Host returned 200: image_repeated: (no message)");
  // A "success" that is the string "true" and not a boolean is a failure, and its missing code
  // reads as "unknown".
  EXPECT_EQ(upload_message_of([&] { image_host::upload_smms(upload_image(), config, endpoints); }),
            "Host returned 200: unknown: (no message)");
  EXPECT_EQ(upload_message_of([&] { image_host::upload_smms(upload_image(), config, endpoints); }),
            "Unexpected response: no data.url");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].target, "/api/v2/upload");
  // smms gets the token as is, with no scheme word before it.
  EXPECT_EQ(seen[0].header("Authorization"), "tok");
  const auto parts = parts_of(seen[0]);
  ASSERT_EQ(parts.size(), 1u);
  // smms expects the file in the field "smfile".
  EXPECT_TRUE(parts[0].head.starts_with("Content-Disposition: form-data; name=\"smfile\"; filename=\"cat.png\""));
}

TEST(ImgurUpload, SendsTheClientIdAndReadsTheLink) {
  FakeHttpServer server(
      [](const RecordedRequest&) { return json_reply(R"({"data":{"link":"https://i.imgur/x.png"}})"); });
  models::ProviderConfig config{models::provider::Imgur{"cid"}};
  EXPECT_EQ(image_host::upload_imgur(upload_image(), config, stand_in(server)).url, "https://i.imgur/x.png");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/3/image");
  // Imgur gets "Client-ID " before the id, and the file in the field "image".
  EXPECT_EQ(seen[0].header("Authorization"), "Client-ID cid");
  EXPECT_TRUE(parts_of(seen[0])[0].head.starts_with("Content-Disposition: form-data; name=\"image\""));
}

TEST(ImageHostReplies, StatusesBecomeTheirErrorsWithTheStartOfTheBody) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // A 2000-byte body is cut to its first 800 characters, followed by a space and the truncation
  // marker.
  const std::string long_body(2000, 'x');
  const std::vector<Case> cases = {
      {401, "bad key", "Authentication rejected: bad key"},
      {403, "invalid token", "Authentication rejected: invalid token"},
      {429, "slow down", "Quota exceeded: slow down"},
      {502, "", "Host returned 502: "},
      {500, long_body, "Host returned 500: " + std::string(800, 'x') + " \xE2\x80\xA6(truncated)"},
      {200, "<html>not json</html>", "Unexpected response: json: "},
  };
  std::size_t next = 0;
  FakeHttpServer server([&](const RecordedRequest&) {
    CannedReply reply;
    reply.status = cases[next].status;
    reply.body = cases[next].body;
    // Every reply, even the 200 one, is labelled text/html, so the reading does not rely on the
    // reply's content type.
    reply.headers = {{"Content-Type", "text/html"}};
    ++next;
    return reply;
  });
  models::ProviderConfig config{models::provider::Imgur{"cid"}};
  for (const auto& c : cases) {
    const std::string message =
        upload_message_of([&] { image_host::upload_imgur(upload_image(), config, stand_in(server)); });
    // Only the prefix is compared, because the JSON reason after "json: " varies.
    EXPECT_TRUE(message.starts_with(c.message)) << c.status << ": " << message;
  }
}

TEST(ImageHostReplies, HugeRepliesEndWithAShortMessageWithoutBeingRead) {
  FakeHttpServer server([](const RecordedRequest& request) {
    CannedReply reply;
    if (request.target == "/error") {
      reply = CannedReply{500, {{"Content-Type", "text/html"}}, "<h1>Internal Server Error</h1>", {}};
      // 200 MiB of filler follow the error page (200 << 20). The message must still keep the
      // page's start, stay under 1000 characters, and the server must have sent less than
      // kBuffered, which shows that reading stopped early.
      reply.filler = 200ull << 20;
    } else {
      // The reply opens a padding string that the 1536 MiB of filler never closes, so the reply
      // cannot succeed before the size limit.
      reply = json_reply(R"({"url":"https://i/a.png","padding":")");
      reply.filler = 1536ull << 20;
      // The "/unannounced" path sets the unannounced flag on the same huge reply; both paths must
      // stop with the same 8 MiB message.
      reply.unannounced = request.target == "/unannounced";
    }
    return reply;
  });
  const models::ProviderConfig error{models::provider::Custom{server.base_url() + "/error", std::nullopt}};
  const std::string message = upload_message_of([&] { image_host::upload_custom(upload_image(), error); });
  EXPECT_TRUE(message.starts_with("Host returned 500: <h1>Internal Server Error</h1>xxx")) << message.substr(0, 80);
  EXPECT_TRUE(message.ends_with("x \xE2\x80\xA6(truncated)"));
  EXPECT_LT(message.size(), 1000u);
  EXPECT_LT(server.last_body_bytes_sent(), kBuffered);

  for (const std::string path : {"/announced", "/unannounced"}) {
    const models::ProviderConfig huge{models::provider::Custom{server.base_url() + path, std::nullopt}};
    EXPECT_EQ(upload_message_of([&] { image_host::upload_custom(upload_image(), huge); }),
              "Network error: the reply is larger than 8 MiB; it was not read further")
        << path;
    // Bytes sent are bounded by the reply limit plus what the transport buffers.
    EXPECT_LT(server.last_body_bytes_sent(), http::kMaxReplyBytes + kBuffered) << path;
  }
}

TEST(ImageUploadCommands, OnlyWebAddressesComeBack) {
  std::string reply;
  FakeHttpServer server([&](const RecordedRequest&) { return json_reply(reply); });
  const Endpoints endpoints = stand_in(server);
  auto upload = [&](commands::ImageHostKind kind, const models::ProviderConfig& config) {
    try {
      return commands::upload_image(kind, std::vector<std::uint8_t>(kUploadPng.begin(), kUploadPng.end()), "cat.png",
                                    "image/png", config, endpoints)
          .url;
    } catch (const AppError& failure) {
      // A failure's text takes the place of the URL, so success and failure compare as one string.
      return std::string(failure.what());
    }
  };
  using commands::ImageHostKind;
  const models::ProviderConfig custom{models::provider::Custom{server.base_url(), std::nullopt}};
  const models::ProviderConfig smms{models::provider::Smms{"tok"}};
  const models::ProviderConfig imgur{models::provider::Imgur{"cid"}};
  // The Qiniu domain is used to build the address; the expected text shows a single "/" between
  // the domain and the returned key.
  const models::ProviderConfig qiniu{models::provider::Qiniu{"ak", "sk", "b", "javascript:alert(1)//"}};
  const models::ProviderConfig s3{
      models::provider::S3{"ak", "sk", "b", "us-east-1", server.base_url(), std::nullopt, "javascript:alert(1)//"}};
  struct Case {
    ImageHostKind kind;
    const models::ProviderConfig* config;
    std::string reply;
    std::string result;
  };
  const Case cases[] = {
      {ImageHostKind::custom, &custom, R"({"url":"https://i/a.png"})", "https://i/a.png"},
      {ImageHostKind::custom, &custom, R"j({"url":"javascript:alert(document.cookie)"})j",
       "Unexpected response: Custom gave an image address that is not http or https: "
       "javascript:alert(document.cookie)"},
      {ImageHostKind::custom, &custom, R"({"data":{"url":"data:text/html,<script>x</script>"}})",
       "Unexpected response: Custom gave an image address that is not http or https: "
       "data:text/html,<script>x</script>"},
      {ImageHostKind::custom, &custom, R"({"url":""})",
       "Unexpected response: Custom gave an image address that is not http or https: "},
      {ImageHostKind::smms, &smms, R"({"success":true,"data":{"url":"file:///etc/passwd"}})",
       "Unexpected response: smms gave an image address that is not http or https: file:///etc/passwd"},
      {ImageHostKind::smms, &smms, R"({"success":false,"code":"image_repeated","images":"vbscript:x"})",
       "Unexpected response: smms gave an image address that is not http or https: vbscript:x"},
      {ImageHostKind::imgur, &imgur, R"({"data":{"link":"//evil.example/x.png"}})",
       "Unexpected response: imgur gave an image address that is not http or https: //evil.example/x.png"},
      {ImageHostKind::qiniu, &qiniu, R"({"key":"k.png"})",
       "Unexpected response: Qiniu gave an image address that is not http or https: javascript:alert(1)/k.png"},
      {ImageHostKind::s3, &s3, "",
       "Unexpected response: S3 gave an image address that is not http or https: javascript:alert(1)/2"},
  };
  for (const Case& item : cases) {
    reply = item.reply;
    const std::string result = upload(item.kind, *item.config);
    // The S3 key begins with the current date, so only the part up to its first digit, "/2", is
    // fixed; the rest is left out of the comparison.
    if (item.kind == ImageHostKind::s3) {
      EXPECT_TRUE(result.starts_with(item.result)) << result;
    } else {
      EXPECT_EQ(result, item.result) << item.reply;
    }
  }
}

TEST(ImageHostReplies, ATransportFailureIsANetworkError) {
  std::optional<FakeHttpServer> server;
  // The server is started only to get an address that is known to be free once it is gone.
  server.emplace([](const RecordedRequest&) { return json_reply("{}"); });
  const std::string gone = server->base_url();
  server.reset();  // nothing listens there any more
  models::ProviderConfig config{models::provider::Custom{gone, std::nullopt}};
  EXPECT_TRUE(
      upload_message_of([&] { image_host::upload_custom(upload_image(), config); }).starts_with("Network error: "));
  // A blank post_url that is not empty passes the config check and fails as a network error,
  // unlike the empty one in the bad-input test.
  models::ProviderConfig blank{models::provider::Custom{" ", std::nullopt}};
  EXPECT_TRUE(
      upload_message_of([&] { image_host::upload_custom(upload_image(), blank); }).starts_with("Network error: "));
}

TEST(ImageHostBadInput, EveryHostAnswersWithAClearMessageAndSendsNothing) {
  FakeHttpServer server([](const RecordedRequest&) { return json_reply("{}"); });
  const Endpoints endpoints = stand_in(server);
  using namespace models::provider;
  // Gives the AppError message, or "no error" when the upload goes through.
  auto run = [&](commands::ImageHostKind kind, models::ProviderConfig config, std::string bytes = kUploadPng,
                 std::string name = "cat.png", std::string mime = "image/png") {
    try {
      commands::upload_image(kind, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name, mime, config,
                             endpoints);
    } catch (const AppError& error) {
      return error.message();
    }
    return std::string("no error");
  };
  using K = commands::ImageHostKind;
  const S3 s3{"AK", "SK", "pics", "us-east-1", server.base_url(), std::nullopt, std::nullopt};
  const AliyunOss oss{"AK", "SK", "pics", "oss.example.com", std::nullopt};
  const Qiniu qiniu{"AK", "SK", "pics", "https://cdn.example"};
  // One byte over the Imgur limit; the empty client id case uses it to show that the config is
  // checked before the size.
  const std::string big(image_host::kImgurLimit + 1, 'x');
  struct Case {
    std::string what;
    std::string got;
    std::string expected;
  };
  // Each case runs when the vector is built, before any check. smms configs without a token pass
  // the config check, so their cases report size and mime errors instead.
  const std::vector<Case> cases = {
      {"wrong kind for custom", run(K::custom, Imgur{"c"}), "Bad config: not a Custom config"},
      {"wrong kind for smms", run(K::smms, Custom{"u", {}}), "Bad config: not an smms config"},
      {"wrong kind for imgur", run(K::imgur, Smms{}), "Bad config: not an imgur config"},
      {"wrong kind for s3", run(K::s3, Smms{}), "Bad config: not an S3 config"},
      {"wrong kind for oss", run(K::aliyun_oss, Smms{}), "Bad config: not an Aliyun OSS config"},
      {"wrong kind for qiniu", run(K::qiniu, Smms{}), "Bad config: not a Qiniu config"},
      {"empty post_url", run(K::custom, Custom{"", {}}), "Bad config: custom post_url is empty"},
      {"empty client id", run(K::imgur, Imgur{""}, big), "Bad config: imgur client_id is empty"},
      {"empty S3 bucket", run(K::s3, S3{"AK", "SK", "", "us-east-1", {}, {}, {}}),
       "Bad config: S3 config missing required field"},
      {"empty OSS secret", run(K::aliyun_oss, AliyunOss{"AK", "", "pics", "e", {}}),
       "Bad config: Aliyun OSS config missing required field"},
      {"empty Qiniu domain", run(K::qiniu, Qiniu{"AK", "SK", "pics", ""}),
       "Bad config: Qiniu config has empty access_key / secret_key / bucket / domain"},
      {"endpoint without a scheme", run(K::s3, S3{"AK", "SK", "pics", "us-east-1", "s3.example.com", {}, {}}),
       "Bad config: bad endpoint: "},
      {"region with spaces", run(K::s3, S3{"AK", "SK", "pics", "us east 1", {}, {}, {}}),
       "Bad config: S3 region must not hold spaces or \"/\": us east 1"},
      {"0-byte picture", run(K::custom, Custom{server.base_url(), {}}, ""), "Bad image: the file is empty"},
      {"0-byte picture to S3", run(K::s3, s3, ""), "Bad image: the file is empty"},
      {"smms over 5 MiB", run(K::smms, Smms{}, std::string(5'242'881, 'x')),
       "File too large: 5242881 bytes (limit: 5242880 bytes)"},
      {"Imgur at 100 MB", run(K::imgur, Imgur{"c"}, std::string(100'000'000, 'x')),
       "File too large: 100000000 bytes (limit: 10485760 bytes)"},
      {"name with CR/LF", run(K::custom, Custom{server.base_url(), {}}, kUploadPng, "a\r\nX-Evil: 1.png"),
       "Bad image: the file name holds a line break or another control character"},
      {"name with CR/LF to OSS", run(K::aliyun_oss, oss, kUploadPng, "a\nb.png"),
       "Bad image: the file name holds a line break or another control character"},
      {"mime that is no type", run(K::smms, Smms{}, kUploadPng, "a.png", "not a type"), "Bad config: bad mime: "},
      {"empty mime to Qiniu", run(K::qiniu, qiniu, kUploadPng, "a.png", ""), "Bad config: bad mime: "},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.got.starts_with(c.expected)) << c.what << ": " << c.got;
  // None of the rejected inputs may reach the server.
  EXPECT_TRUE(server.requests().empty());
}

// The quotes in the file name are sent as "%22" inside the filename parameter.
TEST(ImageHostBadInput, ANameWithQuotesTravelsInAWellFormedPart) {
  FakeHttpServer server([](const RecordedRequest&) { return json_reply(R"({"url":"https://i/q.png"})"); });
  models::ProviderConfig config{models::provider::Custom{server.base_url(), std::nullopt}};
  EXPECT_EQ(image_host::upload_custom(upload_image(kUploadPng, "say \"hi\".png"), config).url, "https://i/q.png");
  const auto parts = parts_of(server.requests().at(0));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].content, kUploadPng);
  // The quote cannot end the file name early.
  EXPECT_NE(parts[0].head.find("filename=\"say %22hi%22.png\""), std::string::npos) << parts[0].head;
}

// An upload exactly at kSmmsLimit or kImgurLimit bytes is still sent; a tokenless Smms{} config is
// accepted here too.
TEST(ImageHostBadInput, TheLimitsAreInclusive) {
  std::size_t seen = 0;
  FakeHttpServer server([&](const RecordedRequest& request) {
    // Counts only requests that carried a body.
    seen += request.body.size() > 0 ? 1 : 0;
    return json_reply(R"({"success":true,"data":{"url":"u","link":"l"}})");
  });
  EXPECT_EQ(image_host::upload_smms(upload_image(std::string(image_host::kSmmsLimit, 'x')),
                                    models::ProviderConfig{models::provider::Smms{}}, stand_in(server))
                .url,
            "u");
  EXPECT_EQ(image_host::upload_imgur(upload_image(std::string(image_host::kImgurLimit, 'x')),
                                     models::ProviderConfig{models::provider::Imgur{"c"}}, stand_in(server))
                .url,
            "l");
  EXPECT_EQ(seen, 2u);
}

TEST(ImageUploadCommands, ThePageGetsTheResultRecordOrTheErrorText) {
  FakeHttpServer server([](const RecordedRequest&) { return json_reply(R"({"url":"https://i/p.png"})"); });
  test::DispatchHarness harness;
  bind_program_commands(*harness.table);
  auto call = [&](const std::string& name, const std::string& body) {
    test::ReplyRecorder recorder;
    EXPECT_TRUE(harness.call(name, body, recorder));
    EXPECT_TRUE(recorder.wait_for(1)) << name;
    return recorder.replies().at(0);
  };
  const std::string config = R"({"provider":"custom","post_url":")" + server.base_url() + R"(","id":"h","name":"n"})";
  // The upload bytes travel as a JSON array of numbers.
  const auto ok = call("upload_image_custom",
                       R"({"bytes":[137,80,78,71],"filename":"a.png","mime":"image/png","config":)" + config + "}");
  EXPECT_TRUE(ok.ok);
  // The result record is written with remote_key as null, not left out.
  EXPECT_EQ(ok.json, R"({"url":"https://i/p.png","remote_key":null})");
  const auto wrong =
      call("upload_image_imgur", R"({"bytes":[1],"filename":"a.png","mime":"image/png","config":)" + config + "}");
  EXPECT_FALSE(wrong.ok);
  // A failure reaches the page as a JSON string of the error text.
  EXPECT_EQ(wrong.json, R"("Bad config: not an imgur config")");
  const auto missing =
      call("upload_image_s3", R"({"bytes":[1],"filename":"a.png","mime":"image/png","config":{"provider":"s3"}})");
  EXPECT_FALSE(missing.ok);
  // A config missing required fields fails while the arguments are decoded, and the reason names
  // the first missing field.
  EXPECT_NE(missing.json.find("missing field `access_key_id`"), std::string::npos) << missing.json;
  // Only the first call reaches the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace kestrane
