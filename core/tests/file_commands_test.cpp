// The file tree's commands on real folders: collision names, renames, moves,
// deletes, copies, binary writes, scratch files, listings and reveal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/project_files.hpp"
#include "support/file_helpers.hpp"
#include "support/pipe_guard.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_all;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileCommands : public ::testing::Test {
 protected:
  fs::path at(const std::string& relative) const { return dir_.path() / relative; }
  std::string p(const std::string& relative) const { return at(relative).string(); }
  fs::path write(const std::string& relative, const std::string& content = "") const {
    return dir_.write_file(relative, content);
  }

  // The listing the main window's tree asks for.
  std::vector<models::FileEntry> list(const std::string& path, std::optional<bool> hidden) {
    return list_directory({"main"}, path, hidden, true, scope_, listed_, app_);
  }

  test::TempDir dir_;
  encoding::EncodingState encodings_;
  read_scope::ReadScope scope_;
  test::RecordingApp app_;
  file_watcher::ListedFolders listed_{{.timed = false}};
};

TEST_F(FileCommands, CreateTakesTheNextFreeCollisionName) {
  write("ch.md", "one");
  write("ch 2.md", "two");
  write("notes");
  write(".env");
  fs::create_directory(at("a.d"));
  EXPECT_EQ(create_file(dir_.path().string(), "ch.md", scope_), p("ch 3.md"));
  EXPECT_EQ(create_file(dir_.path().string(), "notes", scope_), p("notes 2"));
  EXPECT_EQ(create_file(dir_.path().string(), ".env", scope_), p(".env 2"));
  EXPECT_EQ(create_directory(dir_.path().string(), "a.d", scope_), p("a.d 2"));
  EXPECT_TRUE(fs::is_directory(at("a.d 2")));
  EXPECT_EQ(read_all(at("ch.md")), "one");
  EXPECT_EQ(read_all(at("ch 2.md")), "two");
  EXPECT_EQ(fs::file_size(at("ch 3.md")), 0u);
}

TEST_F(FileCommands, CreateNeverEmptiesAFileBehindADanglingLink) {
  // A dangling link counts as free when names are chosen, but the exclusive
  // create refuses it and the next name is taken instead.
  fs::create_symlink(at("elsewhere.md"), at("ch.md"));
  EXPECT_EQ(create_file(dir_.path().string(), "ch.md", scope_), p("ch 2.md"));
  EXPECT_FALSE(fs::exists(at("elsewhere.md")));
  EXPECT_EQ(error_of([&] { create_file(p("missing"), "x.md", scope_); }),
            "IO error: No such file or directory (os error 2)");
}

TEST_F(FileCommands, RefusedCallsChangeNothing) {
  write("keep.md", "keep");
  fs::create_directory(at("sub"));
  const std::string before_traversal = p("sub") + "/../";
  EXPECT_EQ(error_of([&] { create_file(before_traversal, "x.md", scope_); }),
            "Path not allowed: Path traversal not allowed: " + before_traversal);
  EXPECT_EQ(error_of([&] { create_file(dir_.path().string(), "", scope_); }),
            "Invalid input: Filename cannot be empty");
  EXPECT_EQ(error_of([&] { create_directory(dir_.path().string(), "a/b", scope_); }),
            "Invalid input: Invalid filename: a/b");
  EXPECT_EQ(error_of([&] { delete_item(p("sub") + "/../keep.md", encodings_, scope_); }),
            "Path not allowed: Path traversal not allowed: " + p("sub") + "/../keep.md");
  EXPECT_EQ(error_of([&] { rename_item(p("keep.md"), "..", std::nullopt, encodings_, scope_); }),
            "Invalid input: Invalid filename: ..");
  EXPECT_EQ(error_of([&] { rename_item(p("keep.md"), "keep.kestrane-tmp", std::nullopt, encodings_, scope_); }),
            "Invalid input: Names ending in .kestrane-tmp are kept for the program's temporary files: "
            "keep.kestrane-tmp");
  EXPECT_EQ(error_of([&] { create_directory(dir_.path().string(), "notes.kestrane-tmp", scope_); }),
            "Invalid input: Names ending in .kestrane-tmp are kept for the program's temporary files: "
            "notes.kestrane-tmp");
  EXPECT_EQ(
      error_of([&] { write_binary_file(p("img.png"), "QQ", scope_); }).rfind("Invalid input: Invalid base64: ", 0), 0u);
  EXPECT_EQ(error_of([&] { write_binary_file(p("nope/img.png"), "QQ==", scope_); }),
            "File not found: Parent directory does not exist: " + p("nope"));
  EXPECT_EQ(error_of([&] { move_item(p("keep.md"), "/usr/x", encodings_, scope_); }), "Path not allowed: /usr/x");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"keep.md", "sub"}));
  EXPECT_EQ(read_all(at("keep.md")), "keep");
}

