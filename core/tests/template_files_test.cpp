// Snippet templates: the file format's reader and writer, the id rule, and the
// commands on a project's templates and the bundled ones.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/template_files.hpp"
#include "services/files/project_files.hpp"
#include "services/files/read_scope.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {
namespace fs = std::filesystem;
using models::TemplateMode;
using models::TemplateSource;
using test::error_of;
using test::read_all;

TEST(TemplateFiles, FrontMatterReaderTable) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> values;
    std::string body;
  };
  // From the cases: a closing fence may lack its newline, and a leading UTF-8 byte order mark is
  // dropped. CRLF is stripped from header lines but kept in the body, and only the line end right
  // after the closing fence is consumed, so a blank line there stays as "\n". A value splits at
  // its first colon, and lines with no colon or an empty key are dropped. Double quotes take
  // escapes but keep unknown ones and a backslash before the closing quote, while single quotes
  // stay literal. A later duplicate key wins, and Unicode spaces are trimmed.
  const std::vector<Case> cases = {
      {"---\n---\n", {}, ""},
      {"---\n---", {}, ""},
      {"\xEF\xBB\xBF---\nname: A\n---\nbody", {{"name", "A"}}, "body"},
      {"---\r\nname: A\r\nmode: insert\r\n---\r\nline\r\n", {{"name", "A"}, {"mode", "insert"}}, "line\r\n"},
      {"---\nname: x\n---\n\nafter", {{"name", "x"}}, "\nafter"},
      {"---\nname: a: b\nno colon\n: empty key\n---\n", {{"name", "a: b"}}, ""},
      {"---\nname: \"say \\\"hi\\\" \\q \\\\ \\n\\t end\\\"\n---\n", {{"name", "say \"hi\" \\q \\ \n\t end\\"}}, ""},
      {"---\nname: 'single'\n---\n", {{"name", "'single'"}}, ""},
      {"---\nname: one\nname: two\n---\n", {{"name", "two"}}, ""},
      {"---\n  name \u3000:  spaced\u00a0\n---\n", {{"name", "spaced"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FrontMatter parsed = parse_front_matter(c.text);
    EXPECT_EQ(parsed.values, c.values);
    EXPECT_EQ(parsed.body, c.body);
  }
  // Empty text, or only a byte order mark, counts as empty. The fence must be exactly "---" at the
  // very start, so a leading newline or a trailing space fails. An unmatched opening double quote
  // fails, even when it is alone.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"", "template is empty (no front-matter)"},
      {"\xEF\xBB\xBF", "template is empty (no front-matter)"},
      {"\n---\n---\n", "template must start with --- (YAML front-matter fence)"},
      {"--- \n---\n", "template must start with --- (YAML front-matter fence)"},
      {"---\nname: a\n", "template is missing the closing --- fence"},
      {"---\nname: \"open\n---\n", "front-matter string not terminated: \"open"},
      {"---\nname: \"\n---\n", "front-matter string not terminated: \""},
  };
  for (const auto& [text, message] : failures) {
    // Every refusal carries the "Invalid input: " prefix before the reader's own message.
    EXPECT_EQ(error_of([&text = text] { parse_front_matter(text); }), "Invalid input: " + message) << text;
  }
}

// A missing name falls back to the id "t", but an empty name is kept as given, and an empty
// description becomes absent. The mode is required and case-sensitive, new-file needs a
// defaultFilename, and that filename is kept verbatim with its placeholder.
TEST(TemplateFiles, SummaryRules) {
  const auto summary = [](std::map<std::string, std::string> values) {
    return template_summary_from_front_matter("t", TemplateSource::project, values);
  };
  EXPECT_EQ(summary({{"mode", "insert"}}).name, "t");
  EXPECT_EQ(summary({{"mode", "insert"}, {"name", ""}}).name, "");
  EXPECT_EQ(summary({{"mode", "insert"}, {"description", ""}}).description, std::nullopt);
  EXPECT_EQ(error_of([&] { summary({}); }),
            "Invalid input: template t: unknown mode \"\" (expected 'insert' or 'new-file')");
  EXPECT_EQ(error_of([&] {
              summary({{"mode", "Insert"}});
            }),
            "Invalid input: template t: unknown mode \"Insert\" (expected 'insert' or 'new-file')");
  EXPECT_EQ(error_of([&] {
              summary({{"mode", "new-file"}});
            }),
            "Invalid input: template t: mode new-file requires a defaultFilename");
  EXPECT_EQ(summary({{"mode", "new-file"}, {"defaultFilename", "{date}.md"}}).default_filename, "{date}.md");
}

TEST(TemplateFiles, IdRule) {
  // A trailing or doubled hyphen and a leading digit are accepted, and 64 ASCII characters are the
  // most an id may have.
  for (const std::string& id : std::vector<std::string>{"a", "a-", "a--b", "0x", std::string(64, 'a')}) {
    EXPECT_NO_THROW(validate_template_file_id(id)) << id;
  }
  // The length limit counts bytes. Twenty-two copies of a three-byte UTF-8 character make 66
  // bytes, too many. Dropping the first copy (3 bytes) and prefixing "a" gives 64 bytes, so that
  // id passes the length check and fails on the character instead.
  std::string twenty_two_cjk, letter_and_twenty_one;
  for (int i = 0; i < 22; ++i) twenty_two_cjk += "字";
  letter_and_twenty_one = "a" + twenty_two_cjk.substr(3);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "template id must be 1..=64 chars: "},
      {std::string(65, 'a'), "template id must be 1..=64 chars: " + std::string(65, 'a')},
      {twenty_two_cjk, "template id must be 1..=64 chars: " + twenty_two_cjk},
      {"-a", "template id must start with lowercase letter or digit: -a"},
      {"Ab", "template id must start with lowercase letter or digit: Ab"},
      {"a_b", "template id: illegal character '_' in a_b"},
      {"a'b", "template id: illegal character '\\'' in a'b"},
      {"a\tb", "template id: illegal character '\\t' in a\tb"},
      {"a\x01", "template id: illegal character '\\u{1}' in a\x01"},
      {letter_and_twenty_one, "template id: illegal character '字' in " + letter_and_twenty_one},
  };
  for (const auto& [id, message] : refused) {
    EXPECT_EQ(error_of([&id = id] { validate_template_file_id(id); }), "Invalid input: " + message) << id;
  }
}

