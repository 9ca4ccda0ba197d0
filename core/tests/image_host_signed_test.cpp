// S3-compatible storage, Aliyun OSS and Qiniu against loopback stand-ins.
// Each stand-in has every signature recomputed by an independent checker (a
// small Python program written from the services' published signing rules,
// using only Python's own hashlib, hmac and base64) and answers 403 when it
// does not match, as the real services do.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/publishing/image_host_upload.hpp"
#include "support/child_process.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/turkish_locale.hpp"

namespace kestrane {
namespace {

using image_host::Endpoints;
using image_host::ImageHostError;
using test::CannedReply;
using test::FakeHttpServer;
using test::RecordedRequest;

// The body every signed upload sends unless a test passes its own: eight explicit header bytes, so
// the length never depends on finding a terminator, followed by "pixels". Tests compare recorded
// bodies with it byte for byte.
const std::string kSignedPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The one clock reading for every signature and key: 2025-01-02 03:04:05 UTC. It yields the
// x-amz-date 20250102T030405Z, the object key prefix 2025/01/02/, the Date header "Thu, 02 Jan
// 2025 03:04:05 GMT" and a Qiniu deadline of its epoch seconds plus 3600.
std::chrono::system_clock::time_point instant() {
  return std::chrono::sys_days{std::chrono::year{2025} / std::chrono::January / 2} + std::chrono::hours{3} +
         std::chrono::minutes{4} + std::chrono::seconds{5};
}

// Runs the call and returns only an ImageHostError's message. Any other exception propagates and
// fails the test, and a call that returns normally gives the literal "no error", so a missing
// failure shows as a text mismatch.
template <class Call>
std::string signed_message_of(Call call) {
  try {
    call();
  } catch (const ImageHostError& error) {
    return error.message();
  }
  return "no error";
}

// Builds an upload stamped at instant(), so its object_key is fixed by the date. The tests show
// the key starts "2025/01/02/" and ends with "-" plus the lowercased file name.
image_host::ImageUpload signed_image(std::string name = "cat.png", std::string bytes = kSignedPng,
                                     std::string mime = "image/png") {
  return image_host::make_upload(std::move(bytes), std::move(name), std::move(mime), instant());
}

// The checker: reads the request (as JSON) and the body, prints "OK" or what
// differs. The S3 rule: the canonical URI is the path with each byte outside
// A-Z a-z 0-9 - . _ ~ / escaped once, so the path sent must already be in that
// form; OSS signs the bucket and the key unescaped; Qiniu signs its policy.
constexpr const char* kChecker = R"PY(
import base64, hashlib, hmac, json, sys, urllib.parse, email.utils
req = json.load(open(sys.argv[1]))
body = open(sys.argv[2], 'rb').read()
kind, secret = sys.argv[3], sys.argv[4]
h = {k.lower(): v for k, v in req['headers']}
path = req['target'].split('?')[0]
def out(text):
    print(text)
    sys.exit(0)
if kind == 's3':
    auth = h.get('authorization', '')
    if not auth.startswith('AWS4-HMAC-SHA256 '): out('no SigV4 authorization')
    fields = dict(p.strip().split('=', 1) for p in auth[len('AWS4-HMAC-SHA256 '):].split(','))
    cred = fields['Credential'].split('/')
    signed = fields['SignedHeaders'].split(';')
    payload = hashlib.sha256(body).hexdigest()
    if h.get('x-amz-content-sha256') != payload: out('payload hash differs')
    uri = urllib.parse.quote(urllib.parse.unquote(path), safe='/-_.~')
    if uri != path: out('path not escaped once: ' + path)
    headers = ''.join(n + ':' + h[n].strip() + '\n' for n in signed)
    creq = '\n'.join([req['method'], uri, '', headers, ';'.join(signed), payload])
    sts = '\n'.join(['AWS4-HMAC-SHA256', h['x-amz-date'], '/'.join(cred[1:]), hashlib.sha256(creq.encode()).hexdigest()])
    def mac(k, m): return hmac.new(k, m.encode(), hashlib.sha256).digest()
    key = mac(mac(mac(mac(('AWS4' + secret).encode(), cred[1]), cred[2]), cred[3]), 'aws4_request')
    good = hmac.new(key, sts.encode(), hashlib.sha256).hexdigest()
    out('OK' if good == fields['Signature'] else 'signature differs')
if kind == 'oss':
    bucket = h['host'].split('.')[0]
    parsed = email.utils.parsedate_to_datetime(h['date'])
    if parsed is None: out('date not RFC 1123: ' + h['date'])
    resource = '/' + bucket + urllib.parse.unquote(path)
    sts = '\n'.join([req['method'], h.get('content-md5', ''), h.get('content-type', ''), h['date'], resource])
    good = base64.b64encode(hmac.new(secret.encode(), sts.encode(), hashlib.sha1).digest()).decode()
    out('OK' if h.get('authorization') == 'OSS AK:' + good else 'signature differs')
if kind == 'qiniu':
    ak, sign, encoded = req['token'].split(':')
    policy = base64.urlsafe_b64decode(encoded + '=' * (-len(encoded) % 4)).decode()
    good = base64.urlsafe_b64encode(hmac.new(secret.encode(), encoded.encode(), hashlib.sha1).digest()).decode().rstrip('=')
    out('OK ' + policy if sign == good and ak == 'AK' else 'token differs')
)PY";

/// A stand-in that has the checker look at every request; "OK" gets the
/// success reply, anything else a 403 carrying the checker's words.
class CheckedService {
 public:
  // The handler captures this and runs answer(), which uses dir_, mutex_ and verdicts_. server_ is
  // declared last, so it starts only after those exist and is destroyed before them.
  CheckedService(std::string kind, std::string secret, std::string success_body = "")
      : kind_(std::move(kind)),
        secret_(std::move(secret)),
        success_(std::move(success_body)),
        server_([this](const RecordedRequest& request) { return answer(request); }) {}