TEST_F(FileCommands, RenameRefusesATakenNameUnlessBumped) {
  write("a.md", "a");
  write("b.md", "b");
  EXPECT_EQ(error_of([&] { rename_item(p("a.md"), "b.md", false, encodings_, scope_); }),
            "Already exists: " + p("b.md"));
  EXPECT_EQ(read_all(at("b.md")), "b");
  EXPECT_EQ(rename_item(p("a.md"), "b.md", true, encodings_, scope_), p("b 2.md"));
  EXPECT_EQ(read_all(at("b 2.md")), "a");
  // Its own name is free; the comparison is byte for byte.
  EXPECT_EQ(rename_item(p("b.md"), "b.md", std::nullopt, encodings_, scope_), p("b.md"));
  EXPECT_EQ(read_all(at("b.md")), "b");
  EXPECT_EQ(error_of([&] { rename_item(p("gone.md"), "x.md", std::nullopt, encodings_, scope_); }),
            "File not found: " + p("gone.md"));
  EXPECT_EQ(error_of([&] { rename_item("/", "x", std::nullopt, encodings_, scope_); }),
            "Cannot determine parent directory");
}

TEST_F(FileCommands, MoveBumpsCollisionsAndRefusesItsOwnPlaces) {
  write("p/a.md", "moved");
  write("q/a.md", "stays");
  // A move stays inside one project: a file outside any has its own folder as its root.
  EXPECT_TRUE(error_of([&] { move_item(p("p/a.md"), p("q"), encodings_, scope_); }).starts_with("Path not allowed: "));
  EXPECT_EQ(read_all(at("p/a.md")), "moved");
  scope_.open_project("main", dir_.path().string());
  fs::create_directories(at("p/d/sub"));
  EXPECT_EQ(move_item(p("p/a.md"), p("q"), encodings_, scope_), p("q/a 2.md"));
  EXPECT_EQ(read_all(at("q/a 2.md")), "moved");
  EXPECT_EQ(read_all(at("q/a.md")), "stays");
  EXPECT_EQ(error_of([&] { move_item(p("p/d"), p("p/d/sub"), encodings_, scope_); }),
            "Invalid input: Cannot move a folder into its own descendant");
  EXPECT_EQ(error_of([&] { move_item(p("p/d"), p("p/d"), encodings_, scope_); }),
            "Invalid input: Cannot move a folder into its own descendant");
  EXPECT_EQ(error_of([&] { move_item(p("q/a.md"), p("q"), encodings_, scope_); }),
            "Invalid input: Source is already in the target directory");
  EXPECT_EQ(error_of([&] { move_item(p("q/a.md"), p("q/a 2.md"), encodings_, scope_); }),
            "Not a directory: " + p("q/a 2.md"));
  EXPECT_EQ(error_of([&] { move_item(p("p/none"), p("q"), encodings_, scope_); }), "File not found: " + p("p/none"));
}

// A move to another file system fails with the system's cross-device error;
// there is no copy fallback, so the source stays where it was.
TEST_F(FileCommands, MoveAcrossFileSystemsFailsAndKeepsTheSource) {
  struct stat disk {
  }, shm{};
  if (::stat(dir_.path().c_str(), &disk) != 0 || ::stat("/dev/shm", &shm) != 0 || disk.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move to";
  }
  const fs::path target = fs::path("/dev/shm") / ("kestrane-move-" + std::to_string(::getpid()));
  fs::create_directory(target);
  write("a.md", "text");
  scope_.open_project("main", "/");  // a project that holds both
  const std::string error = error_of([&] { move_item(p("a.md"), target.string(), encodings_, scope_); });
  std::error_code ignored;
  fs::remove_all(target, ignored);
  EXPECT_EQ(error, "IO error: Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_all(at("a.md")), "text");
}

// Inside a project, a folder or file that is a link out of it is never
// created in, renamed, moved, removed, listed, read or written through; links
// that stay inside work as any folder or file.
TEST_F(FileCommands, NothingIsDoneThroughALinkOutOfTheProject) {
  const test::TempDir outside;
  outside.write_file("ch1.md", "outside");
  write("a.md", "a");
  write("shared/common.md", "common");
  fs::create_directory_symlink(outside.path(), at("book"));     // a folder that became a link out
  fs::create_symlink(outside.path() / "ch1.md", at("out.md"));  // a chapter linked to a file outside
  fs::create_directory_symlink(at("shared"), at("in"));         // a folder linked inside
  fs::create_symlink("shared/common.md", at("linked.md"));      // a chapter linked inside
  scope_.open_project("main", dir_.path().string());
  const auto refused = [](const std::string& error) { return error.starts_with("Path not allowed: "); };

  EXPECT_PRED1(refused, error_of([&] { create_file(p("book"), "x.md", scope_); }));
  EXPECT_PRED1(refused, error_of([&] { create_directory(p("book"), "d", scope_); }));
  EXPECT_PRED1(refused,
               error_of([&] { rename_item(p("book/ch1.md"), "renamed.md", std::nullopt, encodings_, scope_); }));
  EXPECT_PRED1(refused, error_of([&] { move_item(p("a.md"), p("book"), encodings_, scope_); }));
  EXPECT_PRED1(refused, error_of([&] { move_item(p("book/ch1.md"), p("shared"), encodings_, scope_); }));
  EXPECT_PRED1(refused, error_of([&] { delete_item(p("book/ch1.md"), encodings_, scope_); }));
  EXPECT_PRED1(refused, error_of([&] { write_binary_file(p("book/img.png"), "AP8Q/w==", scope_); }));
  EXPECT_PRED1(refused, error_of([&] { list(p("book"), std::nullopt); }));
  for (const char* file : {"book/ch1.md", "out.md"}) {
    EXPECT_PRED1(refused, error_of([&] { write_file(p(file), "mine", std::nullopt, encodings_, scope_); })) << file;
    EXPECT_PRED1(refused, error_of([&] { read_file(p(file), encodings_, scope_); })) << file;
  }
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"ch1.md"});
  EXPECT_EQ(read_all(outside.path() / "ch1.md"), "outside");
  EXPECT_EQ(read_all(at("a.md")), "a");

  EXPECT_EQ(create_file(p("in"), "new.md", scope_), p("in/new.md"));
  EXPECT_EQ(rename_item(p("in/new.md"), "renamed.md", std::nullopt, encodings_, scope_), p("in/renamed.md"));
  EXPECT_EQ(move_item(p("a.md"), p("in"), encodings_, scope_), p("in/a.md"));
  EXPECT_EQ(create_directory(p("in"), "d", scope_), p("in/d"));
  EXPECT_EQ(names_in(at("shared")), (std::vector<std::string>{"a.md", "common.md", "d", "renamed.md"}));
  EXPECT_EQ(list(p("in"), std::nullopt).size(), 4u);
  write_file(p("linked.md"), "through the link", std::nullopt, encodings_, scope_);
  EXPECT_TRUE(fs::is_symlink(at("linked.md")));
  EXPECT_EQ(read_all(at("shared/common.md")), "through the link");
  EXPECT_EQ(read_file(p("linked.md"), encodings_, scope_).text, "through the link");
  delete_item(p("in/d"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(at("shared/d")));
  // The link out itself is the project's: it goes as a link.
  delete_item(p("book"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("book"))));
  EXPECT_EQ(read_all(outside.path() / "ch1.md"), "outside");
}

