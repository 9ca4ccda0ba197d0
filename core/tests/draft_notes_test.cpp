// Draft notes: where a file's note lives (including recovery copies and files
// outside the project), and the four commands on a real project folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

#include "commands/draft.hpp"
#include "commands/file_ops.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/files/read_scope.hpp"
#include "services/files/draft_notes.hpp"
#include "services/files/project_files.hpp"
#include "support/child_process.hpp"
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

// A note's (and a recovery copy's) name is one file's alone: the name notes
// had where that reads back as the path (every note named before stays
// found), else the path escaped after "__%".
TEST(DraftNoteName, EachPathHasANameOfItsOwn) {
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
    for (const std::string kind : {"", ".~recovery", ".~recovery-2"}) {
      EXPECT_EQ(draft_notes::note_file_name("/proj", "/proj/" + c.file + kind), c.name + kind + ".draft.md");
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
    const std::string name = draft_notes::note_file_name("/proj", "/proj/" + path);
    EXPECT_TRUE(names.insert(name).second) << path << " shares " << name;
    std::string joined = path;
    for (std::size_t at = joined.find('/'); at != std::string::npos; at = joined.find('/', at))
      joined.replace(at, 1, "__");
    std::string read_back = joined;
    for (std::size_t at = read_back.find("__"); at != std::string::npos; at = read_back.find("__", at + 1))
      read_back.replace(at, 2, "/");
    if (read_back == path) {
      EXPECT_EQ(name, joined + ".draft.md") << path;
    }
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

  write_draft_note_for(caller, project(), chapter(), "idea: the ferry\n", std::nullopt, app);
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

// A note written from the text the writer's panel showed replaces only that
// text: a note another window or program wrote meanwhile is answered, not
// replaced, and a note is never written for a chapter no longer under its
// name (renamed by another program, which this one does not hear of).
TEST_F(DraftCommands, ANoteWrittenFromTheTextShownNeverReplacesAnotherWindowsOrNamesAChapterGone) {
  test::RecordingApp app;
  app.labels = {"main", "kestrane-1"};
  const command::CallingWindow first{"main"};
  const command::CallingWindow second{"kestrane-1"};
  const std::string note = (drafts() / "vol1__ch1.md.draft.md").string();
  const auto written = [] { return std::optional<DraftNoteWrite>(); };
  const auto changed = [](std::string text) { return std::optional(DraftNoteWrite{std::move(text), false}); };
  dir_.write_file("vol1/ch1.md", "Chapter one.");

  // Both windows showed no note; the first types, then the second.
  EXPECT_EQ(write_draft_note_for(first, project(), chapter(), "first idea", "", app), written());
  EXPECT_EQ(write_draft_note_for(second, project(), chapter(), "second idea", "", app), changed("first idea"));
  EXPECT_EQ(read_all(note), "first idea");
  EXPECT_EQ(app.sent.size(), 1U) << "only what was written is told of";
  // Its text joined to what it was told of, over that text.
  EXPECT_EQ(write_draft_note_for(second, project(), chapter(), "first idea\n\nsecond idea", "first idea", app),
            written());
  EXPECT_EQ(write_draft_note_for(first, project(), chapter(), "first idea, more", "first idea", app),
            changed("first idea\n\nsecond idea"));
  // An empty note is the "" of no note; without a text named, the last write wins as before (recovery copies).
  write_draft_note(project(), chapter(), "");
  EXPECT_EQ(write_draft_note(project(), chapter(), "again", std::string()), written());
  EXPECT_EQ(write_draft_note(project(), chapter(), "last", std::nullopt), written());
  EXPECT_EQ(read_all(note), "last");

  // Another program renames the chapter (its note follows there): a panel of this one still showing it under the
  // old name, with or without a note, writes nothing there.
  read_scope::ReadScope scope;
  scope.open_project("other", project());
  encoding::EncodingState encodings;
  test::RecordingApp other;
  other.labels = {"other"};
  ASSERT_EQ(rename_item_for(command::CallingWindow{"other"}, chapter(), "ch2.md", false, encodings, scope, other),
            project() + "/vol1/ch2.md");
  const std::optional gone{DraftNoteWrite{std::nullopt, true}};
  EXPECT_EQ(write_draft_note(project(), chapter(), "typed late", "last"), gone);
  EXPECT_EQ(write_draft_note(project(), chapter(), "typed late", ""), gone);
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(read_draft_note(project(), project() + "/vol1/ch2.md"), "last");
  // Under the new name it is written; a file outside the project is not looked for.
  EXPECT_EQ(write_draft_note(project(), project() + "/vol1/ch2.md", "followed", "last"), written());
  EXPECT_EQ(write_draft_note(project(), "/elsewhere/loose.md", "outside", ""), written());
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

// The writer removed the project folder, or moved it away: a note written
// then (the panel's save, or the close's) is refused with the reason, and the
// folder is not made again where it was removed.
TEST_F(DraftCommands, ANoteOfAProjectFolderGoneDoesNotMakeTheFolderAgain) {
  const fs::path gone = dir_.path() / "novel";
  dir_.write_file("novel/ch.md", "saved");
  write_draft_note(gone.string(), (gone / "ch.md").string(), "idea");
  fs::remove_all(gone);
  for (const std::optional<std::string>& based_on :
       {std::optional<std::string>(), std::optional<std::string>("idea")}) {
    EXPECT_EQ(error_of([&] { write_draft_note(gone.string(), (gone / "ch.md").string(), "idea, more", based_on); }),
              "IO error: No such file or directory (os error 2)");
  }
  EXPECT_FALSE(fs::exists(gone));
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

// Chapters whose paths joined by "__" are one name each keep a note of their
// own: writing one never changes what another shows.
TEST_F(DraftCommands, ChaptersOfOneJoinedNameKeepNotesOfTheirOwn) {
  const std::vector<std::string> chapters = {"a/b.md",  "a__b.md",          "a_/b.md",
                                             "a/_b.md", "第一卷/第一章.md", "第一卷__第一章.md"};
  for (const std::string& chapter : chapters) dir_.write_file(chapter, "text");
  write_draft_note(project(), project() + "/a/b.md", "note of a/b.md");
  EXPECT_EQ(read_draft_note(project(), project() + "/a__b.md"), std::nullopt);
  EXPECT_FALSE(has_draft_note(project(), project() + "/a__b.md"));
  for (const std::string& chapter : chapters)
    write_draft_note(project(), project() + "/" + chapter, "note of " + chapter);
  for (const std::string& chapter : chapters)
    EXPECT_EQ(read_draft_note(project(), project() + "/" + chapter), "note of " + chapter) << chapter;
  // The chapters that read back from the name keep it.
  EXPECT_EQ(read_all(drafts() / "a__b.md.draft.md"), "note of a/b.md");
  EXPECT_EQ(read_all(drafts() / "a___b.md.draft.md"), "note of a/_b.md");
  EXPECT_EQ(read_all(drafts() / "第一卷__第一章.md.draft.md"), "note of 第一卷/第一章.md");
}

// A note written before each chapter had its own, under the name the
// chapters of one joined name shared, stays what each of them shows, and
// from then on each writes its own. The chapter that keeps the name keeps
// the note; the others each take a copy (the last the note itself when the
// one keeping the name is not there); a note of no chapter stays as it is.
TEST_F(DraftCommands, ANoteSharedBeforeStaysWithEveryChapterThatShowedIt) {
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "第";
  struct Case {
    std::string what;
    std::vector<std::string> chapters;
    std::string keeper;  // the path that keeps the name the note was written under
    std::string other;   // a path of that name the test asks for first
    bool stays;          // the note is still under that name afterwards
  };
  const std::vector<Case> cases = {
      {"both there, the other asked first", {"a/b.md", "a__b.md"}, "a/b.md", "a__b.md", true},
      {"the one keeping the name alone", {"a/b.md"}, "a/b.md", "a__b.md", true},
      {"the other alone", {"a__b.md"}, "a/b.md", "a__b.md", false},
      {"two others", {"a__b/c.md", "a/b__c.md"}, "a/b/c.md", "a/b__c.md", false},
      {"a name joined with underscores", {"a_/b.md"}, "a/_b.md", "a_/b.md", false},
      {"Chinese", {"卷__章.md"}, "卷/章.md", "卷__章.md", false},
      {"a name shortened",
       {chinese + "__" + std::string(125, 'x') + ".md"},
       chinese + "/" + std::string(125, 'x') + ".md",
       chinese + "__" + std::string(125, 'x') + ".md",
       false},
      {"no chapter", {}, "a/b.md", "a__b.md", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    const std::string root = dir.path().string();
    const auto at = [&](const std::string& relative) { return root + "/" + relative; };
    for (const std::string& chapter : c.chapters) dir.write_file(chapter, "text");
    const std::string shared = draft_notes::note_file_name(root, at(c.keeper));
    ASSERT_NE(shared, draft_notes::note_file_name(root, at(c.other)));
    const fs::path shared_note = dir.path() / ".kestrane" / "drafts" / shared;
    dir.write_file(".kestrane/drafts/" + shared, "the note written then");

    EXPECT_EQ(read_draft_note(root, at(c.other)), std::ranges::count(c.chapters, c.other)
                                                      ? std::optional<std::string>("the note written then")
                                                      : std::nullopt);
    for (const std::string& chapter : c.chapters) {
      EXPECT_EQ(read_draft_note(root, at(chapter)), "the note written then") << chapter;
      EXPECT_TRUE(has_draft_note(root, at(chapter))) << chapter;
    }
    EXPECT_EQ(fs::exists(shared_note), c.stays);
    // Each writes its own from now on.
    for (const std::string& chapter : c.chapters) write_draft_note(root, at(chapter), "now of " + chapter);
    for (const std::string& chapter : c.chapters) EXPECT_EQ(read_draft_note(root, at(chapter)), "now of " + chapter);
    // One made later under a name the note left has none.
    if (!c.stays && std::ranges::count(c.chapters, c.keeper) == 0) {
      dir.write_file(c.keeper, "text");
      EXPECT_EQ(read_draft_note(root, at(c.keeper)), std::nullopt);
    }
  }
}

// A shared note that is a pipe is no note to take: the chapter that would
// take it shows none, and nothing hangs. One that is a link inside the
// project moves as a link, as it was read and written through before.
TEST_F(DraftCommands, ASharedNoteThatIsAPipeOrALinkIsNotCopiedAsItIs) {
  dir_.write_file("a__b.md", "text");
  dir_.write_file("c__d.md", "text");
  fs::create_directories(drafts());
  ASSERT_EQ(::mkfifo((drafts() / "a__b.md.draft.md").c_str(), 0644), 0);
  dir_.write_file("kept.md", "the text linked");
  fs::create_symlink("../../kept.md", drafts() / "c__d.md.draft.md");

  EXPECT_EQ(read_draft_note(project(), project() + "/a__b.md"), std::nullopt);
  EXPECT_FALSE(has_draft_note(project(), project() + "/a__b.md"));
  EXPECT_TRUE(fs::is_fifo(drafts() / "a__b.md.draft.md"));
  EXPECT_EQ(read_draft_note(project(), project() + "/c__d.md"), "the text linked");
  EXPECT_TRUE(fs::is_symlink(drafts() / "__%c__d.md.draft.md"));
}

// A shared note that cannot be copied for one of its chapters (the disk
// takes no file that large, as when it is nearly full) is not taken for
// settled: the chapter shows it, and gets its copy once the disk takes it.
TEST_F(DraftCommands, ASharedNoteNotCopiedForEachChapterIsSettledAgain) {
  const std::vector<std::string> chapters = {"a__b/c.md", "a/b__c.md"};
  for (const std::string& chapter : chapters) dir_.write_file(chapter, "text");
  const std::string note(256 * 1024, 'n');
  dir_.write_file(".kestrane/drafts/a__b__c.md.draft.md", note);
  // In a child, so that its file-size limit stays there.
  EXPECT_EQ(test::in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{64 * 1024, 64 * 1024};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              for (const std::string& chapter : chapters) {
                try {
                  read_draft_note(project(), project() + "/" + chapter);
                } catch (const AppError&) {
                }
              }
              return true;
            }),
            0);
  for (const std::string& chapter : chapters)
    EXPECT_TRUE(read_draft_note(project(), project() + "/" + chapter) == note) << chapter << " lost its note";
  EXPECT_TRUE(fs::exists(drafts() / draft_notes::kOwnNamesMark));
}

// A shared note too large to copy for each chapter that showed it (made so
// on purpose, it would fill the disk once for each) is copied for none: it
// stays whole with the chapter that keeps its name, and the others start
// without a note.
TEST_F(DraftCommands, ASharedNoteTooLargeToCopyForEachChapterStaysWhereItIs) {
  const std::vector<std::string> chapters = {"a/b/c.md", "a__b/c.md", "a/b__c.md", "a__b__c.md"};
  for (const std::string& chapter : chapters) dir_.write_file(chapter, "text");
  const fs::path shared = drafts() / "a__b__c.md.draft.md";
  dir_.write_file(".kestrane/drafts/a__b__c.md.draft.md", "the note");
  fs::resize_file(shared, std::uint64_t{24} << 20);

  EXPECT_EQ(read_draft_note(project(), project() + "/a__b/c.md"), std::nullopt);
  for (const std::string chapter : {"a__b/c.md", "a/b__c.md", "a__b__c.md"})
    EXPECT_FALSE(has_draft_note(project(), project() + "/" + chapter)) << chapter;
  EXPECT_EQ(fs::file_size(shared), std::uint64_t{24} << 20);
  const std::optional<std::string> kept = read_draft_note(project(), project() + "/a/b/c.md");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->starts_with("the note"));
  EXPECT_TRUE(fs::exists(drafts() / draft_notes::kOwnNamesMark));
  // A note of a chapter written from now on is its own.
  write_draft_note(project(), project() + "/a__b/c.md", "new");
  EXPECT_EQ(fs::file_size(shared), std::uint64_t{24} << 20);
}

// A note follows its chapter through a rename or a move of the chapter or
// of a folder above it, and back again; a note left under the new name (of
// no chapter there) takes the old name in its place, so a move back puts it
// where it was. A note the moved chapter shared with another stays that one's.
TEST_F(DraftCommands, NotesFollowTheirChaptersThroughRenamesAndMoves) {
  for (const char* name : {"vol1/ch1.md", "vol1/sub/第二章.md", "vol2/keep.md", "a/b.md", "a__b.md"})
    dir_.write_file(name, "text");
  read_scope::ReadScope scope;
  scope.open_project("main", project());
  encoding::EncodingState encodings;
  test::RecordingApp app;
  app.labels = {"main"};
  const command::CallingWindow window{"main"};
  const auto at = [&](const std::string& relative) { return project() + "/" + relative; };
  const auto note = [&](const std::string& relative) { return read_draft_note(project(), at(relative)); };
  // Left from before: a note of a chapter gone, one shared by two chapters.
  dir_.write_file(".kestrane/drafts/Vol1__ch1.md.draft.md", "of a chapter gone");
  dir_.write_file(".kestrane/drafts/a__b.md.draft.md", "shared");
  write_draft_note(project(), at("vol1/ch1.md"), "one");
  write_draft_note(project(), at("vol1/sub/第二章.md"), "two");

  EXPECT_EQ(rename_item_for(window, at("vol1"), "Vol1", false, encodings, scope, app), at("Vol1"));
  EXPECT_EQ(note("Vol1/ch1.md"), "one");
  EXPECT_EQ(note("Vol1/sub/第二章.md"), "two");
  EXPECT_EQ(note("vol1/ch1.md"), "of a chapter gone");
  EXPECT_EQ(note("vol1/sub/第二章.md"), std::nullopt);

  EXPECT_EQ(move_item_for(window, at("Vol1/sub/第二章.md"), at("vol2"), encodings, scope, app), at("vol2/第二章.md"));
  EXPECT_EQ(note("vol2/第二章.md"), "two");
  // Moved back (an undo), every note is where it was.
  EXPECT_EQ(move_item_for(window, at("vol2/第二章.md"), at("Vol1/sub"), encodings, scope, app),
            at("Vol1/sub/第二章.md"));
  EXPECT_EQ(rename_item_for(window, at("Vol1"), "vol1", false, encodings, scope, app), at("vol1"));
  EXPECT_EQ(note("vol1/ch1.md"), "one");
  EXPECT_EQ(note("vol1/sub/第二章.md"), "two");
  EXPECT_EQ(read_all(drafts() / "Vol1__ch1.md.draft.md"), "of a chapter gone");

  EXPECT_EQ(move_item_for(window, at("a/b.md"), at("vol2"), encodings, scope, app), at("vol2/b.md"));
  EXPECT_EQ(note("vol2/b.md"), "shared");
  EXPECT_EQ(note("a__b.md"), "shared");
  EXPECT_EQ(note("a/b.md"), std::nullopt);
  EXPECT_EQ(note("vol2/keep.md"), std::nullopt);

  // A note that is a pipe moves as it is, never opened.
  ASSERT_EQ(::mkfifo((drafts() / "vol2__keep.md.draft.md").c_str(), 0644), 0);
  EXPECT_EQ(rename_item_for(window, at("vol2/keep.md"), "kept.md", false, encodings, scope, app), at("vol2/kept.md"));
  EXPECT_TRUE(fs::is_fifo(drafts() / "vol2__kept.md.draft.md"));
}

// The record of a rename's notes is read and written only inside the
// project: one in a folder that leads out is never looked at, and the notes
// follow without it. A record of a chapter that did not move changes no note.
TEST_F(DraftCommands, NotesFollowWithoutTouchingARecordOutsideTheProject) {
  const test::TempDir elsewhere;
  const std::string record = std::string("kestrane note moves 1") + '\0' + "a.md" + '\0' + "b.md" + '\0' +
                             "a.md.draft.md" + '\0' + "b.md.draft.md" + '\0' + "o" + '\0' + '\0';
  elsewhere.write_file("moving/r", record);
  elsewhere.write_file("a.md.draft.md", "outside");
  for (const char* name : {"a.md", "ch.md"}) dir_.write_file(name, "text");
  write_draft_note(project(), project() + "/a.md", "of a");
  write_draft_note(project(), project() + "/ch.md", "of ch");
  fs::create_directory_symlink(elsewhere.path() / "moving", drafts() / draft_notes::kMovingFolder);
  read_scope::ReadScope scope;
  scope.open_project("main", project());
  encoding::EncodingState encodings;
  test::RecordingApp app;
  app.labels = {"main"};
  EXPECT_EQ(
      rename_item_for(command::CallingWindow{"main"}, project() + "/ch.md", "ch2.md", false, encodings, scope, app),
      project() + "/ch2.md");
  EXPECT_EQ(read_draft_note(project(), project() + "/ch2.md"), "of ch");
  EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
  std::set<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere.path()))
    outside.insert(fs::relative(entry.path(), elsewhere.path()).string());
  EXPECT_EQ(outside, (std::set<std::string>{"a.md.draft.md", "moving", "moving/r"}));
  EXPECT_EQ(read_all(elsewhere.path() / "moving/r"), record);

  // The same record inside the project, of a chapter still where it was.
  fs::remove(drafts() / draft_notes::kMovingFolder);
  dir_.write_file(".kestrane/drafts/moving/r", record);
  EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
  EXPECT_EQ(read_draft_note(project(), project() + "/b.md"), std::nullopt);
  EXPECT_FALSE(fs::exists(drafts() / "moving/r"));
}

