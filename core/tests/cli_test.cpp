/*
 * Tests the parsing of a launch's command line. parse_cli_args sorts the arguments into files,
 * folders and flags relative to a working folder. parse_goto_target splits path:line:col.
 * program_name derives the name printed in the usage text, and usage_text and version_line build
 * the printed texts. The CliParse fixture builds a working folder reached through a symbolic link.
 * Expected paths use {cwd} and {real}, expanded before comparison, to show which results are only
 * joined to the working folder and which are made canonical. PrintTo makes failure messages show
 * each target's path, line and column.
 */
#include "services/opening/cli.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "config/version.hpp"
#include "support/temp_dir.hpp"
#include "support/usage_fixture.hpp"

namespace kestrane::cli {

// gtest finds PrintTo through argument-dependent lookup, so it has to live in the target's
// namespace. An absent line or column prints as "-".
void PrintTo(const CliFileTarget& target, std::ostream* os) {
  *os << "{" << testing::PrintToString(target.path) << " line=";
  if (target.line)
    *os << *target.line;
  else
    *os << "-";
  *os << " col=";
  if (target.col)
    *os << *target.col;
  else
    *os << "-";
  *os << "}";
}

}  // namespace kestrane::cli

namespace {

namespace fs = std::filesystem;
using kestrane::cli::CliArgs;
using kestrane::cli::CliFileTarget;

// The search resumes after the inserted text, so a replacement that contains from is not matched
// again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The working directory is reached through a symbolic link, so a resolved
// path ({cwd}/...) and a canonical one ({real}/...) always differ.
class CliParse : public testing::Test {
 protected:
  void SetUp() override {
    // Fixture layout: book.md is a folder with a file ending, "-n" is a folder for the
    // after-double-dash case, gone.md dangles, x.md links to data.bin, and notes links to
    // notes.md.
    const fs::path work = root_.path() / "work";
    fs::create_directory(work);
    fs::create_directory_symlink(work, root_.path() / "via");
    root_.write_file("work/ch.md", "# One\n");
    root_.write_file("work/data.bin", "x");
    root_.write_file("work/notes.md", "n");
    root_.write_file("work/README", "r");
    fs::create_directory(work / "book.md");
    fs::create_directory(work / "-n");
    fs::create_symlink(work / "nowhere.md", work / "gone.md");
    fs::create_symlink("data.bin", work / "x.md");
    fs::create_symlink("notes.md", work / "notes");
    // cwd_ goes through the "via" link, while real_ is the canonical form of the same folder.
    cwd_ = (root_.path() / "via").string();
    real_ = fs::canonical(work).string();
  }

  std::string expand(std::string_view text) const {
    // Expands {cwd} first, then {real}.
    return replace_all(replace_all(std::string(text), "{cwd}", cwd_), "{real}", real_);
  }

  kestrane::test::TempDir root_{"kestrane-cli"};
  std::string cwd_;
  std::string real_;
};

CliFileTarget at(std::string path, std::optional<std::uint32_t> line = {}, std::optional<std::uint32_t> col = {}) {
  return CliFileTarget{std::move(path), line, col};
}

// args holds only what follows the program name. cwd is expanded like the paths, so "" and
// "{cwd}/" can be tested.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  std::vector<CliFileTarget> files = {};
  std::vector<std::string> folders = {};
  bool new_window = false;
  bool help = false;
  bool version = false;
  std::string cwd = "{cwd}";
};

