// Project templates: the built-ins' files in both languages, user templates
// saved, listed, deleted and used, and the folder copy underneath them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "commands/template.hpp"
#include "commands/template_builtin.hpp"
#include "models/project_toml.hpp"
#include "support/file_helpers.hpp"
#include "support/pipe_guard.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {
namespace fs = std::filesystem;
using commands::create_project_from_template_in;
using test::error_of;
using test::read_all;

// Every file under `root`, by relative path, with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Only regular files become entries, so empty folders never show up here and are checked
  // separately. An entry that links to a regular file counts as one and is read through the link.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_all(entry.path());
  }
  return files;
}

// 01:30 on 1 January 2026 two hours east of UTC: still 31 December in UTC.
const auto new_year =
    std::chrono::sys_days{std::chrono::year{2025} / 12 / 31} + std::chrono::hours{23} + std::chrono::minutes{30};

// Each built-in is made once in en-US and once in zh-CN. Its file tree must match a fixture folder
// named after the id plus the language suffix, for example novel.en or novel.zh.
TEST(ProjectTemplates, EveryBuiltInWritesItsGoldenFilesInBothLanguages) {
  const test::TempDir temp;
  const fs::path golden = fs::path(KESTRANE_TEST_FIXTURES) / "project-templates";
  for (const auto& info : commands::builtin_templates()) {
    for (const auto& [locale, suffix] : {std::pair{"en-US", "en"}, {"zh-CN", "zh"}}) {
      SCOPED_TRACE(info.id + " " + locale);
      // Every template and language gets its own parent folder, because a second project with the
      // same name in one parent would be refused as an existing folder.
      const fs::path parent = temp.path() / (info.id + "-" + suffix);
      // The templates root temp/root is never created, yet every built-in id still succeeds. The
      // quoted name checks that quotes pass into both the folder name and the generated TOML.
      const std::string made = create_project_from_template_in(temp.path() / "root", info.id, "Book \"One\"",
                                                               parent.string(), locale, new_year);
      EXPECT_EQ(made, (parent / "Book \"One\"").string());
      // Comparing whole trees checks the set of files as well as their contents; the fixed
      // new_year time keeps any dated text the same on every run.
      EXPECT_EQ(tree(made), tree(golden / (info.id + "." + suffix)));
      // The generated configuration reads back with the same name.
      EXPECT_EQ(models::parse_project_toml(read_all(fs::path(made) / ".kestrane/project.toml")).project.name,
                "Book \"One\"");
    }
  }
}

TEST(ProjectTemplates, LocalesThatChooseChinese) {
  // These cases show that uppercase "ZH" and both "-" and "_" separators choose Chinese, while
  // "cn", a lone "z" and the empty string do not.
  for (const char* locale : {"zh", "zh-CN", "ZH-TW", "zh_Hant"}) EXPECT_TRUE(commands::wants_chinese(locale)) << locale;
  for (const char* locale : {"en-US", "cn", "", "z"}) EXPECT_FALSE(commands::wants_chinese(locale)) << locale;
  // A time five hours before the epoch is expected to give "1970-01-01".
  EXPECT_EQ(commands::utc_date(std::chrono::system_clock::time_point{} - std::chrono::hours{5}), "1970-01-01");
}

TEST(ProjectTemplates, AnExistingFolderIsRefusedAndLeftAlone) {
  const test::TempDir temp;
  temp.write_file("Book/mine.md", "keep");
  // The built-in "novel" is used, and the existing Book folder must make the call fail rather than
  // merge into it.
  EXPECT_EQ(error_of([&] {
              create_project_from_template_in(temp.path(), "novel", "Book", temp.path().string(), "en", new_year);
            }),
            "Invalid input: Directory already exists: " + (temp.path() / "Book").string());
  // The folder keeps exactly its one earlier file, so nothing from the template was written into
  // it.
  EXPECT_EQ(tree(temp.path() / "Book"), (std::map<std::string, std::string>{{"mine.md", "keep"}}));
}

TEST(ProjectTemplates, AMissingUserTemplateLeavesNothingBehind) {
  const test::TempDir temp;
  // An unknown id is looked for as a user template, and the error names the missing
  // root/nope/.kestrane path.
  EXPECT_EQ(error_of([&] {
              create_project_from_template_in(temp.path() / "root", "nope", "Book", temp.path().string(), "en",
                                              new_year);
            }),
            "File not found: Template .kestrane dir not found: " + (temp.path() / "root/nope/.kestrane").string());
  EXPECT_FALSE(fs::exists(temp.path() / "Book"));
}

