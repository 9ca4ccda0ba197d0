/*
 * Checks the update code's version ordering and release-manifest reading: parse_semver and compare
 * must order versions by semantic-version precedence and refuse malformed text, and parse_manifest
 * must either pick the entry for one platform key or return a message naming what is missing.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/update/manifest.hpp"
#include "lib/update/semver.hpp"

namespace kestrane::update {
namespace {

// Adjacent pairs exercise each precedence rule: a pre-release ranks below its release, fewer
// identifiers rank below more, and numeric identifiers compare as numbers (beta.2 before beta.11)
// and below alphanumeric ones (alpha.1 before alpha.beta).
TEST(Semver, OrdersVersionsAsTheRulesSay) {
  // Each is lower than the next.
  const char* ascending[] = {"0.2.9",       "0.2.10-alpha",  "0.2.10-alpha.1", "0.2.10-alpha.beta",
                             "0.2.10-beta", "0.2.10-beta.2", "0.2.10-beta.11", "0.2.10-rc.1",
                             "0.2.10",      "0.3.0",         "1.0.0",          "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto low = parse_semver(ascending[i]), high = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(low && high) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare(*low, *high), 0) << ascending[i] << " < " << ascending[i + 1];
    // Both directions are checked, so compare must be negative one way and positive the other for
    // every pair.
    EXPECT_GT(compare(*high, *low), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // A leading v and build metadata do not change precedence.
  EXPECT_EQ(compare(*parse_semver("v1.2.3+build.7"), *parse_semver("1.2.3")), 0);
}

TEST(Semver, RefusesWhatIsNotAVersion) {
  // Leading zeros, empty identifiers, a missing or extra part and surrounding space must all be
  // refused, as must a major of twenty nines, which is larger than a 64-bit unsigned integer can
  // hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+", "-1.2.3",
                           "1.2.3-01", " 1.2.3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(Manifest, ReadsThisPlatformsEntry) {
  const std::string json = R"({"version": "v0.3.0", "notes": "Faster.\nFewer bugs.", "pub_date": "2026-12-01T00:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://example.test/k-x86_64", "signature": "c2ln"},
                  "linux-aarch64": {"url": "https://example.test/k-arm", "signature": "YXJt"}}})";
  const auto parsed = parse_manifest(json, "linux-aarch64");
  // The streamed message runs only when the assertion fails, so std::get of the error string is
  // reached only when parse_manifest returned one.
  ASSERT_TRUE(std::holds_alternative<ReleaseManifest>(parsed)) << std::get<std::string>(parsed);
  const auto& release = std::get<ReleaseManifest>(parsed);
  // The version text is kept as written, leading v included, while semver holds the parsed
  // numbers.
  EXPECT_EQ(release.version, "v0.3.0");
  EXPECT_EQ(release.semver.minor, 3u);
  EXPECT_EQ(release.notes, "Faster.\nFewer bugs.");
  EXPECT_EQ(release.pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(release.url, "https://example.test/k-arm");
  EXPECT_EQ(release.signature, "YXJt");
  EXPECT_TRUE(platform_key().starts_with("linux-"));
}

TEST(Manifest, SaysWhatIsWrong) {
  const std::string entry = R"("platforms": {"linux-x86_64": {"url": "https://a.test/k", "signature": "c2ln"}})";
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {"{" + entry + "}", "has no version"},
      {R"({"version": 3, )" + entry + "}", "has no version"},
      {R"({"version": "latest", )" + entry + "}", "version \"latest\" is not a semantic version"},
      {R"({"version": "0.3.0"})", "lists no platforms"},
      {R"({"version": "0.3.0", "platforms": {"windows-x86_64": {}}})", "has no download for linux-x86_64"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})", "no download address"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://a.test/k", "signature": ""}}})",
       "has no signature for linux-x86_64"},
  };
  for (const auto& [json, expected] : cases) {
    const auto parsed = parse_manifest(json, "linux-x86_64");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << json;
    // A substring match lets the message carry more around the expected words, such as the
    // platform key.
    EXPECT_NE(std::get<std::string>(parsed).find(expected), std::string::npos) << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace kestrane::update