// The cases trace these rules. An existing file or folder becomes canonical. A missing path stays
// as joined, and is kept only with an ending among md, markdown, txt, json, jsonl, csv, canvas and
// kanban, in any case. "." and "" are the working folder. Duplicates and order are kept. -g or
// --goto takes the next argument whatever it is, and keeps it joined but never canonical. After
// "--" everything is a path. Unknown options are ignored. An argument containing a NUL byte is
// dropped.
TEST_F(CliParse, ArgumentListsGiveTheExpectedFilesFoldersAndFlags) {
  // The Kelvin sign lower-cases to an ASCII k, so "MAR" + this + "DOWN" matches the markdown
  // ending.
  const std::string kelvin = "\xE2\x84\xAA";
  const ParseCase cases[] = {
      {.name = "nothing after the program name", .args = {}},
      {.name = "existing file gets its canonical path", .args = {"ch.md"}, .files = {at("{real}/ch.md")}},
      {.name = "folder with a file ending is a folder",
       .args = {"book.md", "book.md/"},
       .folders = {"{real}/book.md", "{real}/book.md"}},
      {.name = "dangling link counts as missing, path as resolved",
       .args = {"gone.md"},
       .files = {at("{cwd}/gone.md")}},
      {.name = "link judged by its own name, canonical target kept",
       .args = {"x.md"},
       .files = {at("{real}/data.bin")}},
      {.name = "a missing path without a text file's ending is dropped",
       .args = {"missing", "ch.md.bak", "x.mdx", "scan.pdf"}},
      {.name = "a file that is there goes to the page whatever its name",
       .args = {"notes", "README", "data.bin"},
       .files = {at("{real}/notes.md"), at("{real}/README"), at("{real}/data.bin")}},
      {.name = "missing file accepted as typed",
       .args = {"Chapter.MD", "../via/new.md"},
       .files = {at("{cwd}/Chapter.MD"), at("{cwd}/../via/new.md")}},
      {.name = "every ending, any case",
       .args = {"a.markdown", "b.TXT", "c.json", "d.JsonL", "e.Csv", "f.Canvas", "g.KANBAN"},
       .files = {at("{cwd}/a.markdown"), at("{cwd}/b.TXT"), at("{cwd}/c.json"), at("{cwd}/d.JsonL"), at("{cwd}/e.Csv"),
                 at("{cwd}/f.Canvas"), at("{cwd}/g.KANBAN")}},
      {.name = "kelvin sign lower-cases to k",
       .args = {"NOTES.MAR" + kelvin + "DOWN"},
       .files = {at("{cwd}/NOTES.MAR" + kelvin + "DOWN")}},
      {.name = "lone dot and empty argument are the working folder",
       .args = {".", ""},
       .folders = {"{real}", "{real}"}},
      {.name = "tilde is not expanded", .args = {"~/x.md"}, .files = {at("{cwd}/~/x.md")}},
      {.name = "absolute arguments ignore the working folder",
       .args = {"{real}/new.md", "{cwd}/ch.md"},
       .files = {at("{real}/new.md"), at("{real}/ch.md")}},
      {.name = "duplicates kept, order kept per list",
       .args = {"ch.md", "book.md", "gone.md", ".", "ch.md", "book.md"},
       .files = {at("{real}/ch.md"), at("{cwd}/gone.md"), at("{real}/ch.md")},
       .folders = {"{real}/book.md", "{real}", "{real}/book.md"}},
      {.name = "go-to target resolved, never canonical",
       .args = {"-g", "ch.md:42:5"},
       .files = {at("{cwd}/ch.md", 42, 5)}},
      {.name = "go-to splits from the right", .args = {"--goto", "a:b:12"}, .files = {at("{cwd}/a:b", 12)}},
      {.name = "go-to as the last argument is ignored", .args = {"ch.md", "--goto"}, .files = {at("{real}/ch.md")}},
      {.name = "go-to swallows an option as its file", .args = {"-g", "--help"}, .files = {at("{cwd}/--help")}},
      {.name = "go-to swallows a double dash",
       .args = {"-g", "--", "-n"},
       .files = {at("{cwd}/--")},
       .new_window = true},
      {.name = "empty inline go-to is the working folder plus slash", .args = {"--goto="}, .files = {at("{cwd}/")}},
      {.name = "inline go-to to a folder stays a file",
       .args = {"--goto=book.md:3", "--goto=a=b.md"},
       .files = {at("{cwd}/book.md", 3), at("{cwd}/a=b.md")}},
      {.name = "go-to and plain files share one list in order",
       .args = {"gone.md", "-g", "x:1:2:3", "ch.md"},
       .files = {at("{cwd}/gone.md"), at("{cwd}/x:1", 2, 3), at("{real}/ch.md")}},
      {.name = "after a double dash options are paths",
       .args = {"--", "-n", "--help", "new.md", "-v", "--"},
       .files = {at("{cwd}/new.md")},
       .folders = {"{real}/-n"}},
      {.name = "options before a double dash still count", .args = {"-n", "--", "-h"}, .new_window = true},
      {.name = "unrecognised options are ignored",
       .args = {"-hv", "--verbose", "-g=ch.md", "--Help", "-N", "--goto-ch.md"}},
      {.name = "flags anywhere, repeats harmless",
       .args = {"ch.md", "-n", "--new-window", "-h", "--version", "-v", "--help"},
       .files = {at("{real}/ch.md")},
       .new_window = true,
       .help = true,
       .version = true},
      {.name = "working folder ending in a slash",
       .args = {"gone.md", "-g", "y.md"},
       .files = {at("{cwd}/gone.md"), at("{cwd}/y.md")},
       .cwd = "{cwd}/"},
      {.name = "empty working folder keeps relative paths relative",
       .args = {"kestrane-absent-7f3a.md", "-g", "ch.md:3", "--goto="},
       .files = {at("kestrane-absent-7f3a.md"), at("ch.md", 3), at("")},
       .cwd = ""},
      {.name = "a NUL byte never queries the truncated path", .args = {std::string("book.md\0x", 9)}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"kestrane"};
    // The program name is put first, as in a real argv, and each argument is expanded.
    for (const auto& a : c.args) args.push_back(expand(a));
    const CliArgs got = kestrane::cli::parse_cli_args(args, expand(c.cwd));

    std::vector<CliFileTarget> files;
    // Expected paths are expanded the same way, with line and column copied unchanged.
    for (const auto& f : c.files) files.push_back({expand(f.path), f.line, f.col});
    std::vector<std::string> folders;
    for (const auto& f : c.folders) folders.push_back(expand(f));
    EXPECT_EQ(got.files, files) << c.name;
    EXPECT_EQ(got.folders, folders) << c.name;
    EXPECT_EQ(got.new_window, c.new_window) << c.name;
    EXPECT_EQ(got.help, c.help) << c.name;
    EXPECT_EQ(got.version, c.version) << c.name;
  }
}