// The folder of a project open in a window (or one that holds it) is never
// deleted, renamed or moved from under the window; a link to it is a link.
TEST_F(FileCommands, TheFolderOfAnOpenProjectStays) {
  write("books/novel/ch1.md", "chapter");
  fs::create_directory_symlink("books/novel", at("shortcut"));
  scope_.open_project("main", p("books/novel"));
  const auto refused = [](const std::string& path) {
    return "Path not allowed: " + path + " is or holds a project open in a window";
  };
  for (const std::string& root : {p("books/novel"), p("books/novel/"), p("books/./novel")}) {
    EXPECT_EQ(error_of([&] { delete_item(root, encodings_, scope_); }), refused(root)) << root;
    EXPECT_EQ(error_of([&] { rename_item(root, "renamed", std::nullopt, encodings_, scope_); }), refused(root)) << root;
  }
  EXPECT_EQ(error_of([&] { delete_item(p("books"), encodings_, scope_); }), refused(p("books")));
  EXPECT_EQ(error_of([&] { rename_item(p("books"), "shelf", std::nullopt, encodings_, scope_); }), refused(p("books")));
  fs::create_directories(at("elsewhere"));
  EXPECT_EQ(error_of([&] { move_item(p("books/novel"), p("elsewhere"), encodings_, scope_); }),
            refused(p("books/novel")));
  EXPECT_EQ(read_all(at("books/novel/ch1.md")), "chapter");

  // What lies inside the project, and a link to its folder, go as ever.
  write("books/novel/old/x.md");
  EXPECT_EQ(rename_item(p("books/novel/old"), "new", std::nullopt, encodings_, scope_), p("books/novel/new"));
  delete_item(p("books/novel/new"), encodings_, scope_);
  delete_item(p("shortcut"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("shortcut"))));
  EXPECT_EQ(read_all(at("books/novel/ch1.md")), "chapter");
  // Once no window shows it, it is an ordinary folder.
  scope_.close_project("main");
  delete_item(p("books/novel"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(at("books/novel")));
}

// A name longer than the system takes is refused in plain words, whichever
// command meets it.
TEST_F(FileCommands, ANameTooLongIsAPlainRefusal) {
  scope_.open_project("main", dir_.path().string());
  write("keep.md", "kept");
  const std::string name = std::string(300, 'x') + ".md";
  const std::string too_long = "Invalid input: File name is too long: 303 bytes, the limit is 255 bytes";
  EXPECT_EQ(error_of([&] { create_file(dir_.path().string(), name, scope_); }), too_long);
  EXPECT_EQ(error_of([&] { create_directory(dir_.path().string(), name, scope_); }), too_long);
  EXPECT_EQ(error_of([&] { rename_item(p("keep.md"), name, std::nullopt, encodings_, scope_); }), too_long);
  EXPECT_EQ(error_of([&] { write_file(p(name), "text", std::nullopt, encodings_, scope_); }), too_long);
  EXPECT_EQ(error_of([&] { read_file(p(name), encodings_, scope_); }), too_long);
  EXPECT_EQ(error_of([&] { write_binary_file(p(name), "QQ==", scope_); }), too_long);
  EXPECT_EQ(error_of([&] { delete_item(p(name), encodings_, scope_); }), too_long);
  // 255 bytes is a name like any other, written and saved as every file is.
  const std::string longest = std::string(252, 'y') + ".md";
  EXPECT_EQ(create_file(dir_.path().string(), longest, scope_), p(longest));
  write_file(p(longest), "saved", std::nullopt, encodings_, scope_);
  EXPECT_EQ(read_file(p(longest), encodings_, scope_).text, "saved");
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"keep.md", longest}));
}