  FakeHttpServer& server() { return server_; }
  // Returns a copy taken under the lock, because verdicts_ is appended to from the server's
  // handler while the test reads it.
  std::vector<std::string> verdicts() const {
    const std::lock_guard lock(mutex_);
    return verdicts_;
  }
  /// Set by the test for the Qiniu form, whose token the checker needs.
  std::function<nlohmann::json(const RecordedRequest&)> extra;

 private:
  // Runs the Python checker on each request. Every call rewrites the same request.json and body
  // files in dir_ before starting the child, so the checker always sees the request being
  // answered.
  CannedReply answer(const RecordedRequest& request) {
    nlohmann::json meta = {{"method", request.method}, {"target", request.target}, {"headers", request.headers}};
    // The Qiniu test adds a "token" field here; keys returned by extra overwrite matching keys in
    // meta.
    if (extra) meta.update(extra(request));
    const auto meta_path = dir_.write_file("request.json", meta.dump());
    const auto body_path = dir_.write_file("body", request.body);
    const auto result =
        test::run_child({"/usr/bin/python3", "-c", kChecker, meta_path.string(), body_path.string(), kind_, secret_});
    // The checker's stdout, minus trailing newlines, is the verdict. Empty output means it
    // crashed, or the kind matched no branch, so stderr is kept. The "checker failed" text does
    // not start with OK and therefore gets a 403.
    std::string verdict = result.out;
    while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
    if (verdict.empty()) verdict = "checker failed: " + result.err;
    {
      const std::lock_guard lock(mutex_);
      verdicts_.push_back(verdict);
    }
    CannedReply reply;
    // This is a prefix test because Qiniu's verdict is "OK " followed by the decoded policy.
    // Success sends success_, and failure sends the checker's words as the body, which the client
    // reports after "Authentication rejected: ".
    reply.status = verdict.starts_with("OK") ? 200 : 403;
    reply.body = verdict.starts_with("OK") ? success_ : verdict;
    return reply;
  }

