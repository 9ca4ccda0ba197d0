// Importing a template from a zip archive. Every archive is made here, by
// libzip's writer or byte by byte where the writer refuses to lie.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "commands/template.hpp"
#include "services/template_zip.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {
namespace fs = std::filesystem;
using test::error_of;
using test::read_all;

// One archive member; adjust runs after the member is added, with its index, so a test can change
// its attributes, compression or encryption before the archive is written.
struct Entry {
  std::string name;
  std::string data;
  std::function<void(zip_t*, zip_uint64_t)> adjust = {};
};

// Writes an archive of `entries` (a name ending in "/" is a folder).
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE replaces any archive already at the path, so a test that imports "x.zip" twice
  // gets two fresh archives.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const Entry& entry : entries) {
    zip_int64_t index = 0;
    // A name ending in "/" becomes a folder entry, and its data is ignored.
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads this buffer only when the archive is closed, so the entry's data has to
      // outlive the loop; it does, because entries is borrowed for the whole call.
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      // ZIP_FL_OVERWRITE makes a repeated name replace the earlier member instead of failing the
      // add.
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << zip_strerror(archive);
    // The adjustment needs the index, so it can only run after the add.
    if (entry.adjust) entry.adjust(archive, static_cast<zip_uint64_t>(index));
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Binary mode and truncation: the file ends up holding exactly these bytes, which the hand-edited
// archives depend on.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes value little-endian, as zip headers store numbers; 10 becomes 0A 00 00 00 at at..at+3,
// and those four bytes must already exist.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Points TMPDIR at a private folder so that every extraction folder lands where TearDown can check
// that it was removed.
class TemplateZip : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path tmp = temp.path() / "tmp";
  fs::path root = temp.path() / "templates";
  std::string saved_tmpdir;

  void SetUp() override {
    fs::create_directories(tmp);
    // An unset variable and an empty one are both restored as unset.
    if (const char* value = std::getenv("TMPDIR")) saved_tmpdir = value;
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    // Whatever happened, no extraction folder is left behind.
    EXPECT_TRUE(fs::is_empty(tmp));
    if (saved_tmpdir.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    }
  }

  // Returns the import's error text, or "(no error)" on success; the template goes under root.
  std::string import(const std::string& name, const std::vector<Entry>& entries) {
    const fs::path zip = temp.path() / name;
    make_zip(zip, entries);
    return error_of([&] { commands::import_template_zip_in(root, zip.string()); });
  }
};

// The single top folder MyTemplate is stripped, the id and name come from the archive's file name,
// __MACOSX is dropped, and a description is written with an empty description and the "custom"
// category.
TEST_F(TemplateZip, AProjectFolderImportsUnderTheArchiveName) {
  const fs::path zip = temp.path() / "My Template.zip";
  make_zip(
      zip,
      {{"MyTemplate/.kestrane/project.toml", "[project]\nname = \"T\"\n"},
       {"MyTemplate/ch.md", "# Ch"},
       {"MyTemplate/run.sh", "#!/bin/sh",
        [](zip_t* a, zip_uint64_t i) { zip_file_set_external_attributes(a, i, 0, ZIP_OPSYS_UNIX, (0100755u) << 16); }},
       {"__MACOSX/._ch.md", "junk"}});
  const auto info = commands::import_template_zip_in(root, zip.string());
  EXPECT_EQ(info.id, "my-template");
  EXPECT_EQ(info.name, "My Template");
  EXPECT_EQ(info.category, "custom");
  EXPECT_EQ(read_all(root / "my-template/ch.md"), "# Ch");
  EXPECT_FALSE(fs::exists(root / "my-template/__MACOSX"));
  EXPECT_FALSE(fs::exists(root / "my-template/MyTemplate"));
  EXPECT_EQ(read_all(root / "my-template/template.toml"),
            "id = \"my-template\"\nname = \"My Template\"\ndescription = \"\"\ncategory = \"custom\"\n");
  struct stat info_of_script {};
  ASSERT_EQ(::stat((root / "my-template/run.sh").c_str(), &info_of_script), 0);
  EXPECT_EQ(info_of_script.st_mode & 0111, 0u);
}