// A record of moves that is no record of the program's, however large, is
// dropped at the next look without being read whole: one far larger than any
// rename writes (here one that holds nothing, a hole of 600 MB) was read at
// every look, and one of zeros after its first line took memory by the
// gigabyte to be told apart.
TEST_F(DraftCommands, ARecordTooLargeToBeOneIsDroppedUnread) {
  dir_.write_file("a.md", "text");
  write_draft_note(project(), project() + "/a.md", "of a");
  const fs::path record = dir_.write_file(".kestrane/drafts/moving/r",
                                          std::string("kestrane note moves 1") + '\0' + "a.md" + '\0' + "b.md" + '\0');
  fs::resize_file(record, std::uint64_t{600} << 20);
  EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(drafts() / "moving/r.lock"));
}

// A record whose chapter was at a path that can no longer be one (a file now
// where its folder was, a name longer than the system takes) is taken as
// that chapter gone: finished and dropped at the next look, not kept and
// read again at every look after.
TEST_F(DraftCommands, ARecordOfAPathThatCanBeNoFileIsFinishedAndDropped) {
  dir_.write_file("a.md", "text");
  dir_.write_file("part", "a file where the folder was");
  write_draft_note(project(), project() + "/a.md", "of a");
  for (const std::string& from : {std::string("part/a.md"), std::string(300, 'x') + ".md"}) {
    SCOPED_TRACE(from.substr(0, 12));
    const fs::path record = dir_.write_file(".kestrane/drafts/moving/r",
                                            std::string("kestrane note moves 1") + '\0' + from + '\0' + "a.md" + '\0');
    EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(drafts() / "moving/r.lock"));
  }
}

