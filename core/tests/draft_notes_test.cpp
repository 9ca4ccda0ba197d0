// Draft notes: where a file's note lives (including recovery copies and files
// outside the project), and the four commands on a real project folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>
#include <string>

#include "commands/draft.hpp"
#include "services/files/draft_notes.hpp"
#include "services/files/project_files.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_all;

TEST(DraftNotePath, FollowsTheLocationRule) {
  struct Case {
    std::string project;
    std::string file;
    std::string note;
  };
  const Case cases[] = {
      {"/proj", "/proj/vol1/ch1.md", "/proj/.kestrane/drafts/vol1__ch1.md.draft.md"},
      {"/proj", "/proj/vol1/ch1.md.~recovery", "/proj/.kestrane/drafts/vol1__ch1.md.~recovery.draft.md"},
      {"/proj/", "/proj/vol1/ch1.md", "/proj/.kestrane/drafts/vol1__ch1.md.draft.md"},
      {"/proj", "/proj//vol1/./ch1.md/", "/proj/.kestrane/drafts/vol1__ch1.md.draft.md"},
      {"/proj", "/other/ch1.md", "/proj/.kestrane/drafts/ch1.md.draft.md"},
      {"/proj", "/else/ch1.md", "/proj/.kestrane/drafts/ch1.md.draft.md"},
      {"/proj", "/projects/ch1.md", "/proj/.kestrane/drafts/ch1.md.draft.md"},
      {"/proj", "/proj", "/proj/.kestrane/drafts/.draft.md"},
      {"/proj", "/", "/proj/.kestrane/drafts/unknown.draft.md"},
      {"/proj", "/x/..", "/proj/.kestrane/drafts/unknown.draft.md"},
      {"/proj", "proj/ch1.md", "/proj/.kestrane/drafts/ch1.md.draft.md"},
      {"proj", "proj/a/b.md", "proj/.kestrane/drafts/a__b.md.draft.md"},
      {"/proj", "/proj/a\xFF.md", "/proj/.kestrane/drafts/a\xEF\xBF\xBD.md.draft.md"},
      // Nothing in the file path leads out of the drafts folder.
      {"/proj", "/proj/../../etc/passwd", "/proj/.kestrane/drafts/..__..__etc__passwd.draft.md"},
      {"/proj", "/x/../../etc/cron.d/job", "/proj/.kestrane/drafts/job.draft.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project + " + " + c.file);
    EXPECT_EQ(draft_notes::note_path(c.project, c.file), c.note);
  }
}

// A recovery copy's name is one file's alone: the note's name where that
// reads back as the path (every copy named before stays findable), else the
// path escaped after "__%".
TEST(RecoveryCopyName, EachPathHasANameOfItsOwn) {
  struct Case {
    std::string file;
    std::string name;
  };
  const Case cases[] = {
      {"vol1/ch1.md", "vol1__ch1.md"},
      {"a/b.md", "a__b.md"},
      {"a__b.md", "__%a__b.md"},
      {"a_/b.md", "__%a_%2Fb.md"},
      {"a/_b.md", "a___b.md"},
      {"_notes.md", "_notes.md"},
      {"notes_.md", "notes_.md"},
      {"__init.md", "__%__init.md"},
      {"x__", "__%x__"},
      {"100%/a__b.md", "__%100%25%2Fa__b.md"},
      {"%2F.md", "%2F.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const std::string kind : {".~recovery", ".~recovery-2"}) {
      EXPECT_EQ(draft_notes::copy_file_name("/proj", "/proj/" + c.file + kind), c.name + kind + ".draft.md");
    }
  }
  // Every path of up to seven characters of "a", "_" and "/" has its own
  // name, and one that reads back from its note's name keeps that name.
  std::vector<std::string> paths{""};
  std::set<std::string> names;
  for (std::size_t first = 0, length = 1; length <= 7; ++length) {
    const std::size_t last = paths.size();
    for (std::size_t i = first; i < last; ++i) {
      for (const char c : {'a', '_', '/'}) paths.push_back(paths[i] + c);
    }
    first = last;
  }
  std::size_t valid = 0;
  for (const std::string& path : paths) {
    if (path.empty() || path.starts_with('/') || path.ends_with('/') || path.find("//") != std::string::npos) continue;
    ++valid;
    const std::string key = "/proj/" + path + ".~recovery";
    const std::string name = draft_notes::copy_file_name("/proj", key);
    EXPECT_TRUE(names.insert(name).second) << path << " shares " << name;
    const std::string note = draft_notes::note_file_name("/proj", key);
    std::string read_back = note.substr(0, note.size() - std::string(".~recovery.draft.md").size());
    for (std::size_t at = read_back.find("__"); at != std::string::npos; at = read_back.find("__", at + 1))
      read_back.replace(at, 2, "/");
    if (read_back == path) EXPECT_EQ(name, note) << path;
  }
  EXPECT_GT(valid, 1000U);
}

// The files a copy named before names were one file's may be: the one that
// keeps the name first, then every other reading of its "__" as folders.
TEST(RecoveryCopyName, EarlierNamesReadAsEveryFileTheyMayBe) {
  using Readings = std::vector<std::string>;
  EXPECT_EQ(draft_notes::earlier_readings("ch1.md"), Readings{"ch1.md"});
  EXPECT_EQ(draft_notes::earlier_readings("a__b.md"), (Readings{"a/b.md", "a__b.md"}));
  EXPECT_EQ(draft_notes::earlier_readings("a___b.md"), (Readings{"a/_b.md", "a_/b.md", "a___b.md"}));
  EXPECT_EQ(draft_notes::earlier_readings("__init.md"), Readings{"__init.md"});
  EXPECT_EQ(draft_notes::earlier_readings("..__x.md"), Readings{"..__x.md"});
  EXPECT_EQ(draft_notes::earlier_readings("__%a__b.md"), Readings{});
  EXPECT_EQ(draft_notes::earlier_readings(std::string(40, '_') + "x", 5).size(), 5U);
}

class DraftCommands : public ::testing::Test {
 protected:
  std::string project() const { return dir_.path().string(); }
  std::string chapter() const { return project() + "/vol1/ch1.md"; }
  fs::path drafts() const { return dir_.path() / ".kestrane" / "drafts"; }

  test::TempDir dir_;
};

TEST_F(DraftCommands, AbsentNotesReadAsNoneWithoutCreatingFolders) {
  EXPECT_EQ(read_draft_note(project(), chapter()), std::nullopt);
  EXPECT_FALSE(has_draft_note(project(), chapter()));
  delete_draft_note(project(), chapter());
  EXPECT_FALSE(fs::exists(dir_.path() / ".kestrane"));
  EXPECT_FALSE(has_draft_note(project(), std::string("/proj/a\0b", 9)));
}

TEST_F(DraftCommands, WriteReadDeleteRoundTrip) {
  write_draft_note(project(), chapter(), "idea: the ferry\n");
  EXPECT_EQ(read_all(drafts() / "vol1__ch1.md.draft.md"), "idea: the ferry\n");
  EXPECT_TRUE(has_draft_note(project(), chapter()));
  write_draft_note(project(), chapter(), "");
  EXPECT_EQ(read_draft_note(project(), chapter()), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(drafts() / "vol1__ch1.md.draft.md.kestrane-tmp"));

  write_draft_note(project(), chapter() + ".~recovery", "unsaved text");
  EXPECT_EQ(read_all(drafts() / "vol1__ch1.md.~recovery.draft.md"), "unsaved text");

  delete_draft_note(project(), chapter());
  EXPECT_FALSE(has_draft_note(project(), chapter()));
  EXPECT_TRUE(has_draft_note(project(), chapter() + ".~recovery"));
}

// A note (or a recovery copy) open in another window's tab is heard of there
// as of a change on disk; the window that wrote it is not told.
TEST_F(DraftCommands, TheOtherWindowsHearOfEachNoteWrittenOrDeleted) {
  test::RecordingApp app;
  app.labels = {"main", "kestrane-1", "kestrane-2"};
  const command::CallingWindow caller{"kestrane-1"};
  const std::string note = project() + "/.kestrane/drafts/vol1__ch1.md.draft.md";

  write_draft_note_for(caller, project(), chapter(), "idea: the ferry\n", app);
  const std::string version = project_files::version_of("idea: the ferry\n");
  EXPECT_EQ(app.sent, (std::vector{test::RecordingApp::file_changed("main", note, version),
                                   test::RecordingApp::file_changed("kestrane-2", note, version)}));

  app.sent.clear();
  delete_draft_note_for(caller, project(), chapter(), app);
  EXPECT_EQ(app.sent, (std::vector{test::RecordingApp::file_changed("main", note, std::nullopt),
                                   test::RecordingApp::file_changed("kestrane-2", note, std::nullopt)}));
  // No note, nothing deleted: nothing to tell.
  app.sent.clear();
  delete_draft_note_for(caller, project(), chapter(), app);
  EXPECT_TRUE(app.sent.empty());
}

// A chapter whose name (or path below the project) is near the system's
// 255-byte limit still has its note and both recovery copies: the note's name
// is shortened where the file's would not fit, keeping its last extension,
// and names that fit are as before.
TEST_F(DraftCommands, ChaptersWithLongNamesKeepTheirNotesAndRecoveryCopies) {
  std::string chinese;
  for (int i = 0; i < 80; ++i) chinese += "第";  // 240 bytes
  const std::string names[] = {
      chinese + ".md",                // 243 bytes
      std::string(232, 'a') + ".md",  // 235: the first copy fits, the second not
      "vol1/" + std::string(120, 'b') + "/" + std::string(120, 'c') + ".md",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string file = project() + "/" + name;
    const std::string keys[] = {file, file + ".~recovery", file + ".~recovery-2"};
    for (const std::string& key : keys) write_draft_note(project(), key, "text of " + key);
    for (const std::string& key : keys) EXPECT_EQ(read_draft_note(project(), key), "text of " + key);
    for (const std::string& key : keys) {
      const std::string note = fs::path(draft_notes::note_path(project(), key)).filename().string();
      EXPECT_LE(note.size(), 255U);
      EXPECT_TRUE(note.ends_with(key.substr(key.rfind('.')) + ".draft.md")) << note;
    }
    delete_draft_note(project(), keys[1]);
    EXPECT_FALSE(has_draft_note(project(), keys[1]));
    EXPECT_TRUE(has_draft_note(project(), keys[2]));
  }
}

TEST_F(DraftCommands, FailuresReportTheSystemText) {
  dir_.write_file(".kestrane/drafts/bad.md.draft.md", "\xFF\xFE");
  EXPECT_EQ(error_of([&] { read_draft_note(project(), project() + "/bad.md"); }),
            "IO error: stream did not contain valid UTF-8");

  fs::create_directories(drafts() / "folder.md.draft.md");
  EXPECT_EQ(error_of([&] { read_draft_note(project(), project() + "/folder.md"); }),
            "IO error: Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { delete_draft_note(project(), project() + "/folder.md"); }),
            "IO error: Is a directory (os error 21)");

  const std::string file_as_project = dir_.write_file("plain", "x").string();
  EXPECT_EQ(error_of([&] { write_draft_note(file_as_project, chapter(), "x"); }),
            "IO error: Not a directory (os error 20)");
}

TEST_F(DraftCommands, WritesStayInsideTheProjectsDraftsFolder) {
  write_draft_note(project(), project() + "/../../outside.md", "x");
  write_draft_note(project(), "/elsewhere/ch.md", "y");
  EXPECT_EQ(read_all(drafts() / "..__..__outside.md.draft.md"), "x");
  EXPECT_EQ(read_all(drafts() / "ch.md.draft.md"), "y");

  EXPECT_EQ(error_of([&] { write_draft_note("/etc", "/etc/hosts", "x"); }), "Path not allowed: /etc");
  EXPECT_EQ(error_of([&] { write_draft_note(project() + "/sub/..", chapter(), "x"); }),
            "Path not allowed: Path traversal not allowed: " + project() + "/sub/..");
  EXPECT_EQ(error_of([&] { write_draft_note(project(), std::string("/p/a\0b", 6), "x"); }),
            "IO error: file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists("/etc/.kestrane"));
}

// A note is read and written only inside the project: a drafts folder or a
// note that is a link out of it, or a pipe, is refused, and nothing outside is
// read, written or removed.
TEST_F(DraftCommands, LinksOutOfTheProjectAndPipesAreRefused) {
  const test::TempDir outside;
  outside.write_file("drafts/ch.md.draft.md", "outside note");
  outside.write_file("secret.md", "secret");
  const fs::path linked = dir_.path() / "linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(outside.path(), linked / ".kestrane");
  const std::string in_linked = (linked / "ch.md").string();
  fs::create_directories(drafts());
  fs::create_symlink(outside.path() / "secret.md", drafts() / "away.md.draft.md");
  ASSERT_EQ(::mkfifo((drafts() / "pipe.md.draft.md").c_str(), 0644), 0);

  struct Case {
    std::string what;
    std::function<void()> call;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"write through a linked folder", [&] { write_draft_note(linked.string(), in_linked, "x"); },
       "Path not allowed: "},
      {"read through a linked folder", [&] { read_draft_note(linked.string(), in_linked); }, "Path not allowed: "},
      {"delete through a linked folder", [&] { delete_draft_note(linked.string(), in_linked); }, "Path not allowed: "},
      {"write over a link out", [&] { write_draft_note(project(), project() + "/away.md", "x"); },
       "Path not allowed: "},
      {"read a link out", [&] { read_draft_note(project(), project() + "/away.md"); }, "Path not allowed: "},
      {"read a pipe", [&] { read_draft_note(project(), project() + "/pipe.md"); }, "IO error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = error_of(c.call);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
  EXPECT_FALSE(has_draft_note(linked.string(), in_linked));
  EXPECT_FALSE(has_draft_note(project(), project() + "/away.md"));
  EXPECT_EQ(read_all(outside.path() / "drafts/ch.md.draft.md"), "outside note");
  EXPECT_EQ(read_all(outside.path() / "secret.md"), "secret");
  EXPECT_TRUE(fs::is_symlink(drafts() / "away.md.draft.md"));
}

}  // namespace
}  // namespace kestrane::commands
