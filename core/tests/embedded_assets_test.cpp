/*
 * Tests that the page built into app/dist is embedded whole and served as the app expects. The
 * file list and digests come from the dist folder on disk and the sha256sum tool, so each check
 * compares the embedded table and its policy against sources outside the build. Each test reads
 * the shared table from embedded_asset_table() or goes through serve_app_asset(), except the
 * damage test, which builds one-entry tables from copies of the real entry. The path, content-type
 * and inline-script tests call the pure helpers directly with small literal cases.
 */
#include "lib/assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/assets/asset_content_type.hpp"
#include "lib/assets/asset_path.hpp"
#include "lib/assets/html_inline_scripts.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::assets {

namespace fs = std::filesystem;

namespace {

// The build embeds this folder, so the table must match it byte for byte.
fs::path dist_dir() { return fs::path(KESTRANE_TEST_FIXTURES) / ".." / ".." / ".." / "app" / "dist"; }

using kestrane::test::read_all;

// The page's files; dot-files (scripts/build's source digest) are not part of it.
std::vector<fs::path> dist_files() {
  std::vector<fs::path> files;
  // The walk recurses, so files in assets/ and deeper are included; only the leading dot of the
  // file's own name is checked, not the dot of a parent folder.
  for (const auto& entry : fs::recursive_directory_iterator(dist_dir())) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) files.push_back(entry.path());
  }
  return files;
}

// Turns a file in dist into its table key, e.g. app/dist/assets/app.js becomes "/assets/app.js";
// generic_string keeps forward slashes on every platform.
std::string key_of(const fs::path& file) { return "/" + file.lexically_relative(dist_dir()).generic_string(); }