// The peak of this process's resident memory, in KiB, since the last reset_peak().
long peak_kib() {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  char line[256];
  long peak = -1;
  while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::string_view(line).starts_with("VmHWM:")) peak = std::atol(line + 6);
  }
  if (file != nullptr) std::fclose(file);
  return peak;
}

void reset_peak() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("5", file);
  std::fclose(file);
}

// A record of the notes' moves is small. A file far larger among them (a
// project copied from elsewhere holds what it may) is never taken in: the
// notes read as ever, and memory stays near what it was.
TEST_F(DraftCommands, AHugeFileAmongTheRecordsOfMovesIsNotTakenIn) {
  write_draft_note(project(), project() + "/a.md", "of a");
  dir_.write_file(".kestrane/drafts/moving/r",
                  std::string("kestrane note moves 1") + std::string(std::size_t{8} << 20, '\0'));
  reset_peak();
  const long before = peak_kib();
  EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
  EXPECT_LT(peak_kib() - before, 64 * 1024) << "KiB more at the peak";
}

// A rename under way in one window holds its record: another window looking
// at the notes meanwhile, before the chapter has moved, leaves it, so a stop
// once the chapter has moved still finds it.
TEST_F(DraftCommands, ARenameUnderWayKeepsItsRecordWhileAnotherWindowLooks) {
  dir_.write_file("a.md", "text");
  write_draft_note(project(), project() + "/a.md", "of a");
  const project_files::ProjectFiles files(project());
  const auto records = [&] {
    return std::distance(fs::directory_iterator(drafts() / draft_notes::kMovingFolder), fs::directory_iterator());
  };
  {
    draft_notes::NotesFollowing following(files, project(), project() + "/a.md", project() + "/b.md",
                                          {{project() + "/a.md", project() + "/b.md"}});
    EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), "of a");
    fs::rename(dir_.path() / "a.md", dir_.path() / "b.md");
    EXPECT_EQ(records(), 2);  // the record and its lock
    following.follow();
  }
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(read_draft_note(project(), project() + "/b.md"), "of a");
  EXPECT_EQ(read_draft_note(project(), project() + "/a.md"), std::nullopt);
}