TEST(ProjectTemplates, AFolderThatCannotBeWrittenLeavesNothingHalfMade) {
  // The superuser ignores the read-only permission below, so the failure this test needs could not
  // happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const test::TempDir temp;
  const fs::path parent = temp.path() / "locked";
  fs::create_directories(parent);
  // Read and execute without write lets the parent be listed but stops the project folder from
  // being created inside it.
  fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string error =
      error_of([&] { create_project_from_template_in(temp.path(), "novel", "Book", parent.string(), "en", new_year); });
  // Write access comes back before the checks so the temporary folder can still be removed
  // afterwards.
  fs::permissions(parent, fs::perms::owner_all);
  EXPECT_EQ(error, "IO error: Permission denied (os error 13)");
  // After the failure the parent is still empty, so no partly made project is left behind.
  EXPECT_TRUE(fs::is_empty(parent));
}

TEST(ProjectTemplates, AUserTemplateNeverTakesABuiltInId) {
  // A user's "Novel" must stay usable: the id novel always names the
  // built-in template.
  const test::TempDir temp;
  const fs::path root = temp.path() / "templates";
  temp.write_file("Mine/.kestrane/project.toml", "[project]\nname = \"Mine\"\n");
  temp.write_file("Mine/my-outline.md", "# my outline\n");
  // The name "Novel" turns into the built-in id "novel", so the saved template gets "-custom"
  // added, while the display name stays as typed.
  const auto info = commands::save_project_as_template_in(root, (temp.path() / "Mine").string(), "Novel");
  EXPECT_EQ(info.id, "novel-custom");
  EXPECT_EQ(info.name, "Novel");
  EXPECT_FALSE(fs::exists(root / "novel"));
  const std::string made = create_project_from_template_in(root, info.id, "Book", temp.path().string(), "en", new_year);
  EXPECT_EQ(read_all(fs::path(made) / "my-outline.md"), "# my outline\n");
  // A user template is listed after every built-in, which makes it last here.
  EXPECT_EQ(commands::list_templates_in(root).back().id, "novel-custom");
}

TEST(ProjectTemplates, SaveListUseAndDeleteAUserTemplate) {
  const test::TempDir temp;
  const fs::path root = temp.path() / "templates";
  const fs::path project = temp.path() / "Saga";
  // The comment in project.toml is there to show, at the end of the test, that a new project's
  // configuration is written fresh rather than copied.
  temp.write_file("Saga/.kestrane/project.toml", "# a comment\n[project]\nname = \"Saga\"\n");
  // The .git folder is left out of the saved template, while other dot files such as notes/.hidden
  // are kept.
  temp.write_file("Saga/.git/HEAD", "ref");
  temp.write_file("Saga/notes/.hidden", "h");
  temp.write_file("Saga/One.md", "# One\n");

  // The temporary folder itself has no .kestrane directory, so it is refused as a project.
  EXPECT_EQ(error_of([&] { commands::save_project_as_template_in(root, temp.path().string(), "X"); }),
            "Invalid input: Not a Kestrane project (no .kestrane directory)");
  // Non-ASCII text is kept as it is in the id and then rejected, and the error shows that id.
  EXPECT_EQ(error_of([&] { commands::save_project_as_template_in(root, project.string(), "长篇"); }),
            "Invalid input: Invalid template id: 长篇");
  // Neither failed save created the templates root.
  EXPECT_FALSE(fs::exists(root));

  const auto info = commands::save_project_as_template_in(root, project.string(), "My Saga!");
  EXPECT_EQ(info.id, "my-saga");
  EXPECT_EQ(info.name, "My Saga!");
  // The metadata is written with an empty description and the category "custom".
  EXPECT_EQ(read_all(root / "my-saga/template.toml"),
            "id = \"my-saga\"\nname = \"My Saga!\"\ndescription = \"\"\ncategory = \"custom\"\n");
  EXPECT_TRUE(fs::exists(root / "my-saga/notes/.hidden"));
  EXPECT_FALSE(fs::exists(root / "my-saga/.git"));
  // "my saga" turns into the same id as before, so an existing template is refused rather than
  // overwritten.
  EXPECT_EQ(error_of([&] { commands::save_project_as_template_in(root, project.string(), "my saga"); }),
            "Invalid input: Template 'my-saga' already exists");

  // Broken folders are passed over; the user's template follows the built-ins.
  fs::create_directories(root / "empty");
  temp.write_file("templates/no-name/template.toml", "id = \"no-name\"\n");
  temp.write_file("templates/plain-file", "x");
  const auto list = commands::list_templates_in(root);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].id, "blank");
  EXPECT_EQ(list[7].id, "my-saga");
  EXPECT_FALSE(list[7].builtin);

  const std::string made =
      create_project_from_template_in(root, "my-saga", "Sequel", temp.path().string(), "en", new_year);
  // The new project takes the name given at creation, not the name stored in the template.
  EXPECT_EQ(models::parse_project_toml(read_all(fs::path(made) / ".kestrane/project.toml")).project.name, "Sequel");
  EXPECT_EQ(read_all(fs::path(made) / ".kestrane/project.toml").find("# a comment"), std::string::npos);
  EXPECT_EQ(read_all(fs::path(made) / "One.md"), "# One\n");
  // The template's own template.toml is not copied into projects made from it.
  EXPECT_FALSE(fs::exists(fs::path(made) / "template.toml"));

  // The id is checked before any path is built from it, so "../x" cannot reach outside the root.
  EXPECT_EQ(error_of([&] { commands::delete_template_in(root, "../x"); }), "Invalid input: Invalid template id: ../x");
  commands::delete_template_in(root, "my-saga");
  EXPECT_FALSE(fs::exists(root / "my-saga"));
  // Deleting the same template a second time reports it as not found.
  EXPECT_EQ(error_of([&] { commands::delete_template_in(root, "my-saga"); }),
            "File not found: Template not found: my-saga");
}