// Named pipes and devices behind a chapter's name answer at once with an
// error, for a file in a project and for a lone one alike.
TEST_F(FileCommands, TextCommandsRefuseDevicesAndPipesAtOnce) {
  fs::create_symlink("/dev/zero", at("zero.md"));
  ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0644), 0);
  for (const bool in_project : {false, true}) {
    if (in_project) scope_.open_project("main", dir_.path().string());
    test::unless_stuck({at("pipe.md")}, [&] {
      EXPECT_TRUE(
          error_of([&] { read_file(p("pipe.md"), encodings_, scope_); }).starts_with("IO error: Not a regular file"));
      EXPECT_TRUE(error_of([&] {
                    write_file(p("pipe.md"), "x", std::nullopt, encodings_, scope_);
                  }).starts_with("IO error: Not a regular file"));
      EXPECT_TRUE(
          error_of([&] { read_image_data_uri(p("pipe.md"), scope_); }).starts_with("IO error: Not a regular file"));
    });
    EXPECT_TRUE(error_of([&] { read_file(p("zero.md"), encodings_, scope_); }).starts_with("Path not allowed: "));
    EXPECT_TRUE(error_of([&] {
                  write_file(p("zero.md"), "x", std::nullopt, encodings_, scope_);
                }).starts_with("Path not allowed: "));
  }
  EXPECT_TRUE(fs::is_symlink(at("zero.md")));
  EXPECT_EQ(fs::status(at("pipe.md")).type(), fs::file_type::fifo);
}

TEST_F(FileCommands, DeleteRemovesTreesAndLinksButNotWhatLinksPointTo) {
  write("d/e/f.md", "x");
  write("keep/k.md", "k");
  fs::create_directory_symlink(at("keep"), at("d/link"));
  fs::create_directory_symlink(at("keep"), at("link"));
  fs::create_symlink(at("nothing"), at("dangling"));
  delete_item(p("link"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
  delete_item(p("d"), encodings_, scope_);
  EXPECT_FALSE(fs::exists(at("d")));
  EXPECT_EQ(read_all(at("keep/k.md")), "k");
  EXPECT_EQ(error_of([&] { delete_item(p("dangling"), encodings_, scope_); }), "File not found: " + p("dangling"));
  EXPECT_TRUE(fs::is_symlink(at("dangling")));
}

// However the path of a link to a folder outside is spelled, the link goes
// alone; a folder spelled the same ways goes whole, its links alone.
TEST_F(FileCommands, DeleteRemovesALinkAsALinkWhateverTheSpelling) {
  const test::TempDir outside;
  outside.write_file("kept/notes.md", "outside");
  const std::string spellings[] = {p("out") + "/", p("out") + "/.", p("out") + "//./", p(".") + "/out/", p("out")};
  for (const std::string& spelling : spellings) {
    fs::create_directory_symlink(outside.path(), at("out"));
    delete_item(spelling, encodings_, scope_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("out")))) << spelling;
    EXPECT_EQ(read_all(outside.path() / "kept/notes.md"), "outside") << spelling;
  }
  for (const std::string suffix : {"/", "/."}) {
    write("d/e/f.md", "x");
    fs::create_directory_symlink(outside.path(), at("d/e/link"));
    delete_item(p("d") + suffix, encodings_, scope_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("d")))) << suffix;
    EXPECT_EQ(read_all(outside.path() / "kept/notes.md"), "outside") << suffix;
  }
  // A file spelled as a folder names nothing.
  write("a.md", "a");
  EXPECT_EQ(error_of([&] { delete_item(p("a.md") + "/", encodings_, scope_); }), "File not found: " + p("a.md") + "/");
  EXPECT_EQ(read_all(at("a.md")), "a");
}

TEST_F(FileCommands, DeleteRefusesAPathThatNamesNoEntry) {
  write("keep.md", "keep");
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const std::string dot = error_of([&] { delete_item(".", encodings_, scope_); });
  const std::string dot_slash = error_of([&] { delete_item("./", encodings_, scope_); });
  fs::current_path(before);
  EXPECT_EQ(dot, "Invalid input: Cannot delete a path without a file name");
  EXPECT_EQ(dot_slash, "Invalid input: Cannot delete a path without a file name");
  EXPECT_EQ(read_all(at("keep.md")), "keep");
}