// Linear scan with exact, case-sensitive name match; the first matching header wins and nullptr
// means absent, which the policy-free tests rely on.
const std::string* header(const ServedAsset& served, std::string_view name) {
  for (const auto& [key, value] : served.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The policy source of a file's SHA-256, taken from sha256sum so the build's
// own hashing is not its own oracle.
std::string digest_source_of(const fs::path& file) {
  // The "--" keeps a path that starts with a dash from being read as an option.
  const auto result = kestrane::test::run_child({"sha256sum", "--", file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // sha256sum prints the 64 hex digits of the 32-byte digest first, so the rest of its line (the
  // file name) is dropped.
  const std::string hex = result.out.substr(0, 64);
  std::string bytes;
  // Each pair of hex digits becomes one raw byte, giving 32 bytes from 64 digits.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // Standard base64 alphabet, as used by sha256- sources in a content security policy.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
    // Missing bytes past the end read as zero so the last, partial group can still be split into
    // 6-bit pieces.
    const unsigned triple = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (std::size_t k = 0; k < 4; ++k) {
      // Piece k is real data while i + k <= size, else '=' padding; for the 32-byte digest the
      // last group starts at 30, so pieces 0 to 2 are real and piece 3 is '=', giving 44
      // characters and, with the quotes and prefix, 53 in all.
      base64 += i + k <= bytes.size() ? kAlphabet[(triple >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return "'sha256-" + base64 + "'";
}

// Empty text gives one empty part and a trailing separator gives a trailing empty part, e.g. "a;
// b" split on "; " is {"a", "b"}; the last part uses npos - at, which substr clamps to the end.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(separator, at);
    parts.emplace_back(text.substr(at, next - at));
    if (next == std::string_view::npos) return parts;
    at = next + separator.size();
  }
}

}  // namespace

TEST(EmbeddedAssets, TableHoldsEveryFileOfTheBuiltPageByteForByte) {
  const AssetTable& table = embedded_asset_table();
  const auto files = dist_files();
  ASSERT_FALSE(files.empty());
  // Together with the per-file lookups below, the equal count means the table holds the dist files
  // and nothing more.
  EXPECT_EQ(table.assets.size(), files.size());
  // The table must be ordered by path.
  EXPECT_TRUE(std::is_sorted(table.assets.begin(), table.assets.end(),
                             [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; }));
  for (const fs::path& file : files) {
    const std::string key = key_of(file);
    const EmbeddedAsset* asset = find_asset(table, key);
    ASSERT_NE(asset, nullptr) << key;
    const auto plain = read_asset(table, *asset);
    ASSERT_TRUE(plain.has_value()) << key;
    // read_asset decompresses; comparing with the file on disk proves each stored stream
    // round-trips exactly.
    EXPECT_TRUE(*plain == read_all(file)) << key << " differs from the file in app/dist";
  }
  // The build's source-digest dot-file must stay out of the table.
  EXPECT_EQ(find_asset(table, "/.kestrane-source-hash"), nullptr);
  EXPECT_NE(find_asset(table, "index.html"), nullptr) << "a key without its leading slash is normalised";
  EXPECT_EQ(find_asset(table, "/no-such-file"), nullptr);
}

TEST(EmbeddedAssets, DamagedStreamIsRefusedAndAnsweredWithServerError) {
  const AssetTable& real = embedded_asset_table();
  const EmbeddedAsset* index = find_asset(real, "/index.html");
  ASSERT_NE(index, nullptr);

  EmbeddedAsset truncated = *index;
  // Each copy damages one field: a cut compressed stream, a plain size that no longer matches, and
  // an offset at the very end of the blob.
  truncated.compressed_size /= 2;
  EmbeddedAsset wrong_size = *index;
  wrong_size.plain_size += 1;
  EmbeddedAsset past_blob = *index;
  past_blob.offset = real.blob.size();

  for (const EmbeddedAsset& damaged : {truncated, wrong_size, past_blob}) {
    // A one-entry table with the damaged copy as its only asset, so "/" resolves to that entry and
    // reaching the read failure is certain.
    const AssetTable table{std::span(&damaged, 1), real.script_digests, real.blob};
    EXPECT_FALSE(read_asset(table, damaged).has_value());
    const ServedAsset served = serve_asset(table, "/");
    // A read failure must give 500 with an empty body, not a partial page.
    EXPECT_EQ(served.status, 500);
    EXPECT_TRUE(served.body.empty());
  }

  const AssetTable empty{};
  // An empty table has no entry document to fall back on, so a route gets 404.
  EXPECT_EQ(serve_asset(empty, "/settings").status, 404);
}

TEST(AssetPath, ResolvesFilesRoutesAndFallbacks) {
  const std::set<std::string, std::less<>> keys = {"/index.html", "/assets/app.js",   "/my file.txt",
                                                   "/about.html", "/docs/index.html", "/x.js"};
  // Stands in for the table: a key exists only if it is in this set.
  const auto has = [&](std::string_view key) { return keys.contains(key); };
  struct Case {
    std::string_view request;
    std::string_view key;
    std::size_t misses;
  };
  // Misses count failed tries: "/about" misses "about" and then finds about.html (1), "/docs" also
  // misses docs.html and finds docs/index.html (2), and a full miss tries all three fallbacks and
  // lands on index.html (3).
  const Case cases[] = {
      {"", "/index.html", 0},  // the bare origin
      {"/", "/index.html", 0},
      {"/index.html", "/index.html", 0},
      {"/assets/app.js", "/assets/app.js", 0},
      {"/assets/app.js?v=2#top", "/assets/app.js", 0},
      {"/assets/app.js/", "/assets/app.js", 0},  // one trailing slash goes
      {"/assets/app.js//", "/index.html", 3},    // but only one
      {"/my%20file.txt", "/my file.txt", 0},
      {"/about", "/about.html", 1},
      {"/docs", "/docs/index.html", 2},
      {"/docs/", "/docs/index.html", 2},
      {"/settings", "/index.html", 3},           // a route of the page
      {"/assets/missing.js", "/index.html", 3},  // a mistyped file also gets the page
      {"/../x.js", "/index.html", 3},            // keys are exact: no walking out of the bundle
      {"/%2e%2e/x.js", "/index.html", 3},
      {"/assets/%2e%2e/x.js", "/index.html", 3},
      {"/settings?tab=%2Fx", "/index.html", 3},
  };
  for (const Case& c : cases) {
    const AssetResolution resolution = resolve_asset_path(c.request, has);
    EXPECT_EQ(resolution.key, c.key) << c.request;
    EXPECT_EQ(resolution.misses.size(), c.misses) << c.request;
  }

  const auto settings = resolve_asset_path("/settings", has);
  // The miss messages follow the fallback order: name.html, then name/index.html, then the entry
  // page.
  EXPECT_EQ(settings.misses, (std::vector<std::string>{
                                 "Asset `settings` not found; fallback to settings.html",
                                 "Asset `settings` not found; fallback to settings/index.html",
                                 "Asset `settings` not found; fallback to index.html",
                             }));
}

TEST(AssetContentType, ByExtensionElseByContent) {
  struct Case {
    std::string_view path;
    std::string_view content;
    std::string_view type;
  };
  // The extension decides when known, whatever the content (logo.png) and in any letter case
  // (.CSS); without one the content is sniffed, and unknown bytes give octet-stream.
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-a1.js", "", "text/javascript"},
      {"/assets/index-a1.CSS", "", "text/css"},
      {"/favicon.svg", "", "image/svg+xml"},
      {"/assets/KaTeX_Main-Regular.woff2", "", "font/woff2"},
      {"/assets/KaTeX_Main-Regular.ttf", "", "font/ttf"},
      {"/assets/logo.png", "not really", "image/png"},
      {"/LICENSE", "plain words\n", "text/plain"},
      {"/page", "\n<!DOCTYPE html><html></html>", "text/html"},
      {"/blob", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/font.bin", "wOF2\0\1", "font/woff2"},
      {"/icon", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"/data", std::string_view("\0\1\2", 3), "application/octet-stream"},
      {"/bytes", "\xff\xfe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_content_type(c.path, c.content), c.type) << c.path;
}

TEST(HtmlInlineScripts, TakesBodiesOfInlineScriptsOnly) {
  struct Case {
    std::string_view html;
    std::vector<std::string_view> scripts;
  };
  // Only scripts without a src attribute count; src inside another name or a quoted value does
  // not, commented-out scripts are skipped, empty bodies are kept, and an unclosed script yields
  // nothing.
  const Case cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=\"text/javascript\">\n b()\n</SCRIPT >", {"\n b()\n"}},
      {"<script src=\"x.js\"></script>", {}},
      {"<script type=\"module\" crossorigin src=\"./assets/i.js\"></script>", {}},
      {"<script SRC=x.js></script>", {}},
      {"<script data-src=\"x\">c</script>", {"c"}},
      {"<script title='src=x > y'>d</script>", {"d"}},
      {"<!-- <script>e</script> --><script>f</script>", {"f"}},
      {"<scripts>g</scripts><noscript>h</noscript>", {}},
      {"<script></script><script>i</script>", {"", "i"}},
      {"<script>never closed", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(html_inline_scripts(c.html), c.scripts) << c.html;
  }
}

TEST(ServeAppAsset, EntryDocumentForRootBareOriginAndRoutesWithPolicy) {
  const std::string index = read_all(dist_dir() / "index.html");
  // Root, bare origin, the page itself, routes and query strings must all serve the same entry
  // document with the same policy.
  for (std::string_view request : {"/", "", "/index.html", "/settings", "/settings/", "/index.html?x=1"}) {
    const ServedAsset served = serve_app_asset(request);
    EXPECT_EQ(served.status, 200) << request;
    EXPECT_EQ(served.content_type, "text/html") << request;
    EXPECT_TRUE(served.body == index) << request;
    // The content type must also appear as a real header, not only in the struct field.
    const std::string* type = header(served, "Content-Type");
    ASSERT_NE(type, nullptr) << request;
    EXPECT_EQ(*type, "text/html");
    const std::string* policy = header(served, "Content-Security-Policy");
    ASSERT_NE(policy, nullptr) << request;
    EXPECT_EQ(*policy, csp_for_page("/index.html"));
  }
}

TEST(ServeAppAsset, ScriptsAndOtherFilesAreServedPlainWithoutPolicy) {
  std::size_t scripts = 0;
  for (const fs::path& file : dist_files()) {
    // index.html is left out, as the test above covers it.
    if (file.filename() == "index.html") continue;
    const ServedAsset served = serve_app_asset(key_of(file));
    EXPECT_EQ(served.status, 200) << file;
    EXPECT_TRUE(served.body == read_all(file)) << file;
    EXPECT_EQ(header(served, "Content-Security-Policy"), nullptr) << file;
    if (file.extension() == ".js") {
      ++scripts;
      EXPECT_EQ(served.content_type, "text/javascript") << file;
    }
    if (file.extension() == ".svg") {
      EXPECT_EQ(served.content_type, "image/svg+xml") << file;
    }
  }
  // Guards against a bundle with no scripts, which would let the script checks pass trivially.
  EXPECT_GT(scripts, 0u);
}

TEST(ContentSecurityPolicy, HeaderOfTheEntryDocument) {
  const std::string policy = csp_for_page("/index.html");
  const auto directives = split(policy, "; ");
  // Exactly eight directives in fixed order; index 4, script-src, is checked separately below.
  ASSERT_EQ(directives.size(), 8u) << policy;
  EXPECT_EQ(directives[0], "default-src 'self'");
  EXPECT_EQ(directives[1], "img-src 'self' asset: http://asset.localhost https: data:");
  EXPECT_EQ(directives[2], "media-src 'self'");
  EXPECT_EQ(directives[3], "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directives[5], "font-src 'self' data:");
  EXPECT_EQ(directives[6],
            "connect-src ipc: http://ipc.localhost https://github.com https://api.github.com "
            "https://objects.githubusercontent.com https://release-assets.githubusercontent.com");
  EXPECT_EQ(directives[7], "frame-src 'self' asset: http://asset.localhost blob:");

  // Only the bundle's own scripts: nothing from the plug-in folder runs in the page's origin.
  const std::string prefix = "script-src 'self' ";
  ASSERT_TRUE(directives[4].starts_with(prefix)) << directives[4];
  const auto listed = split(std::string_view(directives[4]).substr(prefix.size()), " ");
  // A multiset, so two script files with identical bytes must each appear in the policy.
  const std::multiset<std::string> digests(listed.begin(), listed.end());

  // Every script file of the bundle, then the pre-paint script of the page.
  std::multiset<std::string> expected;
  for (const fs::path& file : dist_files()) {
    if (file.extension() == ".js") expected.insert(digest_source_of(file));
  }
  const std::string html = read_all(dist_dir() / "index.html");
  // Matches only a bare <script> tag; the bundle's module script carries attributes and is hashed
  // from its file instead.
  const std::size_t open = html.find("<script>");
  ASSERT_NE(open, std::string::npos) << "the entry document has lost its pre-paint script";
  const std::size_t body = open + std::string_view("<script>").size();
  const std::string prepaint = html.substr(body, html.find("</script>", body) - body);
  EXPECT_NE(prepaint.find("kestrane-theme"), std::string::npos);
  kestrane::test::TempDir temp;
  // Written to a file so sha256sum hashes exactly the bytes between the tags.
  expected.insert(digest_source_of(temp.write_file("prepaint.js", prepaint)));

  EXPECT_EQ(digests, expected);
  // 53 is the quoted sha256- source length traced in digest_source_of.
  for (const std::string& digest : digests) EXPECT_EQ(digest.size(), 53u) << digest;

  // Pages without inline scripts, and files that are not pages, add nothing.
  const auto global = script_digests_for_page(embedded_asset_table(), "/favicon.svg");
  // A non-page file adds no inline-script digest, so only the pre-paint entry is missing.
  EXPECT_EQ(global.size(), expected.size() - 1);
}

}  // namespace kestrane::assets