// A folder of hundreds of chapters renamed, the program killed (SIGKILL)
// once the folder has its new name and before all the notes have followed:
// at the next look each chapter shows its own note under its new path, and
// a note that lay under a new name (of no chapter there) is found under the
// old one, as when nothing stops the rename; nothing stays set aside.
TEST(DraftNotesKilled, AFolderRenamedHalfWayLosesNoNote) {
  bool caught_half_way = false;
  for (int attempt = 0; attempt < 8 && !caught_half_way; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const test::TempDir dir;
    const std::string root = dir.path().string();
    const int count = 300 << std::min(attempt, 3);
    const auto chapter = [](const char* folder, int i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s/ch%04d.md", folder, i);
      return std::string(name);
    };
    for (int i = 0; i < count; ++i) dir.write_file(chapter("book", i), "text");
    write_draft_note(root, root + "/" + chapter("book", 0), "note 0");
    for (int i = 1; i < count; ++i)
      dir.write_file(".kestrane/drafts/" + draft_notes::note_file_name(root, root + "/" + chapter("book", i)),
                     "note " + std::to_string(i));
    // Notes of chapters gone, under names the chapters take.
    for (int i = 0; i < count; i += 7)
      dir.write_file(".kestrane/drafts/" + draft_notes::note_file_name(root, root + "/" + chapter("Book", i)),
                     "stray " + std::to_string(i));

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      try {
        read_scope::ReadScope scope;
        scope.open_project("main", root);
        encoding::EncodingState encodings;
        test::RecordingApp app;
        app.labels = {"main"};
        rename_item_for(command::CallingWindow{"main"}, root + "/book", "Book", false, encodings, scope, app);
      } catch (...) {
      }
      ::_exit(0);
    }
    // Killed as soon as the folder has its new name.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat info {};
    while (::lstat((dir.path() / "Book").c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(fs::is_directory(dir.path() / "Book"));
    // Caught half-way only when some note had not followed yet.
    int left = 0;
    for (int i = 0; i < count; ++i)
      left += fs::exists(dir.path() / ".kestrane/drafts" /
                         draft_notes::note_file_name(root, root + "/" + chapter("book", i))) &&
              i % 7 != 0;
    if (ended || !WIFSIGNALED(status) || left == 0) continue;
    caught_half_way = true;

    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(read_draft_note(root, root + "/" + chapter("Book", i)), "note " + std::to_string(i)) << i;
      if (i % 7 == 0) {
        EXPECT_EQ(read_draft_note(root, root + "/" + chapter("book", i)), "stray " + std::to_string(i));
      }
    }
    for (const auto& entry : fs::directory_iterator(dir.path() / ".kestrane/drafts"))
      EXPECT_EQ(entry.path().filename().string().find(".moving-"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(caught_half_way) << "the rename was never caught before its notes had all followed";
}

}  // namespace
}  // namespace kestrane::commands