TEST(TemplateFiles, WriterQuotesOnlyWhatWouldNotReadBack) {
  // Quoted only for: empty, a leading #, a leading hyphen, a leading or trailing space, a colon,
  // or a quote, backslash or newline (which are escaped). A # after a space and a tab in the
  // middle stay plain.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", "\"\""},
      {"plain words", "plain words"},
      {"a # b", "a # b"},
      {"#tag", "\"#tag\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"a:b", "\"a:b\""},
      {"a\tb", "a\tb"},
      {"-x", "\"-x\""},
      {"say \"x\"", "\"say \\\"x\\\"\""},
      {"a\\b\nc", "\"a\\\\b\\nc\""},
  };
  for (const auto& [value, written] : table) EXPECT_EQ(quote_front_matter_value(value), written) << value;

  // What the writer writes reads back the same.
  const std::string text = format_template_file("Name: \"x\"", TemplateMode::new_file, std::string("  desc "),
                                                std::string("{date}.md"), "body\n$|$");
  // The name holds a colon and quotes, so it is quoted and escaped; the description's edge spaces
  // force quotes; "{date}.md" stays plain.
  EXPECT_EQ(text,
            "---\nname: \"Name: \\\"x\\\"\"\nmode: new-file\ndescription: \"  desc \"\n"
            "defaultFilename: {date}.md\n---\nbody\n$|$");
  // Reading the written text back gives the same values and the same body.
  const FrontMatter back = parse_front_matter(text);
  EXPECT_EQ(back.values.at("name"), "Name: \"x\"");
  EXPECT_EQ(back.values.at("description"), "  desc ");
  EXPECT_EQ(back.body, "body\n$|$");
  // An empty description and no default filename leave both keys out, and an empty body ends the
  // text right after the closing fence.
  EXPECT_EQ(format_template_file("n", TemplateMode::insert, std::string(), std::nullopt, ""),
            "---\nname: n\nmode: insert\n---\n");
}