// Blog from the archive name and journal from the description both come out with "-custom"
// appended, and no folder is made under either plain id.
TEST_F(TemplateZip, AnImportNeverTakesABuiltInId) {
  struct Case {
    const char* archive;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases = {
      {"Blog.zip", {{"Blog/.kestrane/project.toml", "[project]\nname = \"B\"\n"}}},
      {"described.zip",
       {{"template.toml", "id = \"journal\"\nname = \"My journal\"\n"},
        {".kestrane/project.toml", "[project]\nname = \"J\"\n"}}},
  };
  for (const Case& c : cases) {
    const fs::path zip = temp.path() / c.archive;
    make_zip(zip, c.entries);
    const auto info = commands::import_template_zip_in(root, zip.string());
    EXPECT_TRUE(info.id == "blog-custom" || info.id == "journal-custom") << info.id;
    // The folder and its description agree on the new id.
    EXPECT_EQ(commands::list_templates_in(root).back().id, info.id) << c.archive;
  }
  EXPECT_FALSE(fs::exists(root / "blog"));
  EXPECT_FALSE(fs::exists(root / "journal"));
}

// The description's id overrides the archive name x, a second import of the same id fails without
// touching the first, an uppercase id is refused, and a description with no name fails to parse.
TEST_F(TemplateZip, ItsOwnDescriptionWinsAndIsKeptByteForByte) {
  const std::string meta = "# mine\nid = \"noir\"\nname = \"Noir\"\n";
  EXPECT_EQ(import("x.zip", {{"template.toml", meta}}), "(no error)");
  EXPECT_EQ(read_all(root / "noir/template.toml"), meta);
  EXPECT_EQ(import("x.zip", {{"template.toml", meta}}), "Invalid input: Template 'noir' already exists");
  EXPECT_EQ(read_all(root / "noir/template.toml"), meta);
  EXPECT_EQ(import("y.zip", {{"template.toml", "id = \"Noir\"\nname = \"N\"\n"}}),
            "Invalid input: Invalid template id: Noir");
  // rfind at position 0 is a starts-with test.
  EXPECT_EQ(import("z.zip", {{"template.toml", "id = \"z\"\n"}}).rfind("TOML parse error: ", 0), 0u);
}

TEST_F(TemplateZip, UnsafeEntriesAreRefusedBeforeAnythingLeavesTheFolder) {
  // Each archive also holds .kestrane/, so it passes the shape check and fails only on the path.
  for (const std::string name : {"../evil.txt", "a/../../evil.txt", "/abs.txt"}) {
    EXPECT_EQ(import("t.zip", {{".kestrane/", ""}, {name, "x"}}),
              "Invalid input: Template zip contains unsafe path: " + name);
  }
  EXPECT_FALSE(fs::exists(temp.path() / "evil.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  // Mode 0120777 marks a symlink whose data is its target; it is refused before root is even
  // created.
  EXPECT_EQ(import("link.zip", {{".kestrane/", ""},
                                {"link", "/etc/passwd",
                                 [](zip_t* a, zip_uint64_t i) {
                                   zip_file_set_external_attributes(a, i, 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
                                 }}}),
            "Invalid input: Template zip contains unsupported symlink: link");
  EXPECT_FALSE(fs::exists(root));

  // is_enclosed judges the path by its text: a/../b stays inside, while a/../../b climbs one level
  // above the top.
  const std::vector<std::pair<std::string, bool>> paths = {{"a/../b", true}, {"./a", true},        {"a//b", true},
                                                           {"../b", false},  {"a/../../b", false}, {"/etc/x", false}};
  for (const auto& [path, enclosed] : paths) EXPECT_EQ(template_zip::is_enclosed(path), enclosed) << path;
}

// An unsupported method or cipher fails as "Invalid template zip" from the archive reader, not as
// "Invalid input".
TEST_F(TemplateZip, OnlyStoredAndDeflateUnencryptedEntriesAreRead) {
  const std::string bzip2 =
      import("b.zip", {{".kestrane/", ""}, {"a.md", std::string(1000, 'a'), [](zip_t* a, zip_uint64_t i) {
                                              zip_set_file_compression(a, i, ZIP_CM_BZIP2, 0);
                                            }}});
  EXPECT_EQ(bzip2, "Invalid template zip: Compression method not supported");
  const std::string aes = import("e.zip", {{".kestrane/", ""}, {"a.md", "secret", [](zip_t* a, zip_uint64_t i) {
                                                                  zip_file_set_encryption(a, i, ZIP_EM_AES_256, "pw");
                                                                }}});
  EXPECT_EQ(aes, "Invalid template zip: Encryption method not supported");
  EXPECT_EQ(import("s.zip", {{".kestrane/", ""},
                             {"a.md", "stored",
                              [](zip_t* a, zip_uint64_t i) { zip_set_file_compression(a, i, ZIP_CM_STORE, 0); }}}),
            "(no error)");
  // The id s comes from the archive name s.zip.
  EXPECT_EQ(read_all(root / "s/a.md"), "stored");
}

TEST_F(TemplateZip, EntryCountLimit) {
  std::vector<Entry> entries = {{".kestrane/", ""}};
  // The folder plus f1..f2047 makes 2048 entries, which is accepted; one-more makes 2049, which is
  // refused.
  for (int i = 1; i < 2048; ++i) entries.push_back({"f" + std::to_string(i), ""});
  EXPECT_EQ(import("ok.zip", entries), "(no error)");
  entries.push_back({"one-more", ""});
  EXPECT_EQ(import("many.zip", entries), "Invalid input: Template zip has too many entries: 2049");
}

TEST_F(TemplateZip, DeclaredSizeLimitEvenWhenTheDataCompressesToNothing) {
  // max_total_bytes - 1 zeros plus "x" is exactly the limit; with "xy" it is one over, even though
  // zeros compress to almost nothing.
  const std::string zeros(template_zip::max_total_bytes - 1, '\0');
  EXPECT_EQ(import("big.zip", {{".kestrane/", ""}, {"a", zeros}, {"b", "x"}}), "(no error)");
  EXPECT_EQ(fs::file_size(root / "big/a") + fs::file_size(root / "big/b"), template_zip::max_total_bytes);
  EXPECT_EQ(import("bigger.zip", {{".kestrane/", ""}, {"a", zeros}, {"b", "xy"}}),
            "Invalid input: Template zip is too large after extraction");
  EXPECT_FALSE(fs::exists(root / "bigger"));
}

TEST_F(TemplateZip, AnEntryThatHoldsMoreThanItDeclaresStopsAtItsDeclaredSize) {
  const fs::path zip = temp.path() / "liar.zip";
  make_zip(zip, {{".kestrane/", ""}, {"a.md", std::string(100000, 'z')}});
  std::string bytes = read_all(zip);
  // Declare 10 bytes in the entry's local header and central directory record.
  std::size_t at = std::string::npos;
  // Scans every local header signature; a local header's name starts at offset 30, which picks out
  // a.md's header and not the folder's.
  for (std::size_t found = bytes.find("PK\x03\x04"); found != std::string::npos;
       found = bytes.find("PK\x03\x04", found + 1)) {
    if (bytes.compare(found + 30, 4, "a.md") == 0) at = found;
  }
  ASSERT_NE(at, std::string::npos);
  // Offset 22 of a local header is the uncompressed size.
  put32(bytes, at + 22, 10);
  for (std::size_t found = bytes.find("PK\x01\x02"); found != std::string::npos;
       found = bytes.find("PK\x01\x02", found + 1)) {
    // In a central directory record the name starts at 46 and the uncompressed size sits at 24.
    if (bytes.compare(found + 46, 4, "a.md") == 0) put32(bytes, found + 24, 10);
  }
  write_bytes(zip, bytes);
  const std::string error = error_of([&] { commands::import_template_zip_in(root, zip.string()); });
  // Extraction stops at the declared 10 bytes and fails rather than writing the remaining 99990.
  EXPECT_EQ(error, "IO error: entry larger than declared: a.md");
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(TemplateZip, BadArchives) {
  const fs::path missing = temp.path() / "missing.zip";
  EXPECT_EQ(error_of([&] { commands::import_template_zip_in(root, missing.string()); }),
            "File not found: " + missing.string());
  write_bytes(temp.path() / "text.zip", "not a zip at all");
  EXPECT_EQ(error_of([&] { commands::import_template_zip_in(root, (temp.path() / "text.zip").string()); }),
            "Invalid template zip: Not a zip archive");
  // An archive of no entries: the end-of-central-directory record alone.
  write_bytes(temp.path() / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(error_of([&] { commands::import_template_zip_in(root, (temp.path() / "empty.zip").string()); }),
            "Invalid input: Zip must contain a .kestrane directory or template.toml");
  // A folder with any other name does not make the archive a template.
  EXPECT_EQ(import("folder.zip", {{"folder/", ""}}),
            "Invalid input: Zip must contain a .kestrane directory or template.toml");
  // The name "!!!" leaves nothing for the id.
  EXPECT_EQ(import("!!!.zip", {{".kestrane/", ""}}), "Invalid input: Invalid template id: ");
  EXPECT_FALSE(fs::exists(root));
}

TEST(TemplateZipFolder, IsPrivateAndNeverReusesATakenName) {
  const template_zip::ExtractionFolder first;
  struct stat info {};
  // lstat, so a symlink in place of the folder would fail S_ISDIR.
  ASSERT_EQ(::lstat(first.path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Both folders exist at once, so the second must pick a new name.
  const template_zip::ExtractionFolder second;
  EXPECT_NE(first.path(), second.path());
}

}  // namespace
}  // namespace kestrane
