// Finding Pandoc and converting with it: the installed Debian pandoc, and
// stand-in candidates written as scripts.

#include "services/export/pandoc.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "services/publishing/publish_request.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

using publish::PublishError;

// Runs markdown_to_html and hands back the PublishError message, or "(no error)" when the call
// returns normally, so each failure case below can be compared as a plain string; the limit
// defaults to the module's own conversion limit.
std::string conversion_error(const std::optional<pandoc::Found>& found, const std::string& markdown,
                             std::chrono::milliseconds limit = pandoc::kConversionLimit) {
  try {
    pandoc::markdown_to_html(found, markdown, limit);
  } catch (const PublishError& error) {
    return error.message();
  }
  return "(no error)";
}

TEST(Pandoc, TheInstalledPandocConvertsMarkdown) {
  // With no override, find searches PATH, so the Found path is the bare name "pandoc" and not a
  // resolved absolute path.
  const auto found = pandoc::find(std::nullopt);
  ASSERT_TRUE(found) << "pandoc is installed by scripts/setup";
  EXPECT_EQ(found->path, "pandoc");  // found through PATH, named as such
  EXPECT_TRUE(found->version.starts_with("pandoc")) << found->version;

  const std::string html =
      pandoc::markdown_to_html(found, "# Chapter One\n\nSome *words* and ![a](https://c/x.png).\n");
  EXPECT_NE(html.find("<h1 id=\"chapter-one\">Chapter One</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<em>words</em>"), std::string::npos) << html;
  // Empty markdown may come back as newlines only, so the check is that nothing other than
  // newlines is present.
  EXPECT_EQ(pandoc::markdown_to_html(found, "").find_first_not_of("\n"), std::string::npos);
  // A post that opens with a scene break keeps it, however much it reads as YAML.
  const std::string scene = pandoc::markdown_to_html(found, "---\nShe said: wait.\n---\n\nThe fog lifted.\n");
  EXPECT_NE(scene.find("She said: wait."), std::string::npos) << scene;
  EXPECT_NE(scene.find("The fog lifted."), std::string::npos) << scene;
  // Input far larger than a pipe's buffer neither deadlocks nor is cut.
  std::string big;
  // Each paragraph is "Paragraph N\n\n", 13 to 17 bytes, so 20,000 of them come to roughly 330 KB,
  // several times a 64 KiB pipe buffer.
  for (int i = 0; i < 20'000; ++i) big += "Paragraph " + std::to_string(i) + "\n\n";
  const std::string long_html = pandoc::markdown_to_html(found, big);
  // Finding the last paragraph shows that the output was read through to its end and not cut off
  // at a buffer boundary.
  EXPECT_NE(long_html.find("<p>Paragraph 19999</p>"), std::string::npos);
}

TEST(Pandoc, TheOverrideIsTrimmedAndABrokenOneFallsThrough) {
  test::TempDir dir;
  const std::string quiet = test::write_script(dir, "quiet", "exit 0");
  const std::string failing = test::write_script(dir, "failing", "echo pandoc 9 && exit 1");
  // The shell kills itself with SIGKILL, so it ends by a signal rather than by an exit code.
  const std::string killed = test::write_script(dir, "killed", "kill -9 $$");
  const std::string blank_line = test::write_script(dir, "blank", "printf '\\nsecond\\n'");
  const std::string crlf = test::write_script(dir, "crlf", "printf 'pandoc 3.1\\r\\nmore\\n'");

  // A script that prints nothing still yields "pandoc", while one whose first line is empty yields
  // "" and not a fallback; a CR before the first newline is stripped.
  EXPECT_EQ(pandoc::version(quiet), "pandoc");
  EXPECT_EQ(pandoc::version(blank_line), "");
  EXPECT_EQ(pandoc::version(crlf), "pandoc 3.1");
  // A non-zero exit, death by a signal and a missing file each give an empty optional rather than
  // a version string.
  EXPECT_FALSE(pandoc::version(failing));
  EXPECT_FALSE(pandoc::version(killed));
  EXPECT_FALSE(pandoc::version((dir.path() / "missing").string()));

  // The override is trimmed of surrounding spaces and the trailing newline before it is tried, so
  // the Found path equals the script path exactly.
  const auto trimmed = pandoc::find("  " + crlf + "\n");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->path, crlf);
  // An empty override, a blank one and one that fails its version check are all passed over, and
  // find falls back to "pandoc" on PATH.
  for (const std::optional<std::string>& ignored :
       {std::optional<std::string>(""), std::optional<std::string>("  "), std::optional<std::string>(failing)}) {
    const auto found = pandoc::find(ignored);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "pandoc");
  }
}

TEST(Pandoc, ConversionFailuresNameTheirCause) {
  test::TempDir dir;
  // Every script except "hangs" reads its input to the end before answering, so the conversion's
  // write into the pipe is never cut short.
  const std::string silent_failure = test::write_script(dir, "silent", "cat >/dev/null; exit 1");
  const std::string noisy = test::write_script(dir, "noisy", "cat >/dev/null; echo 'bad input' >&2; exit 2");
  const std::string latin1 = test::write_script(dir, "latin1", "cat >/dev/null; printf 'caf\\351'");
  const std::string hangs = test::write_script(dir, "hangs", "exec sleep 30");
  // This script prints each argument it received followed by "|", which shows the exact argument
  // list that the conversion passes.
  const std::string arguments = test::write_script(dir, "arguments", "cat >/dev/null; printf '%s|' \"$@\"");

  // Only the first 58 characters are compared, so the install hint after "Instal" can change
  // without breaking the test.
  EXPECT_EQ(conversion_error(std::nullopt, "x").substr(0, 58),
            "Pandoc conversion failed: Pandoc not found on PATH. Instal");
  // A Found whose path no longer exists gets the same not-found message as no Found at all.
  EXPECT_EQ(conversion_error(pandoc::Found{(dir.path() / "gone").string(), "v"}, "x").substr(0, 51),
            "Pandoc conversion failed: Pandoc not found on PATH.");
  // A failure with empty standard error leaves nothing after the "failed: " prefix.
  EXPECT_EQ(conversion_error(pandoc::Found{silent_failure, "v"}, "x"), "Pandoc conversion failed: ");
  // Standard error is appended verbatim, with its trailing newline included.
  EXPECT_EQ(conversion_error(pandoc::Found{noisy, "v"}, "x"), "Pandoc conversion failed: bad input\n");
  // Output bytes that are not valid UTF-8 are refused with a "non-utf8 output" reason rather than
  // being passed on.
  EXPECT_TRUE(
      conversion_error(pandoc::Found{latin1, "v"}, "x").starts_with("Pandoc conversion failed: non-utf8 output: "));
  const auto start = std::chrono::steady_clock::now();
  // With a 1 s limit, the 30 s sleep must be stopped. The reason names the wait and the limit in
  // whole seconds.
  EXPECT_EQ(conversion_error(pandoc::Found{hangs, "v"}, "x", std::chrono::seconds(1)),
            "Pandoc conversion failed: wait pandoc: timed out after 1 s");
  // Finishing in under 10 s shows that the child was ended at the limit, not waited out for its
  // full 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The arguments, exactly, with no shell in between.
  EXPECT_EQ(pandoc::markdown_to_html(pandoc::Found{arguments, "v"}, "$(touch x); `id`"),
            "-f|" + std::string(pandoc::kPostMarkdown) + "|-t|html|");
}

}  // namespace
}  // namespace kestrane