// A file written later where a legacy file was deleted starts as UTF-8, also
// inside a deleted folder; deleting a link forgets nothing of its target.
TEST_F(FileCommands, DeleteForgetsTheRememberedEncoding) {
  const std::string legacy = "Caf\xE9 cr\xE8me, d\xE9j\xE0 vu, tr\xE8s \xE9l\xE9gant.\n";
  const std::string text = "\xE4\xB8\xAD \xC3\xA9";  // 中 é
  write("old.txt", legacy);
  write("book/ch.txt", legacy);
  write("real.txt", legacy);
  fs::create_symlink(at("real.txt"), at("alias.txt"));
  for (const char* file : {"old.txt", "book/ch.txt", "real.txt"}) {
    read_file(p(file), encodings_, scope_);
    ASSERT_EQ(get_file_encoding(p(file), encodings_), "windows-1252") << file;
  }

  delete_item(p("old.txt"), encodings_, scope_);
  delete_item(p("book") + "/", encodings_, scope_);
  delete_item(p("alias.txt"), encodings_, scope_);
  fs::create_directory(at("book"));
  write_file(p("old.txt"), text, std::nullopt, encodings_, scope_);
  write_file(p("book/ch.txt"), text, std::nullopt, encodings_, scope_);
  EXPECT_EQ(read_all(at("old.txt")), text);
  EXPECT_EQ(read_all(at("book/ch.txt")), text);
  EXPECT_EQ(get_file_encoding(p("real.txt"), encodings_), "windows-1252");
}

TEST_F(FileCommands, DuplicateCopiesContentsAndModeUnderCopyNames) {
  const fs::path original = write("ch.md", "chapter");
  ::chmod(original.c_str(), 0600);
  write("archive.tar.gz", "gz");
  EXPECT_EQ(duplicate_file(p("ch.md"), scope_), p("ch copy.md"));
  EXPECT_EQ(duplicate_file(p("ch.md"), scope_), p("ch copy 2.md"));
  EXPECT_EQ(duplicate_file(p("archive.tar.gz"), scope_), p("archive.tar copy.gz"));
  EXPECT_EQ(read_all(at("ch copy 2.md")), "chapter");
  EXPECT_EQ(fs::status(at("ch copy.md")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Through a link the copy is a regular file.
  fs::create_symlink(original, at("link.md"));
  EXPECT_EQ(duplicate_file(p("link.md"), scope_), p("link copy.md"));
  EXPECT_FALSE(fs::is_symlink(at("link copy.md")));
  fs::create_directory(at("d"));
  EXPECT_EQ(error_of([&] { duplicate_file(p("d"), scope_); }), "Invalid input: Cannot duplicate a directory");
  EXPECT_EQ(error_of([&] { duplicate_file(p("none.md"), scope_); }), "File not found: " + p("none.md"));
}

// A chapter that is a link to a device, or a named pipe, is refused at once:
// never a copy without end, never a wait for a writer.
TEST_F(FileCommands, DuplicateRefusesDevicesAndPipes) {
  fs::create_symlink("/dev/zero", at("zero.md"));
  ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0644), 0);
  test::unless_stuck({at("pipe.md")}, [&] {
    EXPECT_TRUE(error_of([&] { duplicate_file(p("zero.md"), scope_); }).starts_with("Path not allowed: "));
    EXPECT_TRUE(error_of([&] { duplicate_file(p("pipe.md"), scope_); }).starts_with("IO error: Not a regular file"));
  });
  EXPECT_FALSE(fs::exists(at("zero copy.md")));
  EXPECT_FALSE(fs::exists(at("pipe copy.md")));

  // A chapter linked to a file elsewhere in the open project is copied.
  write("shared/common.md", "common");
  fs::create_directory(at("book"));
  fs::create_symlink(at("shared/common.md"), at("book/linked.md"));
  scope_.open_project("main", dir_.path().string());
  EXPECT_EQ(duplicate_file(p("book/linked.md"), scope_), p("book/linked copy.md"));
  EXPECT_EQ(read_all(at("book/linked copy.md")), "common");
}