// Each test gets a fresh folder holding a bundled folder with two valid templates among entries a
// listing must skip, and an empty project folder.
class TemplateFileCommands : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path bundled = temp.path() / "bundled";
  std::string project = (temp.path() / "project").string();
  read_scope::ReadScope scope;

  // Passes the fixture's read scope, which holds no open project until a test opens one in it.
  std::string create_file_with_body(const std::string& dir, const std::string& filename, const std::string& body) {
    return commands::create_file_with_body(dir, filename, body, scope);
  }

  void SetUp() override {
    // Only alpha and beta show up in listings. The other entries are skipped: an upper-case
    // extension, a dot inside the stem, an empty stem, an id with capitals and an underscore, an
    // unknown mode, and a folder named like a template.
    temp.write_file("bundled/alpha.md", "---\nname: alpha\nmode: insert\n---\nA");
    temp.write_file("bundled/beta.md", "---\nname: Beta\nmode: insert\n---\nB");
    temp.write_file("bundled/Notes.MD", "---\nname: n\nmode: insert\n---\n");
    temp.write_file("bundled/a.b.md", "---\nname: n\nmode: insert\n---\n");
    temp.write_file("bundled/.md", "---\nname: n\nmode: insert\n---\n");
    temp.write_file("bundled/Bad_Id.md", "---\nname: n\nmode: insert\n---\n");
    temp.write_file("bundled/odd.md", "---\nname: n\nmode: paste\n---\n");
    fs::create_directories(bundled / "x.md");
    fs::create_directories(project);
  }

  // The ids in listing order: the bundled templates, plus that project's templates when a project
  // is given.
  std::vector<std::string> ids(const std::optional<std::string>& dir) {
    std::vector<std::string> out;
    for (const auto& s : list_template_files_in(bundled, dir)) out.push_back(s.id);
    return out;
  }
};