TEST(ProjectTemplates, SlugsAndIds) {
  // Each space becomes one dash and runs of spaces are not merged, as "A  B" giving "a--b" shows.
  EXPECT_EQ(commands::slugify_template_name("My Novel!"), "my-novel");
  EXPECT_EQ(commands::slugify_template_name("A  B"), "a--b");
  // Nothing usable is left from "!!!", so the error shows an empty id.
  EXPECT_EQ(error_of([] { commands::slugify_template_name("!!!"); }), "Invalid input: Invalid template id: ");
  // The text is lowercased to "élan", which is then rejected as an id.
  EXPECT_EQ(error_of([] { commands::slugify_template_name("Élan"); }), "Invalid input: Invalid template id: élan");
  // Leading, trailing and repeated dashes are all allowed in an id.
  for (const char* id : {"-a-", "a--b", "---"}) EXPECT_NO_THROW(commands::validate_template_id(id)) << id;
  // An id of 96 characters is accepted and one of 97 throws, so 96 is the longest allowed.
  EXPECT_NO_THROW(commands::validate_template_id(std::string(96, 'a')));
  EXPECT_THROW(commands::validate_template_id(std::string(97, 'a')), AppError);
}

// A template holds the project's own files: nothing a link leads to outside
// it, no pipe (never waited on), no loop, never the template inside itself.
TEST(ProjectTemplates, ATemplateHoldsOnlyTheProjectsOwnFiles) {
  const test::TempDir temp;
  temp.write_file("project/.kestrane/project.toml", "[project]\nname = \"P\"\n");
  temp.write_file("project/ch.md", "c");
  temp.write_file("project/data/settings.json", "{\"secret\":1}");
  temp.write_file("project/shared/common.md", "common");
  temp.write_file("other/secret.md", "secret");
  const fs::path project = temp.path() / "project";
  // A folder link that points outside the project is left out.
  fs::create_directory_symlink(temp.path() / "other", project / "other");
  // A file link that points outside the project is left out as well.
  fs::create_symlink(temp.path() / "other/secret.md", project / "secret.md");
  // A link to a file inside the project is saved as an ordinary copy of that file.
  fs::create_symlink(project / "shared/common.md", project / "linked.md");
  // This link points back at the project and so forms a loop; none of its contents appear in the
  // saved tree.
  fs::create_directory_symlink(project, project / "shared/up");
  // A link to a device is left out, although its name ends in .md.
  fs::create_symlink("/dev/zero", project / "zero.md");
  // The pipe has to be passed over without ever being opened for reading.
  ASSERT_EQ(::mkfifo((project / "pipe.md").c_str(), 0644), 0);
  fs::create_directories(project / "empty");
  // The templates root lies inside the project, within the data folder.
  const fs::path root = project / "data/templates";
  test::unless_stuck({project / "pipe.md"}, [&] {
    const auto info = commands::save_project_as_template_in(root, project.string(), "Self", {project / "data"});
    // template.toml is compared with its own content because only the project's files are under
    // test here.
    EXPECT_EQ(tree(root / info.id),
              (std::map<std::string, std::string>{{".kestrane/project.toml", "[project]\nname = \"P\"\n"},
                                                  {"ch.md", "c"},
                                                  {"linked.md", "common"},
                                                  {"shared/common.md", "common"},
                                                  {"template.toml", read_all(root / info.id / "template.toml")}}));
    EXPECT_TRUE(fs::is_directory(root / info.id / "empty"));
  });
}