  std::string kind_;
  std::string secret_;
  std::string success_;
  // All requests to one service share this temporary directory.
  test::TempDir dir_{"kestrane-checker"};
  mutable std::mutex mutex_;
  std::vector<std::string> verdicts_;
  FakeHttpServer server_;
};

// Fixed access key "AK", bucket "pics" and region "us-east-1". Only the endpoint, prefix, custom
// domain and secret vary between tests; the secret defaults to "SK" to match the checker.
models::ProviderConfig s3_config(const std::string& endpoint, std::optional<std::string> prefix = std::nullopt,
                                 std::optional<std::string> domain = std::nullopt, std::string secret = "SK") {
  return models::ProviderConfig{models::provider::S3{"AK", std::move(secret), "pics", "us-east-1", endpoint,
                                                     std::move(prefix), std::move(domain)}};
}

TEST(S3Signing, MatchesThePublishedSigningKeyExample) {
  // AWS's documented derivation example (service "iam" in place of "s3").
  EXPECT_EQ(image_host::hex_encode(image_host::sigv4_signing_key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215",
                                                                 "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
  EXPECT_EQ(image_host::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Worked case: the space becomes %20, é is two UTF-8 bytes giving %C3%A9, "+" becomes %2B, "="
  // becomes %3D and "%" becomes %25, while "/" and "~" stay as they are. The checker's
  // once-escaped rule needs exactly this form.
  EXPECT_EQ(image_host::sigv4_escape_path("/a b/é+=%~"), "/a%20b/%C3%A9%2B%3D%25~");
}

TEST(S3Upload, PutsPathStyleWithAVerifiedSignatureAndTheWorkedLayout) {
  CheckedService service("s3", "SK");
  const std::string origin = service.server().base_url();
  const auto upload = signed_image();
  // The trailing "//" on the endpoint is dropped: the target is "/pics/<key>", with the bucket
  // first in the path.
  const auto result = image_host::upload_s3(upload, s3_config(origin + "//"), instant());
  EXPECT_EQ(result.url, origin + "/pics/" + upload.object_key);
  EXPECT_EQ(result.remote_key, upload.object_key);
  EXPECT_EQ(service.verdicts(), std::vector<std::string>{"OK"});

  const auto seen = service.server().requests().at(0);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.target, "/pics/" + upload.object_key);
  EXPECT_TRUE(upload.object_key.starts_with("2025/01/02/") && upload.object_key.ends_with("-cat.png"));
  // Host carries the numeric loopback address with its port. It is one of the signed headers, so
  // it must be sent exactly as signed.
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(service.server().port()));
  EXPECT_EQ(seen.header("Content-Type"), "image/png");
  EXPECT_EQ(seen.header("x-amz-date"), "20250102T030405Z");
  // The credential scope is built from the instant's date, the region and "s3", and four headers
  // are signed in sorted order.
  EXPECT_TRUE(seen.header("Authorization")
                  .value_or("")
                  .starts_with("AWS4-HMAC-SHA256 Credential=AK/20250102/us-east-1/s3/aws4_request, "
                               "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="));
  // No Expect header is sent; the body goes with the request itself.
  EXPECT_FALSE(seen.header("Expect").has_value());
  EXPECT_EQ(seen.body, kSignedPng);
}

TEST(S3Upload, KeysWithSpacesPlusAndNonAsciiVerify) {
  CheckedService service("s3", "SK");
  const std::string origin = service.server().base_url();
  // A sub-path mount, a prefix with a space, "+", "=" and a letter outside
  // ASCII, and an extension with a space: all signed as sent.
  const auto result =
      image_host::upload_s3(signed_image("shot.P NG"),
                            s3_config(origin + "/store/", "/my pics+=\xC3\xA9/", "https://cdn.example/"), instant());
  EXPECT_EQ(service.verdicts(), std::vector<std::string>{"OK"});
  const auto seen = service.server().requests().at(0);
  EXPECT_TRUE(seen.target.starts_with("/store/pics/my%20pics%2B%3D%C3%A9/2025/01/02/")) << seen.target;
  // The extension "P NG" is lowercased to "p ng" and its space escaped.
  EXPECT_TRUE(seen.target.ends_with("-shot.p%20ng")) << seen.target;
  ASSERT_TRUE(result.remote_key.has_value());
  EXPECT_TRUE(result.remote_key->starts_with("my pics+=\xC3\xA9/2025/01/02/"));
  // With a custom domain, the URL is the domain, with its own trailing slash used once, plus the
  // escaped remote key; the bucket does not appear.
  EXPECT_EQ(result.url, "https://cdn.example/" + image_host::sigv4_escape_path(*result.remote_key));
}

TEST(S3Upload, AWrongSecretIsRejectedByTheService) {
  // The service checks with a different secret than the client's "SK", so the signature cannot
  // match and the checker's "signature differs" comes back with a 403.
  CheckedService service("s3", "the-real-secret");
  const std::string message = signed_message_of(
      [&] { image_host::upload_s3(signed_image(), s3_config(service.server().base_url()), instant()); });
  EXPECT_EQ(message, "Authentication rejected: signature differs");
}

TEST(S3Upload, AnEndpointByNameKeepsItsPortInHostAndUrl) {
  CheckedService service("s3", "SK");
  const auto port = std::to_string(service.server().port());
  // A host name instead of a numeric address still keeps ":port" in both the signed Host header
  // and the public URL.
  const auto result = image_host::upload_s3(signed_image(), s3_config("http://localhost:" + port), instant());
  EXPECT_TRUE(result.url.starts_with("http://localhost:" + port + "/pics/"));
  EXPECT_EQ(service.server().requests().at(0).header("Host"), "localhost:" + port);
  EXPECT_EQ(service.verdicts(), std::vector<std::string>{"OK"});
}

TEST(S3Upload, AHundredMegabytePictureUploads) {
  CheckedService service("s3", "SK");
  std::string big(100'000'000, '\0');
  // Sets every 4096th byte to its page index, wrapping at 256 through the char cast. This keeps
  // the 100,000,000-byte body from being uniform, so the checker's payload hash covers real
  // content.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  const auto result =
      image_host::upload_s3(signed_image("big.png", big), s3_config(service.server().base_url()), instant());
  EXPECT_FALSE(result.url.empty());
  EXPECT_EQ(service.verdicts(), std::vector<std::string>{"OK"});
  EXPECT_EQ(service.server().requests().at(0).body.size(), big.size());
}

TEST(OssSigning, TheDateIsEnglishWhateverTheLocale) {
  // Fixed English day and month names in RFC 1123 form; the OSS checker parses this header as such
  // a date.
  EXPECT_EQ(image_host::http_date(instant()), "Thu, 02 Jan 2025 03:04:05 GMT");
  for (const char* name : {"de_DE", "tr_TR"}) {
    const test::CompiledLocale locale(name);
    // GTEST_SKIP inside the loop ends the whole test, so a missing de_DE also leaves tr_TR
    // untried.
    if (!locale.adopted()) GTEST_SKIP() << "cannot build the locale " << name;
    // The trap is real in this locale: the C library names days otherwise.
    char native[64];
    const std::time_t when = std::chrono::system_clock::to_time_t(instant());
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(native, sizeof native, "%a, %d %b", &parts);
    // Proves the locale is really active, since strftime's %a and %b follow the C locale. Without
    // this, the next check could pass for the wrong reason.
    EXPECT_NE(std::string(native), "Thu, 02 Jan") << name;
    EXPECT_EQ(image_host::http_date(instant()), "Thu, 02 Jan 2025 03:04:05 GMT") << name;
    // A leap day late in the evening, checking the day name and the date on a second instant.
    EXPECT_EQ(image_host::http_date(std::chrono::sys_days{std::chrono::year{2024} / std::chrono::February / 29} +
                                    std::chrono::hours{23}),
              "Thu, 29 Feb 2024 23:00:00 GMT");
  }
}

TEST(OssUpload, PutsToTheBucketHostWithAVerifiedSignatureUnderAGermanLocale) {
  // Held for the whole test, so signing, the Date header and the checker's parse all happen under
  // German names.
  const test::CompiledLocale german("de_DE");
  CheckedService service("oss", "SK");
  Endpoints endpoints;
  endpoints.oss_scheme = "http";
  const std::string host = "localhost:" + std::to_string(service.server().port());
  // A space in the name is allowed here because OSS signs the key unescaped; the checker unquotes
  // the path before comparing.
  const auto upload = signed_image("my shot.png");
  models::ProviderConfig config{models::provider::AliyunOss{"AK", "SK", "pics", "https://" + host, std::nullopt}};
  const auto result = image_host::upload_aliyun_oss(upload, config, endpoints, instant());
  EXPECT_EQ(service.verdicts(), std::vector<std::string>{"OK"});
  EXPECT_EQ(result.url, "http://pics." + host + "/" + upload.object_key);
  EXPECT_EQ(result.remote_key, upload.object_key);
  const auto seen = service.server().requests().at(0);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.header("Date"), "Thu, 02 Jan 2025 03:04:05 GMT");
  EXPECT_EQ(seen.header("Host"), "pics." + host);
  EXPECT_EQ(seen.body, kSignedPng);

  // A custom domain names the public URL; a wrong secret is refused.
  models::ProviderConfig custom{models::provider::AliyunOss{"AK", "SK", "pics", host, "https://img.example/"}};
  EXPECT_EQ(image_host::upload_aliyun_oss(upload, custom, endpoints, instant()).url,
            "https://img.example/" + upload.object_key);
  models::ProviderConfig wrong{models::provider::AliyunOss{"AK", "nope", "pics", host, std::nullopt}};
  EXPECT_EQ(signed_message_of([&] { image_host::upload_aliyun_oss(upload, wrong, endpoints, instant()); }),
            "Authentication rejected: signature differs");
}

TEST(OssUpload, ABucketThatDoesNotExistReportsTheHostsAnswer) {
  // A plain server with no checker: every request gets this 404 with an error document as its
  // body.
  FakeHttpServer server([](const RecordedRequest&) {
    CannedReply reply;
    reply.status = 404;
    reply.body = "<Error><Code>NoSuchBucket</Code></Error>";
    return reply;
  });
  Endpoints endpoints;
  endpoints.oss_scheme = "http";
  models::ProviderConfig config{
      models::provider::AliyunOss{"AK", "SK", "missing", "localhost:" + std::to_string(server.port()), std::nullopt}};
  // Non-auth failures report the status and the host's body verbatim after "Host returned ".
  EXPECT_EQ(signed_message_of([&] { image_host::upload_aliyun_oss(signed_image(), config, endpoints, instant()); }),
            "Host returned 404: <Error><Code>NoSuchBucket</Code></Error>");
}

TEST(QiniuUpload, PostsKeyTokenAndFileWithAVerifiedToken) {
  CheckedService service("qiniu", "SK", R"({"key":"stored/key.png","hash":"h"})");
  // Pulls one multipart field's value: from the field's name marker, skip past the blank line,
  // then stop at the next "\r\n--" boundary. A field that is absent gives an empty string.
  auto part = [](const RecordedRequest& request, const std::string& name) {
    const std::string marker = "name=\"" + name + "\"";
    const auto at = request.body.find(marker);
    if (at == std::string::npos) return std::string();
    const auto start = request.body.find("\r\n\r\n", at) + 4;
    return request.body.substr(start, request.body.find("\r\n--", start) - start);
  };
  // The checker reads the Qiniu token from the form body, which only the test can parse, so it is
  // passed in through extra.
  service.extra = [&](const RecordedRequest& request) { return nlohmann::json{{"token", part(request, "token")}}; };
  Endpoints endpoints;
  endpoints.qiniu_upload = service.server().base_url();
  const auto upload = signed_image("cat.png");
  // The URL comes from this domain, with its trailing slashes collapsed, and the key from the
  // service's reply, not the upload's own key.
  models::ProviderConfig config{models::provider::Qiniu{"AK", "SK", "pics", "https://cdn.example//"}};
  const auto result = image_host::upload_qiniu(upload, config, endpoints, instant());
  EXPECT_EQ(result.url, "https://cdn.example/stored/key.png");
  EXPECT_EQ(result.remote_key, "stored/key.png");

  // Worked value: the token's policy deadline is the instant's epoch seconds plus 3600, one hour
  // later. The checker echoes the decoded policy, so its key order, deadline then scope, is fixed.
  const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(instant().time_since_epoch()).count() + 3600;
  ASSERT_EQ(service.verdicts().size(), 1u);
  EXPECT_EQ(service.verdicts()[0],
            "OK {\"deadline\":" + std::to_string(deadline) + ",\"scope\":\"pics:" + upload.object_key + "\"}");
  const auto seen = service.server().requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  const auto key_at = seen.body.find("name=\"key\"");
  const auto token_at = seen.body.find("name=\"token\"");
  const auto file_at = seen.body.find("name=\"file\"; filename=\"cat.png\"\r\nContent-Type: image/png");
  // The fields come in the order key, token, file. The npos check on file_at is needed because an
  // absent file part would otherwise still compare greater than the others.
  EXPECT_TRUE(key_at < token_at && token_at < file_at && file_at != std::string::npos);
  EXPECT_EQ(part(seen, "key"), upload.object_key);
  const std::string token = part(seen, "token");
  // The token uses URL-safe base64 with its padding stripped.
  EXPECT_EQ(token.find_first_of("+/="), std::string::npos);
  // After "AK:", the signature part is 27 characters: a 20-byte HMAC-SHA1 in base64 is 28
  // characters including one "=", and stripping the "=" leaves 27.
  EXPECT_EQ(token.substr(3, token.find(':', 3) - 3).size(), 27u);

  // Replaces the token the checker sees with a fixed one whose signature part is "x", so the check
  // fails and the 403 reply surfaces as an authentication error.
  service.extra = [&](const RecordedRequest&) { return nlohmann::json{{"token", "AK:x:e30"}}; };
  EXPECT_EQ(signed_message_of([&] { image_host::upload_qiniu(upload, config, endpoints, instant()); }),
            "Authentication rejected: token differs");
}

TEST(QiniuUpload, AReplyWithoutAKeyIsUnexpected) {
  FakeHttpServer server([](const RecordedRequest&) { return test::json_reply(R"({"hash":"h"})"); });
  Endpoints endpoints;
  endpoints.qiniu_upload = server.base_url();
  // The reply has a hash but no key. Without a key there is nothing to build the URL from, so the
  // upload fails even though the status is successful.
  models::ProviderConfig config{models::provider::Qiniu{"AK", "SK", "pics", "cdn.example"}};
  EXPECT_EQ(signed_message_of([&] { image_host::upload_qiniu(signed_image(), config, endpoints, instant()); }),
            "Unexpected response: no `key` in response");
}

}  // namespace
}  // namespace kestrane