TEST_F(FileCommands, WriteBinaryWritesExactlyTheDecodedBytes) {
  write_binary_file(p("img.bin"), "AP8Q/w==", scope_);
  EXPECT_EQ(read_all(at("img.bin")), std::string("\x00\xff\x10\xff", 4));
  for (const char* bad : {"AP8Q/w", "AP8Q /w==", "AP8Q\n/w=="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(
        error_of([&] { write_binary_file(p("bad.bin"), bad, scope_); }).rfind("Invalid input: Invalid base64: ", 0),
        0u);
    EXPECT_FALSE(fs::exists(at("bad.bin")));
  }
}

TEST_F(FileCommands, ListingReportsEntriesThemselves) {
  write("ch.md", "12345");
  write(".git/HEAD");
  write(".kestrane/project.toml");
  fs::create_directory(at("d"));
  fs::create_directory_symlink(at("d"), at("link"));

  auto listed = [&](std::optional<bool> hidden) {
    std::vector<models::FileEntry> entries = list(dir_.path().string(), hidden);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
  };
  const std::vector<models::FileEntry> shown = listed(std::nullopt);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].name, "ch.md");
  EXPECT_EQ(shown[0].path, p("ch.md"));
  EXPECT_EQ(shown[0].size, 5u);
  EXPECT_FALSE(shown[0].is_dir);
  ASSERT_TRUE(shown[0].mtime);
  EXPECT_GT(*shown[0].mtime, 1'600'000'000'000);
  EXPECT_TRUE(shown[1].is_dir);
  EXPECT_EQ(shown[2].name, "link");
  EXPECT_FALSE(shown[2].is_dir);
  EXPECT_EQ(shown[2].size, at("d").string().size());
  EXPECT_EQ(listed(true).size(), 5u);
  EXPECT_FALSE(shown[0].is_copy);

  write("ch (outside 2026-12-13 22-47-48).md");
  write("ch.conflict-20261213T224748.md");
  std::vector<std::string> copies;
  for (const auto& entry : listed(std::nullopt)) {
    if (entry.is_copy) copies.push_back(entry.name);
  }
  EXPECT_EQ(copies,
            (std::vector<std::string>{"ch (outside 2026-12-13 22-47-48).md", "ch.conflict-20261213T224748.md"}));

  EXPECT_EQ(error_of([&] { list(p("ch.md"), std::nullopt); }), "Not a directory: " + p("ch.md"));
  EXPECT_EQ(error_of([&] { list(p("none"), std::nullopt); }), "Not a directory: " + p("none"));
}