TEST_F(TemplateFileCommands, ListingSortsSkipsAndShadows) {
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(ids(project), (std::vector<std::string>{"beta", "alpha"}));
  // A bundled folder that does not exist lists nothing rather than throwing.
  EXPECT_TRUE(list_template_files_in(temp.path() / "none", std::nullopt).empty());
  temp.write_file("project/.kestrane/templates/alpha.md", "---\nname: Mine\nmode: insert\n---\n");
  temp.write_file("project/.kestrane/templates/beta.md", "broken");
  // An unreadable project beta.md still leaves beta listed, and a valid project alpha.md takes
  // alpha's place; the last entry is that project copy.
  EXPECT_EQ(ids(project), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(list_template_files_in(bundled, project).back().source, TemplateSource::project);
}

TEST_F(TemplateFileCommands, WriteReadRenameDelete) {
  // Validation runs before anything is created: a blank name or a blank default filename is
  // refused, and the templates folder still does not exist afterwards.
  EXPECT_EQ(error_of([&] {
              write_template_file(project, "t", {"   ", TemplateMode::insert, {}, {}}, "");
            }),
            "Invalid input: template name must not be empty");
  EXPECT_EQ(error_of([&] {
              write_template_file(project, "t", {"T", TemplateMode::new_file, {}, std::string(" ")}, "");
            }),
            "Invalid input: new-file mode requires a non-empty defaultFilename");
  EXPECT_FALSE(fs::exists(project_templates_dir(project)));
  EXPECT_EQ(error_of([&] {
              // A project folder that does not exist is a not-found error.
              write_template_file((temp.path() / "nope").string(), "t", {"T", TemplateMode::insert, {}, {}}, "");
            }),
            "File not found: project dir does not exist: " + (temp.path() / "nope").string());

  // CRLF in the body survives a write and a read, and no temporary file is left beside the
  // template.
  const auto written =
      write_template_file(project, "scene", {"Scene", TemplateMode::insert, std::string("d"), {}}, "x\r\n$|$");
  const auto read = read_template_file_in(bundled, TemplateSource::project, "scene", project);
  EXPECT_EQ(read.summary.name, written.name);
  EXPECT_EQ(read.summary.description, "d");
  EXPECT_EQ(read.body, "x\r\n$|$");
  EXPECT_FALSE(fs::exists(project_templates_dir(project) / "scene.md.kestrane-tmp"));

  // The not-found messages differ by source: the project one names the file, the bundled one the
  // id. Reading a project template needs a project folder.
  EXPECT_EQ(error_of([&] { read_template_file_in(bundled, TemplateSource::project, "gone", project); }),
            "File not found: project template gone.md");
  EXPECT_EQ(error_of([&] { read_template_file_in(bundled, TemplateSource::bundled, "gone", std::nullopt); }),
            "File not found: bundled template gone");
  EXPECT_EQ(error_of([&] { read_template_file_in(bundled, TemplateSource::project, "scene", std::nullopt); }),
            "Invalid input: project_dir required for project templates");

  // Renaming to the same id, or onto an id that already exists, is refused before anything moves.
  EXPECT_EQ(error_of([&] { rename_template_file(project, "scene", "scene"); }),
            "Invalid input: new id equals old id; nothing to rename");
  write_template_file(project, "other", {"O", TemplateMode::insert, {}, {}}, "");
  EXPECT_EQ(error_of([&] { rename_template_file(project, "scene", "other"); }),
            "Invalid input: template other.md already exists");
  // After the rename the old id is gone, so deleting it is not found.
  EXPECT_EQ(rename_template_file(project, "scene", "break").id, "break");
  EXPECT_EQ(error_of([&] { delete_template_file(project, "scene"); }), "File not found: template scene.md");
  delete_template_file(project, "break");
  EXPECT_FALSE(fs::exists(project_templates_dir(project) / "break.md"));
}

// An edit opened in two windows: the second save, made from the text read
// before the first, is refused with nothing written, and so is a new
// template whose name another window took meanwhile; an edit saved from the
// version now there (the writer asked) replaces it.
TEST_F(TemplateFileCommands, AnEditSavedFromAnOlderVersionReplacesNothing) {
  const models::TemplateFrontMatterInput scene{"Scene", TemplateMode::insert, {}, {}};
  // kAbsent as the expected version means the file must not exist yet, so this first write creates
  // it.
  write_template_file(project, "scene", scene, "first", std::string(project_files::kAbsent));
  // A project template carries a version derived from its content; a bundled one carries none.
  const std::optional<std::string> read =
      read_template_file_in(bundled, TemplateSource::project, "scene", project).version;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read_template_file_in(bundled, TemplateSource::bundled, "alpha", std::nullopt).version, std::nullopt);

  // This save, from the version just read, succeeds. Saving again from that now stale version must
  // fail with the conflict prefix, and so must a create-only write (kAbsent) over the existing
  // file.
  write_template_file(project, "scene", scene, "saved in one window", read);
  const std::string file = project + "/.kestrane/templates/scene.md";
  const std::string saved = read_all(file);
  EXPECT_EQ(error_of([&] {
              write_template_file(project, "scene", scene, "saved in the other", read);
            }).rfind(project_files::kConflictPrefix, 0),
            0U);
  EXPECT_EQ(error_of([&] {
              write_template_file(project, "scene", scene, "new, same name", std::string(project_files::kAbsent));
            }).rfind(project_files::kConflictPrefix, 0),
            0U);
  // Neither refused write changed the file.
  EXPECT_EQ(read_all(file), saved);
  // version_of over the current bytes matches what the writer compares against, so this save goes
  // through.
  write_template_file(project, "scene", scene, "saved in the other", project_files::version_of(saved));
  EXPECT_NE(read_all(file).find("saved in the other"), std::string::npos);
}