// A project's name is one folder inside the chosen parent, never a path.
TEST(ProjectTemplates, ANameThatIsAPathIsRefusedBeforeAnythingIsMade) {
  const test::TempDir temp;
  const fs::path parent = temp.path() / "parent";
  // The existing folder "a" gives "a/b" a real place to land if it were ever accepted.
  fs::create_directories(parent / "a");
  for (const std::string& name : {std::string("../x"), (temp.path() / "abs").string(), std::string("a/b"),
                                  std::string("a\\b"), std::string("."), std::string(".."), std::string("a\0b", 3)}) {
    const std::string error = error_of(
        [&] { create_project_from_template_in(temp.path() / "root", "novel", name, parent.string(), "en", new_year); });
    EXPECT_TRUE(error.starts_with("Invalid input: Invalid project name: ")) << name << ": " << error;
  }
  EXPECT_FALSE(fs::exists(temp.path() / "x"));
  EXPECT_FALSE(fs::exists(temp.path() / "abs"));
  EXPECT_TRUE(fs::is_empty(parent / "a"));
  // Only "a" remains inside the parent, so no refused name created anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
}

// An archive name that leads to a pipe or a device is refused at once.
TEST(ProjectTemplates, ImportRefusesAPipeOrADeviceAtOnce) {
  const test::TempDir temp;
  const fs::path pipe = temp.path() / "t.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // The link is followed, so the error reports the device it leads to rather than the link itself.
  fs::create_symlink("/dev/zero", temp.path() / "zero.zip");
  test::unless_stuck({pipe}, [&] {
    EXPECT_EQ(error_of([&] { commands::import_template_zip_in(temp.path() / "root", pipe.string()); }),
              "IO error: Not a regular file (named pipe): " + pipe.string());
  });
  EXPECT_EQ(
      error_of([&] { commands::import_template_zip_in(temp.path() / "root", (temp.path() / "zero.zip").string()); }),
      "IO error: Not a regular file (character device): " + (temp.path() / "zero.zip").string());
  // Neither refusal created the templates root.
  EXPECT_FALSE(fs::exists(temp.path() / "root"));
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

TEST(ProjectTemplates, TheProposedLocationIsTheDocumentsFolderOfThisSystem) {
  const test::TempDir temp;
  const std::string home = temp.path().string();
  const std::string dokumente = home + "/Dokumente";
  // Without a Documents folder the home folder is the proposal.
  EXPECT_EQ(commands::default_project_location_in(home, std::nullopt), home);
  fs::create_directories(temp.path() / "Documents");
  EXPECT_EQ(commands::default_project_location_in(home, std::nullopt), home + "/Documents");
  // The desktop's documents folder, once it exists; never the home folder itself.
  EXPECT_EQ(commands::default_project_location_in(home, dokumente), home + "/Documents");
  fs::create_directories(dokumente);
  EXPECT_EQ(commands::default_project_location_in(home, dokumente), dokumente);
  // A documents folder equal to home, or a relative one, is ignored even though home/Dokumente
  // exists.
  EXPECT_EQ(commands::default_project_location_in(home, home), home + "/Documents");
  EXPECT_EQ(commands::default_project_location_in(home, "Dokumente"), home + "/Documents");
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

TEST(ProjectTemplates, ANulByteOrAForeignIdNeverPointsTheCommandsElsewhere) {
  const test::TempDir temp;
  temp.write_file("elsewhere/.kestrane/project.toml", "[project]\nname = \"E\"\n");
  const std::string nul("a\0b", 3);
  const std::string nul_text = "IO error: file name contained an unexpected NUL byte";
  EXPECT_FALSE(fs::exists(temp.path() / "a"));
  EXPECT_EQ(error_of([&] {
              // A NUL byte at the end of the project path is refused with an IO error rather than
              // used as a shortened path.
              commands::save_project_as_template_in(temp.path() / "root", (temp.path() / "elsewhere").string() + nul,
                                                    "T");
            }),
            nul_text);
  EXPECT_EQ(
      error_of([&] { commands::import_template_zip_in(temp.path() / "root", (temp.path() / "x.zip").string() + nul); }),
      nul_text);
  // Although "elsewhere" holds a real .kestrane folder, the id is refused, so a template id cannot
  // lead outside the root.
  EXPECT_EQ(error_of([&] {
              create_project_from_template_in(temp.path() / "root", "../elsewhere", "P", temp.path().string(), "en",
                                              new_year);
            }),
            "Invalid input: Invalid template id: ../elsewhere");
  EXPECT_FALSE(fs::exists(temp.path() / "P"));
}

}  // namespace
}  // namespace kestrane