TEST_F(FileCommands, ScratchFilesGoToTheCacheFolderAndNeverShareAName) {
  ScopedEnv home("HOME", dir_.path().c_str());
  ScopedEnv relative_cache("XDG_CACHE_HOME", "relative/cache");
  const std::string first = create_scratch_file();
  const std::string second = create_scratch_file();
  const std::regex pattern(std::regex_replace(p(".cache/kestrane/"), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"(kestrane_scratch_\d+\.md)");
  EXPECT_TRUE(std::regex_match(first, pattern)) << first;
  EXPECT_TRUE(std::regex_match(second, pattern)) << second;
  EXPECT_NE(first, second);

  ScopedEnv absolute_cache("XDG_CACHE_HOME", p("xdg").c_str());
  EXPECT_EQ(create_scratch_file().rfind(p("xdg/kestrane/kestrane_scratch_"), 0), 0u);

  // A portable copy names its own cache folder, in its data folder.
  EXPECT_EQ(create_scratch_file(fs::path(p("data/cache"))).rfind(p("data/cache/kestrane/kestrane_scratch_"), 0), 0u);
  // The folder the page is told of is the one each scratch file lies in.
  for (const auto& root : {std::optional<fs::path>(), std::optional<fs::path>(p("data/cache"))}) {
    EXPECT_EQ(scratch_folder(root), fs::path(create_scratch_file(root)).parent_path().string());
  }

  // A file where the cache folder belongs: the system's own words.
  dir_.write_file("taken", "");
  EXPECT_EQ(error_of([&] { create_scratch_file(fs::path(p("taken/cache"))); }),
            "IO error: Not a directory (os error 20)");
}

// A stand-in for the desktop's opener, alone on PATH, that writes down the
// arguments it was started with and then runs `then` (with the test's own
// PATH; the record file is $R).
class FakeOpener {
 public:
  explicit FakeOpener(const fs::path& bin, const std::string& then = "exit 3")
      : record_(bin / "args.txt"),
        outer_path_(std::getenv("PATH") ? std::getenv("PATH") : ""),
        path_("PATH", bin.c_str()) {
    const fs::path script = bin / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nR='" << record_.string()
                          << "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$R\"\nPATH='" << outer_path_
                          << "'\n"
                          << then << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string arguments() const { return read_all(record_); }

 private:
  fs::path record_;
  std::string outer_path_;
  ScopedEnv path_;
};

TEST_F(FileCommands, RevealOpensTheParentFolderAsOneAbsoluteArgument) {
  fs::create_directory(at("bin"));
  write("p/ch.md");
  write("p/d/x.md");
  write("-x/ch.md");
  FakeOpener opener(at("bin"));
  reveal_in_file_manager(p("p/ch.md"));
  reveal_in_file_manager(p("p/d"));
  reveal_in_file_manager(p("p/d/"));

  // A relative path that starts like an option reaches the opener absolute.
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.path());
  reveal_in_file_manager("-x/ch.md");
  reveal_in_file_manager("-x");
  fs::current_path(saved);
  EXPECT_EQ(opener.arguments(),
            p("p") + "\n" + p("p") + "\n" + p("p") + "\n" + p("-x") + "\n" + dir_.path().string() + "\n");
  EXPECT_EQ(error_of([&] { reveal_in_file_manager(p("none")); }), "File not found: " + p("none"));
}

TEST_F(FileCommands, RevealWaitsForTheOpenerOnlyUntilItsDeadline) {
  using namespace std::chrono_literals;
  fs::create_directory(at("bin"));
  write("p/ch.md");
  const auto elapsed = [](auto&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  };
  {
    // An opener that never ends is ended at the deadline; its input is empty.
    FakeOpener stuck(at("bin"), "readlink /proc/self/fd/0 >> \"$R\"; exec sleep 60");
    EXPECT_LT(elapsed([&] { reveal_in_file_manager_within(p("p/ch.md"), 300ms); }), 10s);
    EXPECT_EQ(stuck.arguments(), p("p") + "\n/dev/null\n");
  }
  fs::remove(at("bin/args.txt"));
  // A file manager the opener leaves running, holding what it inherited,
  // does not hold the command.
  FakeOpener starter(at("bin"), "sleep 8 & exit 0");
  EXPECT_LT(elapsed([&] { reveal_in_file_manager_within(p("p/ch.md"), 20s); }), 6s);
  EXPECT_EQ(starter.arguments(), p("p") + "\n");
}

TEST_F(FileCommands, RevealWithoutAnOpenerIsAnIoError) {
  fs::create_directory(at("empty-bin"));
  ScopedEnv path("PATH", at("empty-bin").c_str());
  write("ch.md");
  EXPECT_EQ(error_of([&] { reveal_in_file_manager(p("ch.md")); }), "IO error: No such file or directory (os error 2)");
}

TEST_F(FileCommands, ImageDataUriTakesItsTypeFromTheExtension) {
  struct Case {
    const char* name;
    const char* prefix;
  };
  for (const Case& c :
       {Case{"shot.png", "data:image/png;base64,"}, Case{"Photo.JPG", "data:image/jpeg;base64,"},
        Case{"a.jpeg", "data:image/jpeg;base64,"}, Case{"map.svg", "data:image/svg+xml;base64,"},
        Case{"icon.ico", "data:image/x-icon;base64,"}, Case{".png", "data:application/octet-stream;base64,"},
        Case{"notes", "data:application/octet-stream;base64,"},
        Case{"trailing.", "data:application/octet-stream;base64,"}}) {
    write(c.name, "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(read_image_data_uri(p(c.name), scope_), std::string(c.prefix) + "iVBORw0KGgo=") << c.name;
  }
}

TEST_F(FileCommands, ImageDataUriReadsOnlyPictures) {
  // Whatever a chapter names as a picture: only content that is one is read,
  // under any name and behind any link.
  const std::string bmp = std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  const std::string ico = std::string("\0\0\1\0\1\0", 6);
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"a.gif", "GIF89a"},
                                                        {"b.webp", "RIFF\x10\x01\x02\x03WEBPVP8 "},
                                                        {"c.svg", "\n<?xml?><svg/>"},
                                                        {"d.bmp", bmp},
                                                        {"e.ico", ico},
                                                        {"photo", "\xFF\xD8\xFF\xE0"}}) {
    write(name, bytes);
    EXPECT_EQ(read_image_data_uri(p(name), scope_).find("data:"), 0u) << name;
  }
  write("id_rsa.png", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  write("empty.png", "");
  write("BMW notes.bmp", "BMW notes: the car went to the garage again");
  for (const char* name : {"id_rsa.png", "empty.png", "BMW notes.bmp"}) {
    EXPECT_EQ(error_of([&] { read_image_data_uri(p(name), scope_); }), "Invalid input: not an image file: " + p(name))
        << name;
  }
  // A picture's name that leads out of its folder is not read at all.
  fs::create_symlink("/proc/self/environ", at("environ.png"));
  EXPECT_EQ(error_of([&] { read_image_data_uri(p("environ.png"), scope_); }),
            "Path not allowed: " + p("environ.png") + " leads outside the project; nothing there is read or written");
}

TEST_F(FileCommands, ImageDataUriOfAMissingOrGuardedPathIsAnError) {
  EXPECT_EQ(error_of([&] { read_image_data_uri(p("gone.png"), scope_); }), "File not found: " + p("gone.png"));
  EXPECT_EQ(error_of([&] { read_image_data_uri(p("../x.png"), scope_); }),
            "Path not allowed: Path traversal not allowed: " + p("../x.png"));
  EXPECT_NE(error_of([&] { read_image_data_uri("/etc/x.png", scope_); }).find("Path not allowed: "), std::string::npos);
}

using Recording = test::RecordingApp;

// A save in one window reaches the others as a change on disk, with the
// version it wrote; the window that saved hears nothing, and a save refused
// as a conflict wrote nothing to tell of.
TEST_F(FileCommands, ASaveIsAnnouncedToTheOtherWindows) {
  write("ch.md", "first");
  Recording app;
  app.labels = {"kestrane-1", "main", "kestrane-2"};
  const WrittenFile saved =
      save_file(command::CallingWindow{"main"}, p("ch.md"), "second", std::nullopt, encodings_, scope_, app);
  const std::string payload = R"({"path":")" + p("ch.md") + R"(","version":")" + saved.version + R"("})";
  EXPECT_EQ(app.sent, (std::vector<Recording::Sent>{{"kestrane-1", "file-changed", payload},
                                                    {"kestrane-2", "file-changed", payload}}));
  EXPECT_EQ(saved.version, project_files::version_of("second"));

  app.sent.clear();
  const std::string first = project_files::version_of("first");
  EXPECT_TRUE(
      save_file(command::CallingWindow{"kestrane-1"}, p("ch.md"), "stale", first, encodings_, scope_, app).conflict);
  EXPECT_EQ(app.sent, std::vector<Recording::Sent>{});
  EXPECT_EQ(read_all(at("ch.md")), "second");
}