// A template can be open in a tab of another window: that window hears of
// each change the template commands make to it, as of a change on disk (the
// watcher never reports the program's own writes); the window that made it
// learns it from the answer.
TEST_F(TemplateFileCommands, TheOtherWindowsHearOfEachTemplateChanged) {
  test::RecordingApp app;
  // Two windows, so that each change must be announced only to the window that did not make it.
  app.labels = {"main", "kestrane-1"};
  const command::CallingWindow caller{"main"};
  const auto file = [&](const std::string& id) { return project + "/.kestrane/templates/" + id + ".md"; };
  const auto version = [&](const std::string& id) { return project_files::version_of(read_all(file(id))); };
  using Sent = test::RecordingApp::Sent;

  // With no expected version the write is unconditional. The payload's version matches the bytes
  // on disk after the write.
  write_template_file_for(caller, project, "scene", {"Scene", TemplateMode::insert, {}, {}}, "one", std::nullopt, app);
  EXPECT_EQ(app.sent, std::vector{test::RecordingApp::file_changed("kestrane-1", file("scene"), version("scene"))});
  app.sent.clear();
  write_template_file_for(caller, project, "scene", {"Scene", TemplateMode::insert, {}, {}}, "two", std::nullopt, app);
  EXPECT_EQ(app.sent, std::vector{test::RecordingApp::file_changed("kestrane-1", file("scene"), version("scene"))});

  app.sent.clear();
  // Called from kestrane-1, so main is the window told; the copy lands at alpha.md in the project.
  duplicate_bundled_template_for(command::CallingWindow{"kestrane-1"}, bundled, project, "alpha", std::nullopt, app);
  EXPECT_EQ(app.sent, std::vector{test::RecordingApp::file_changed("main", file("alpha"), version("alpha"))});

  app.sent.clear();
  rename_template_file_for(caller, project, "alpha", "first", app);
  // A rename is announced as file-renamed with both paths, not as file-changed.
  const Sent renamed{"kestrane-1", "file-renamed",
                     R"({"old_path":")" + file("alpha") + R"(","new_path":")" + file("first") + R"("})"};
  EXPECT_EQ(app.sent, std::vector{renamed});

  app.sent.clear();
  delete_template_file_for(caller, project, "first", app);
  // A deletion is announced as file-changed without a version.
  EXPECT_EQ(app.sent, std::vector{test::RecordingApp::file_changed("kestrane-1", file("first"), std::nullopt)});

  // A command that fails changed nothing, and tells nothing.
  app.sent.clear();
  // Deleting "first" again and renaming a missing id both fail, and nothing is recorded.
  EXPECT_FALSE(error_of([&] { delete_template_file_for(caller, project, "first", app); }).empty());
  EXPECT_FALSE(error_of([&] { rename_template_file_for(caller, project, "gone", "other", app); }).empty());
  EXPECT_TRUE(app.sent.empty());
}