TEST(CliParseArgs, EmptyListYieldsNothing) {
  // A list without even a program name yields nothing and sets no flag.
  const CliArgs got = kestrane::cli::parse_cli_args({}, "/w");
  EXPECT_TRUE(got.files.empty());
  EXPECT_TRUE(got.folders.empty());
  EXPECT_FALSE(got.help || got.version || got.new_window);
}

struct GotoCase {
  std::string value;
  std::string cwd;
  CliFileTarget expected;
};

TEST(CliGotoTarget, SplitsFileLineAndColumnFromTheRight) {
  const GotoCase cases[] = {
      {"ch.md:42:5", "/w", {"/w/ch.md", 42, 5}},
      {"ch.md:42", "/w", {"/w/ch.md", 42, {}}},
      {"ch.md", "/w", {"/w/ch.md", {}, {}}},
      {"a:b:12", "/w", {"/w/a:b", 12, {}}},
      {"x:1:2:3", "/w", {"/w/x:1", 2, 3}},
      {"ch.md:x", "/w", {"/w/ch.md:x", {}, {}}},
      {"ch.md:", "/w", {"/w/ch.md:", {}, {}}},
      {"ch.md:-3", "/w", {"/w/ch.md:-3", {}, {}}},
      {"ch.md:+7", "/w", {"/w/ch.md", 7, {}}},
      {"ch.md:0", "/w", {"/w/ch.md", 0, {}}},
      {"ch.md:00042:+0", "/w", {"/w/ch.md", 42, 0}},
      {"ch.md:4294967295", "/w", {"/w/ch.md", 4294967295u, {}}},
      {"ch.md:4294967296", "/w", {"/w/ch.md:4294967296", {}, {}}},
      {"ch.md:99999999999999999999999", "/w", {"/w/ch.md:99999999999999999999999", {}, {}}},
      {"ch.md:1:4294967296", "/w", {"/w/ch.md:1:4294967296", {}, {}}},
      {"ch.md:4294967296:1", "/w", {"/w/ch.md:4294967296", 1, {}}},
      {"ch.md:x:5", "/w", {"/w/ch.md:x", 5, {}}},
      {"ch.md::5", "/w", {"/w/ch.md:", 5, {}}},
      {"ch.md:+:5", "/w", {"/w/ch.md:+", 5, {}}},
      {"ch.md:++1", "/w", {"/w/ch.md:++1", {}, {}}},
      {"ch.md:1 ", "/w", {"/w/ch.md:1 ", {}, {}}},
      {"ch.md:\xD9\xA3", "/w", {"/w/ch.md:\xD9\xA3", {}, {}}},  // ARABIC-INDIC DIGIT THREE
      {":7", "/w", {"/w/", 7, {}}},
      {"", "/w", {"/w/", {}, {}}},
      {"/abs/ch.md:1:2", "/w", {"/abs/ch.md", 1, 2}},
      {"../up.md:3", "/w/", {"/w/../up.md", 3, {}}},
      {"ch.md:3", "", {"ch.md", 3, {}}},
      {"ch.md", "/", {"/ch.md", {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kestrane::cli::parse_goto_target(c.value, c.cwd), c.expected)
        << "value " << testing::PrintToString(c.value) << " cwd " << c.cwd;
  }
}

// The name is the last component minus its final ending: "my.app.bin" gives "my.app", "tool."
// gives "tool", and ".hidden" stays whole. A trailing slash or "." is skipped. "/", "", ".", "..",
// a path ending in ".." and bytes that are not valid UTF-8 all give "kestrane".
TEST(CliProgramName, IsTheStemOfTheLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/kestrane", "kestrane"},
      {"./kestrane.AppImage", "kestrane"},
      {"writer", "writer"},
      {"/opt/my.app.bin", "my.app"},
      {"tool.", "tool"},
      {".hidden", ".hidden"},
      {"/opt/Writer/", "Writer"},
      {"/opt/Writer/.", "Writer"},
      {"caf\xC3\xA9.run", "caf\xC3\xA9"},
      {"/", "kestrane"},
      {"", "kestrane"},
      {".", "kestrane"},
      {"..", "kestrane"},
      {"/opt/..", "kestrane"},
      {"/opt/bad\xFF", "kestrane"},
  };
  for (const auto& [argv0, expected] : cases) {
    EXPECT_EQ(kestrane::cli::program_name(argv0), expected) << testing::PrintToString(argv0);
  }
}

TEST(CliTexts, UsageMatchesGoldenWithTheProgramNameInEveryExample) {
  const std::string golden = kestrane::test::golden_usage();
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(kestrane::cli::usage_text("kestrane"), golden);
  // The product name ("Kestrane", capitalised) is fixed; only the lower-case
  // program name changes with argv[0].
  EXPECT_EQ(kestrane::cli::usage_text("wr"), replace_all(golden, "kestrane", "wr"));
  // The version line does not depend on the program name.
  EXPECT_EQ(kestrane::cli::version_line(), "kestrane " KESTRANE_VERSION "\n");
}

}  // namespace