// A save from another window on its way while this one renames the chapter
// (or moves it) finds it moved, not deleted: a conflict, and the old name is
// not brought back beside the renamed chapter. A chapter deleted meanwhile is
// still written back, as is one saved afresh under the old name.
TEST_F(FileCommands, ASaveOfAChapterRenamedMeanwhileIsAConflictNotTheOldFileBack) {
  write("ch.md", "first");
  write("gone.md", "first");
  fs::create_directory(at("part"));
  const std::string first = project_files::version_of("first");
  rename_item(p("ch.md"), "renamed.md", std::nullopt, encodings_, scope_);
  EXPECT_TRUE(write_file(p("ch.md"), "typed", first, encodings_, scope_).conflict);
  EXPECT_FALSE(fs::exists(at("ch.md")));
  EXPECT_EQ(read_all(at("renamed.md")), "first");
  // Moved into a folder: the same.
  move_item(p("renamed.md"), p("part"), encodings_, scope_);
  EXPECT_TRUE(write_file(p("renamed.md"), "typed", first, encodings_, scope_).conflict);
  EXPECT_FALSE(fs::exists(at("renamed.md")));

  fs::remove(at("gone.md"));
  EXPECT_FALSE(write_file(p("gone.md"), "typed", first, encodings_, scope_).conflict);
  EXPECT_EQ(read_all(at("gone.md")), "typed");
  // Written there again (a new chapter under the old name), its deletion is a deletion again.
  write_file(p("ch.md"), "new", std::nullopt, encodings_, scope_);
  fs::remove(at("ch.md"));
  EXPECT_FALSE(write_file(p("ch.md"), "back", project_files::version_of("new"), encodings_, scope_).conflict);
  EXPECT_EQ(read_all(at("ch.md")), "back");
}

// A name the program moved a chapter away from holds a new file later, put
// there by another program or by a restore's batch, which a window opens.
// Once that file is deleted outside, the window's save writes its typing
// back as for any deleted chapter: a conflict there would come again at
// every Keep Mine, the tab never saved.
TEST_F(FileCommands, ANameMovedAwayFromAndFilledAgainIsAChapterLikeAnyOther) {
  const project_files::ProjectFiles project(dir_.path().string());
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> fillers{
      {"another program", [&](const std::string& name) { write(name, "new"); }},
      {"a batch",
       [&](const std::string& name) {
         project.write_batch({{p(name), "new", false, {}, std::nullopt}});
       }},
  };
  for (const auto& [how, fill] : fillers) {
    SCOPED_TRACE(how);
    write("ch.md", "first");
    const std::string renamed = rename_item(p("ch.md"), "renamed.md", true, encodings_, scope_);
    fill("ch.md");
    const std::string read = read_file(p("ch.md"), encodings_, scope_).version;
    fs::remove(at("ch.md"));
    EXPECT_FALSE(write_file(p("ch.md"), "typed", read, encodings_, scope_).conflict);
    EXPECT_EQ(read_all(at("ch.md")), "typed");
    fs::remove(at("ch.md"));
    fs::remove(renamed);
  }
}

TEST(FileRenamedEvent, GoesToEveryWindowWithBothPaths) {
  Recording app;
  broadcast_file_renamed("/p/a.md", "/p/b.md", app);
  EXPECT_EQ(app.sent,
            (std::vector<Recording::Sent>{{"*", "file-renamed", R"({"old_path":"/p/a.md","new_path":"/p/b.md"})"}}));
}

// A window that opened the folder by its real path follows a rename made
// through a link to it, rather than keeping a tab whose save would bring the
// old file back.
TEST(FileRenamedEvent, ARenameThroughALinkIsToldByTheRealPathsToo) {
  const test::TempDir novel{"kestrane-rename-novel"};
  const test::TempDir links{"kestrane-rename-links"};
  const std::filesystem::path shelf = links.path() / "novel";
  std::filesystem::create_directory_symlink(novel.path(), shelf);
  novel.write_file("b.md", "renamed already");
  Recording app;
  broadcast_file_renamed((shelf / "a.md").string(), (shelf / "b.md").string(), app);
  const auto renamed = [](const std::filesystem::path& folder) {
    return R"({"old_path":")" + (folder / "a.md").string() + R"(","new_path":")" + (folder / "b.md").string() + "\"}";
  };
  EXPECT_EQ(app.sent, (std::vector<Recording::Sent>{{"*", "file-renamed", renamed(shelf)},
                                                    {"*", "file-renamed", renamed(novel.path())}}));
}

}  // namespace
}  // namespace kestrane::commands