// A project's templates are read and written only inside the project: a
// templates folder or a template that is a link out of it, or a pipe, is
// refused, and nothing outside is read, written, renamed or removed.
TEST_F(TemplateFileCommands, LinksOutOfTheProjectAndPipesAreRefused) {
  // The linked project's .kestrane folder is a link to outside, so its templates folder is
  // outside/templates. The real project holds own.md, away.md linking to outside/real.md, and a
  // named pipe pipe.md.
  const fs::path outside = temp.path() / "outside";
  temp.write_file("outside/templates/kept.md", "---\nname: Kept\nmode: insert\n---\nout");
  temp.write_file("outside/real.md", "---\nname: Real\nmode: insert\n---\nreal");
  const std::string linked = (temp.path() / "linked").string();
  fs::create_directories(linked);
  fs::create_directory_symlink(outside, fs::path(linked) / ".kestrane");
  temp.write_file("project/.kestrane/templates/own.md", "---\nname: Own\nmode: insert\n---\n");
  fs::create_symlink(outside / "real.md", project_templates_dir(project) / "away.md");
  // A plain open of a named pipe for reading would wait for a writer; this test expects an IO
  // error instead.
  ASSERT_EQ(::mkfifo((project_templates_dir(project) / "pipe.md").c_str(), 0644), 0);
  const models::TemplateFrontMatterInput input{"T", TemplateMode::insert, {}, {}};

  struct Case {
    std::string what;
    std::function<void()> call;
    std::string error_start;
  };
  // Only the message prefix is checked: going out through a link is a path error, and the pipe is
  // an IO error.
  const std::vector<Case> cases = {
      {"write through a linked folder", [&] { write_template_file(linked, "new", input, "x"); }, "Path not allowed: "},
      {"rename through a linked folder", [&] { rename_template_file(linked, "kept", "moved"); }, "Path not allowed: "},
      {"delete through a linked folder", [&] { delete_template_file(linked, "kept"); }, "Path not allowed: "},
      {"read through a linked folder", [&] { read_template_file_in(bundled, TemplateSource::project, "kept", linked); },
       "Path not allowed: "},
      {"duplicate into a linked folder", [&] { duplicate_bundled_template_in(bundled, linked, "alpha", std::nullopt); },
       "Path not allowed: "},
      {"write over a link out", [&] { write_template_file(project, "away", input, "x"); }, "Path not allowed: "},
      {"read a link out", [&] { read_template_file_in(bundled, TemplateSource::project, "away", project); },
       "Path not allowed: "},
      {"read a pipe", [&] { read_template_file_in(bundled, TemplateSource::project, "pipe", project); }, "IO error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = error_of(c.call);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
  // Afterwards the outside files are unchanged, no file was added there, and away.md is still a
  // link.
  EXPECT_EQ(read_all(outside / "templates/kept.md"), "---\nname: Kept\nmode: insert\n---\nout");
  EXPECT_EQ(read_all(outside / "real.md"), "---\nname: Real\nmode: insert\n---\nreal");
  std::vector<std::string> outside_files;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) outside_files.push_back(entry.path().filename());
  std::sort(outside_files.begin(), outside_files.end());
  EXPECT_EQ(outside_files, (std::vector<std::string>{"kept.md", "real.md", "templates"}));
  EXPECT_TRUE(fs::is_symlink(project_templates_dir(project) / "away.md"));
  // The listing shows the project's own templates only.
  EXPECT_EQ(ids(linked), (std::vector<std::string>{"beta", "alpha"}));
  // In the linked project nothing outside is listed. In the real project own.md follows the
  // bundled templates, while away.md and pipe.md are left out.
  EXPECT_EQ(ids(project), (std::vector<std::string>{"beta", "alpha", "own"}));
}

TEST_F(TemplateFileCommands, DuplicatingABundledTemplateCountsUp) {
  // The first copy takes the bundled id, and later ones count up with -2 and -3. Each copy is byte
  // for byte the bundled file, and an explicit id that already exists is refused rather than
  // counted up.
  EXPECT_EQ(duplicate_bundled_template_in(bundled, project, "alpha", std::nullopt).id, "alpha");
  EXPECT_EQ(duplicate_bundled_template_in(bundled, project, "alpha", std::nullopt).id, "alpha-2");
  EXPECT_EQ(duplicate_bundled_template_in(bundled, project, "alpha", std::nullopt).id, "alpha-3");
  EXPECT_EQ(read_all(project_templates_dir(project) / "alpha-3.md"), read_all(bundled / "alpha.md"));
  EXPECT_EQ(error_of([&] { duplicate_bundled_template_in(bundled, project, "alpha", std::string("alpha-2")); }),
            "Invalid input: template alpha-2.md already exists");
}

TEST_F(TemplateFileCommands, CreateFileWithBodyNumbersTakenNames) {
  temp.write_file("project/Chapter.md", "");
  temp.write_file("project/Chapter 2.md", "");
  temp.write_file("project/README", "");
  // A taken name gets " N" before its extension, starting at the first free number: Chapter.md and
  // Chapter 2.md exist, so the new file is Chapter 3.md.
  EXPECT_EQ(create_file_with_body(project, "Chapter.md", "body"), project + "/Chapter 3.md");
  EXPECT_EQ(read_all(project + "/Chapter 3.md"), "body");
  EXPECT_FALSE(fs::exists(project + "/Chapter 3.kestrane-tmp"));
  // A name with no extension gets " 2" at its end.
  EXPECT_EQ(create_file_with_body(project, "README", ""), project + "/README 2");
  // Refused names: a double dot, either slash, a blank name, and an embedded NUL.
  for (const std::string& name : std::vector<std::string>{"a..b.md", "a/b.md", "a\\b", " ", std::string("a\0b", 3)}) {
    EXPECT_EQ(error_of([&] { create_file_with_body(project, name, ""); }), "Invalid input: bad filename: " + name);
  }
  // A file given as the folder is reported as "Not a directory".
  EXPECT_EQ(error_of([&] { create_file_with_body(project + "/README", "x.md", ""); }),
            "Not a directory: " + project + "/README");
}

// The folder is found in the project open in a window and through the path
// guard, as the file tree's new file finds it: no spelling of a folder that
// leads out of the project writes there.
TEST_F(TemplateFileCommands, CreateFileWithBodyWritesNothingOutsideTheOpenProject) {
  // Opens the project for the window "main", so the path guard checks each folder against it.
  scope.open_project("main", project);
  fs::create_directories(temp.path() / "outside");
  // linkdir points at the sibling "outside" folder.
  fs::create_directory_symlink("../outside", project + "/linkdir");
  const std::string leads_out = " leads outside the project; nothing there is read or written";
  EXPECT_EQ(error_of([&] { create_file_with_body(project + "/linkdir", "b.md", "x"); }),
            "Path not allowed: " + project + "/linkdir/b.md" + leads_out);
  // Through /proc/self/root the same path is spelled another way; the guard still finds that it
  // leads out.
  EXPECT_EQ(error_of([&] { create_file_with_body("/proc/self/root" + project + "/linkdir", "b.md", "x"); }),
            "Path not allowed: /proc/self/root" + project + "/linkdir/b.md" + leads_out);
  const std::string climbing = project + "/linkdir/../../outside";
  // A path that climbs out with ".." components is refused as traversal.
  EXPECT_EQ(error_of([&] { create_file_with_body(climbing, "b.md", "x"); }),
            "Path not allowed: Path traversal not allowed: " + climbing);
  EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));

  // A folder inside the project, however it is spelled, takes the file.
  fs::create_directories(project + "/sub");
  fs::create_directory_symlink("sub", project + "/inlink");
  // inlink points at sub, so a.md lands in sub under the spelling given. The second file, spelled
  // through /proc/self/root, finds a.md taken and becomes "a 2.md".
  EXPECT_EQ(create_file_with_body(project + "/inlink", "a.md", "one"), project + "/inlink/a.md");
  EXPECT_EQ(create_file_with_body("/proc/self/root" + project + "/sub", "a.md", "two"),
            "/proc/self/root" + project + "/sub/a 2.md");
  EXPECT_EQ(read_all(project + "/sub/a.md"), "one");
  EXPECT_EQ(read_all(project + "/sub/a 2.md"), "two");

  // A name longer than a file name may be is refused in plain words.
  EXPECT_EQ(error_of([&] { create_file_with_body(project, std::string(300, 'n') + ".md", ""); }),
            "Invalid input: File name is too long: 303 bytes, the limit is 255 bytes");
}

TEST(TemplateFiles, BundledTemplatesAllParse) {
  // Two levels above the fixtures folder sits resources/bundled-templates.
  const fs::path folder = fs::path(KESTRANE_TEST_FIXTURES).parent_path().parent_path() / "resources/bundled-templates";
  const auto listed = list_template_files_in(folder, std::nullopt);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  // One listed template for each folder entry means every shipped file parses and has a valid id,
  // and at least three are shipped.
  EXPECT_EQ(listed.size(), files);
  EXPECT_GE(files, 3u);
}

}  // namespace
}  // namespace kestrane::commands
