// The six rope document commands on real files: the clamping tables, the
// loader's UTF-8 texts, the dirty/version rule, the save's log lines, a save
// racing an edit, reads and writes held to the project by its file owner
// (links, special files, a full disk), and the argument texts through the
// real dispatcher.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "commands/rope_document.hpp"
#include "program/command_bindings.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/rope/rope_loader.hpp"
#include "services/files/project_files.hpp"
#include "services/rope/rope_save.hpp"
#include "support/child_process.hpp"
#include "support/dispatch_harness.hpp"
#include "support/file_helpers.hpp"
#include "support/pipe_guard.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;
using rope_document::RopeDocumentState;
using rope_document::ViewportContent;
using test::error_of;
using test::read_all;

// Each test gets a fresh temporary folder, document state, read scope and recording app. The
// helpers run the commands against that shared state, and a file's full path serves as its
// document id (see the file_id check below).
class RopeCommands : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    return dir_.write_file(name, content).string();
  }
  // Always writes doc.txt, so each call overwrites the same file and opens it again under the same
  // id.
  std::string opened(const std::string& content) {
    const std::string path = file("doc.txt", content);
    open(path);
    return path;
  }
  // Opening goes through scope_, which decides which paths may be read, so the open_project calls
  // in later tests change what opens.
  rope_document::RopeDocumentMeta open(const std::string& path) { return rope_open(path, state_, scope_); }
  // The save runs as if called from the window labelled main, and app_ records what is sent to the
  // other windows.
  void save(const std::string& id) { rope_save(command::CallingWindow{"main"}, id, state_, scope_, app_); }
  ViewportContent lines(const std::string& id, std::size_t start, std::size_t end) {
    return rope_get_lines(id, start, end, state_);
  }

  test::TempDir dir_;
  RopeDocumentState state_;
  read_scope::ReadScope scope_;
  test::RecordingApp app_;
};

void expect_view(const ViewportContent& view, const std::string& text, std::size_t start, std::size_t end,
                 std::size_t total) {
  EXPECT_EQ(view.text, text);
  EXPECT_EQ(view.start_line, start);
  EXPECT_EQ(view.end_line, end);
  EXPECT_EQ(view.total_lines, total);
}

TEST_F(RopeCommands, GetLinesClampsToTheDocument) {
  const std::string empty = file("empty.txt", "");
  const auto meta = open(empty);
  EXPECT_EQ(meta.file_id, empty);
  EXPECT_EQ(meta.total_lines, 1u);
  EXPECT_EQ(meta.total_bytes, 0u);
  expect_view(lines(empty, 0, 10), "", 0, 1, 1);

  // A final newline leaves an empty last line, so "a\nb\n" has three lines and its full view ends
  // at 3.
  const std::string id = opened("a\nb\n");
  expect_view(lines(id, 0, 100), "a\nb\n", 0, 3, 3);
  expect_view(lines(id, 1, 2), "b\n", 1, 2, 3);
  // A start past the end clamps to the last line (2), and the end clamps to the total (3), giving
  // empty text.
  expect_view(lines(id, 5, 10), "", 2, 3, 3);
  // An empty range starts and ends at the clamped start.
  expect_view(lines(id, 3, 2), "", 2, 2, 3);
  // The range 0 to 0 is empty at the start and returns no text.
  expect_view(lines(id, 0, 0), "", 0, 0, 3);

  // CR LF is one break, so this file has two lines, and the first line's text keeps both bytes.
  const std::string crlf = file("crlf.txt", "a\r\nb");
  EXPECT_EQ(open(crlf).total_lines, 2u);
  expect_view(lines(crlf, 0, 1), "a\r\n", 0, 1, 2);
  // Each of the six separators between the digits ends a line, the multi-byte ones included, which
  // gives seven lines.
  const std::string breaks = file("breaks.txt",
                                  "1\r2\v3\f4\xC2\x85"
                                  "5\xE2\x80\xA8"
                                  "6\xE2\x80\xA9"
                                  "7");
  EXPECT_EQ(open(breaks).total_lines, 7u);
  // A line's text carries its own closing separator, all three bytes of it here.
  expect_view(lines(breaks, 4, 5), "5\xE2\x80\xA8", 4, 5, 7);
}

TEST_F(RopeCommands, ABreakOrCharacterAcrossTheReadWindowIsCountedOnce) {
  // Files of exactly two windows, one break or character cut by the first
  // window's end at each of its inner offsets; the last line is found after it.
  const std::size_t window = rope_document::kLoadWindow;
  // Counts the bytes that are not of the form 10xxxxxx, which for valid UTF-8 is the number of
  // characters.
  const auto chars_in = [](std::string_view bytes) {
    return static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const std::string pieces[] = {"\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (const std::string& piece : pieces) {
    for (std::size_t cut = 1; cut < piece.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(piece) + " cut after " + std::to_string(cut));
      std::string text;
      while (text.size() < window - cut - 8) text += "ab\xC3\xA9\n";
      const auto lines_before = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      // The two pieces compared against are plain characters, while the other three end a line.
      const bool breaks = piece != "\xE4\xB8\xAD" && piece != "\xF0\x9F\x98\x80";
      // Pads with x so that the piece begins at window - cut. For a three-byte piece with cut 1,
      // one byte lies in the first window and two in the second.
      text.append(window - cut - text.size(), 'x');
      // After a break the last line starts right after the piece. Otherwise the piece and the
      // padding belong to the line after the last filler newline.
      const std::size_t last_line_at = breaks ? window - cut + piece.size() : text.rfind('\n') + 1;
      text += piece;
      text.append(2 * window - text.size(), 'y');
      const std::string id = file("cut.txt", text);
      const auto meta = open(id);
      EXPECT_EQ(meta.total_bytes, 2 * window);
      // A break adds one line on top of the filler's lines and the final line. A character adds
      // only the final line.
      EXPECT_EQ(meta.total_lines, lines_before + (breaks ? 2 : 1));
      // The line's character offset must equal the characters before it, so a piece split by the
      // window is neither counted twice nor dropped.
      EXPECT_EQ(rope_line_to_char(id, meta.total_lines - 1, state_),
                chars_in(std::string_view(text).substr(0, last_line_at)));
      EXPECT_EQ(lines(id, meta.total_lines - 1, meta.total_lines).text, text.substr(last_line_at));
    }
  }
}

// The text is eight bytes but five characters, and edit offsets are counted in characters.
TEST_F(RopeCommands, EditsClampTheirOffsetsAndAlwaysCount) {
  const std::string id = opened(
      "ab\xF0\x9F\x98\x80"
      "cd");
  EXPECT_EQ(open(id).total_bytes, 8u);
  // Characters, not bytes: the astral character is one.
  EXPECT_EQ(rope_apply_edit(id, 3, 4, "", state_), 1u);
  EXPECT_EQ(lines(id, 0, 1).text,
            "ab\xF0\x9F\x98\x80"
            "d");

  // An edit that removes and inserts nothing still raises the version, here to 2, and marks the
  // document dirty. The returned value is the line count.
  EXPECT_EQ(rope_apply_edit(id, 2, 2, "", state_), 1u);
  EXPECT_EQ(state_.status(id)->version, 2u);
  EXPECT_TRUE(state_.status(id)->dirty);

  rope_apply_edit(id, 5, 1, "X", state_);  // reversed: removes nothing, inserts at the clamped 4
  // Both offsets clamp to the document's end (character 5), so the edit appends.
  rope_apply_edit(id, 90, 99, "!", state_);
  EXPECT_EQ(lines(id, 0, 1).text,
            "ab\xF0\x9F\x98\x80"
            "dX!");

  // The characters are a, CR, x, LF, b. Removing x at 2..3 joins CR and LF into one break, so
  // three lines become two.
  const std::string joined = file("join.txt", "a\rx\nb");
  EXPECT_EQ(open(joined).total_lines, 3u);
  EXPECT_EQ(rope_apply_edit(joined, 2, 3, "", state_), 2u);
  // An end far past the text clamps, which empties the document and leaves one empty line.
  EXPECT_EQ(rope_apply_edit(joined, 0, 1000, "", state_), 1u);
  expect_view(lines(joined, 0, 5), "", 0, 1, 1);
}

TEST_F(RopeCommands, LineToCharClampsToTheLastLine) {
  const std::string id = opened("a\nb");
  EXPECT_EQ(rope_line_to_char(id, 1, state_), 2u);
  EXPECT_EQ(rope_line_to_char(id, 10, state_), 2u);
  const std::string ends = file("ends.txt", "a\n");
  open(ends);
  EXPECT_EQ(rope_line_to_char(ends, 10, state_), 2u);
}

TEST_F(RopeCommands, OpeningKeepsTheByteOrderMarkAndReplacesAnEarlierOpening) {
  const std::string id = opened("\xEF\xBB\xBFhi");
  EXPECT_EQ(open(id).total_bytes, 5u);
  EXPECT_EQ(rope_line_to_char(id, 0, state_), 0u);
  EXPECT_EQ(lines(id, 0, 1).text, "\xEF\xBB\xBFhi");
  rope_apply_edit(id, 1, 3, "", state_);  // leaves the mark alone

  // The same spelling again discards the edits; another spelling is another document.
  EXPECT_EQ(open(id).total_bytes, 5u);
  // Opening the same path again reloads from disk, so the version returns to 0 and the edit is
  // gone.
  EXPECT_EQ(state_.status(id)->version, 0u);
  // This spelling of the same file is a separate id, so editing it leaves the first document's
  // text as loaded.
  const std::string other = dir_.path().string() + "/./doc.txt";
  open(other);
  rope_apply_edit(other, 0, 0, "x", state_);
  EXPECT_EQ(lines(id, 0, 1).text, "\xEF\xBB\xBFhi");
}

TEST_F(RopeCommands, OpeningFailsWithTheLoadersTexts) {
  struct Case {
    std::string path;
    std::string error;
  };
  // A bad byte at offset 10 lies inside the first read window. The table pins which wording each
  // placement of bad bytes gets.
  std::string early(3 * rope_document::kLoadWindow, 'a');
  early[10] = '\xFF';
  fs::create_directory(dir_.path() / "folder");
  const Case cases[] = {
      {dir_.path().string() + "/missing.txt", "IO error: No such file or directory (os error 2)"},
      {dir_.path().string() + "/folder", "Failed to load rope: Is a directory (os error 21)"},
      {file("early.txt", early), "Failed to load rope: stream did not contain valid UTF-8"},
      {file("last.txt", std::string(100'000, 'a') + "\xFF"), "Failed to load rope: stream contained invalid UTF-8"},
      {file("cut.txt", "ab\xE4\xB8"), "Failed to load rope: stream contained invalid UTF-8"},
      // Cut short across the first window's end, a window or more following; a bad byte just past it.
      {file("across.txt", std::string(rope_document::kLoadWindow - 1, 'a') + "\xE4\xB8" +
                              std::string(rope_document::kLoadWindow, 'a')),
       "Failed to load rope: stream did not contain valid UTF-8"},
      {file("past.txt", std::string(rope_document::kLoadWindow, 'a') + "\xFF" + std::string(100, 'a')),
       "Failed to load rope: stream contained invalid UTF-8"},
      {"/etc/hostname", "Path not allowed: /etc/hostname"},
      {dir_.path().string() + "/../x.txt",
       "Path not allowed: Path traversal not allowed: " + dir_.path().string() + "/../x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of([&] { open(c.path); }), c.error);
    // A failed open registers nothing under that path.
    EXPECT_FALSE(state_.status(c.path));
  }
}

// Closing twice, or closing an id never opened, does not throw. Closing drops the unsaved edit
// without writing it, so the file still reads "text".
TEST_F(RopeCommands, UnknownAndClosedIdsAreNotFoundExceptForClose) {
  const std::string id = opened("text");
  rope_apply_edit(id, 0, 0, "unsaved ", state_);
  rope_close(id, state_);
  rope_close(id, state_);
  rope_close("never opened", state_);
  const std::string missing = "Rope document not found: " + id;
  EXPECT_EQ(error_of([&] { lines(id, 0, 1); }), missing);
  EXPECT_EQ(error_of([&] { rope_apply_edit(id, 0, 0, "x", state_); }), missing);
  EXPECT_EQ(error_of([&] { rope_line_to_char(id, 0, state_); }), missing);
  EXPECT_EQ(error_of([&] { save(id); }), missing);
  EXPECT_EQ(read_all(id), "text");
}

// Keeps the default save operations but collects each log line, so the test can compare the save's
// log.
struct Logged {
  std::vector<std::string> lines;
  rope_document::SaveIo io() {
    rope_document::SaveIo io = rope_document::default_save_io();
    io.log = [this](std::string_view line) { lines.emplace_back(line); };
    return io;
  }
};

// The mark plus "one\n" is seven bytes and five characters, so inserting at character 5 appends.
// That gives 3 + 4 + 4 = 11 bytes.
TEST_F(RopeCommands, SaveWritesAtomicallyLogsBothCountsAndCleans) {
  const std::string id = opened(
      "\xEF\xBB\xBF"
      "one\n");
  rope_apply_edit(id, 5, 5, "two\n", state_);
  Logged logged;
  rope_document::save_document(state_, id, logged.io());
  EXPECT_EQ(read_all(id),
            "\xEF\xBB\xBF"
            "one\ntwo\n");
  EXPECT_FALSE(state_.status(id)->dirty);
  EXPECT_FALSE(fs::exists(id + ".kestrane-tmp"));
  // rope_lines counts the empty line after the last newline (3), while text_lines counts newlines
  // (2).
  EXPECT_EQ(logged.lines, (std::vector<std::string>{
                              "[rope_save] file=" + id + ", rope_lines=3, text_bytes=11, text_lines=2",
                              "[rope_save] DONE: wrote 11 bytes, 3 lines to " + id,
                          }));

  const std::string empty = file("empty.txt", "");
  open(empty);
  Logged quiet;
  rope_document::save_document(state_, empty, quiet.io());
  // An empty file logs one rope line but zero text lines.
  EXPECT_EQ(quiet.lines.front(), "[rope_save] file=" + empty + ", rope_lines=1, text_bytes=0, text_lines=0");
}

TEST_F(RopeCommands, ASaveOntoWhatIsNoLongerAFileWritesNothingAndKeepsTheDirtyFlag) {
  const std::string id = opened("old");
  rope_apply_edit(id, 0, 3, "new", state_);
  fs::remove(id);
  fs::create_directory(id);
  dir_.write_file("doc.txt/inside", "x");
  // The save refuses a path that is now a folder. It leaves the folder, creates no temporary file
  // and keeps the edits unsaved.
  EXPECT_EQ(error_of([&] { save(id); }),
            "IO error: Not a regular file (a folder, device, named pipe or socket): " + id);
  EXPECT_FALSE(fs::exists(id + ".kestrane-tmp"));
  EXPECT_TRUE(fs::is_directory(id));
  EXPECT_TRUE(state_.status(id)->dirty);
}

// A folder removed (or replaced by a file) since the document was opened is
// a failed write, worded as one.
TEST_F(RopeCommands, ASaveIntoAFolderThatIsGoneIsAnIoError) {
  const std::string id = file("gone/doc.txt", "old");
  open(id);
  rope_apply_edit(id, 0, 3, "new", state_);
  fs::remove_all(dir_.path() / "gone");
  // The message is the system's text for the error followed by its number, here ENOENT for the
  // removed folder.
  EXPECT_EQ(error_of([&] { save(id); }), "IO error: " + std::system_category().message(ENOENT) + " (os error 2)");
  EXPECT_FALSE(fs::exists(dir_.path() / "gone"));
  EXPECT_TRUE(state_.status(id)->dirty);

  dir_.write_file("gone", "a file where the folder was");
  // With a file where the folder was, the same save fails with ENOTDIR instead.
  EXPECT_EQ(error_of([&] { save(id); }), "IO error: " + std::system_category().message(ENOTDIR) + " (os error 20)");
  EXPECT_TRUE(state_.status(id)->dirty);

  // The same inside a project open in a window, whose own folder stays.
  const std::string chapter = file("novel/part/ch.md", "old");
  // Makes the novel folder the main window's project, so reads and writes are held to it while its
  // part subfolder is removed.
  scope_.open_project("main", (dir_.path() / "novel").string());
  open(chapter);
  rope_apply_edit(chapter, 0, 3, "new", state_);
  fs::remove_all(dir_.path() / "novel/part");
  EXPECT_EQ(error_of([&] { save(chapter); }), "IO error: " + std::system_category().message(ENOENT) + " (os error 2)");
  EXPECT_TRUE(state_.status(chapter)->dirty);
}

// The refusal text for a path that resolves outside the project, shared by the opening and saving
// tests.
std::string leads_outside(const fs::path& at) {
  return "Path not allowed: " + at.string() + " leads outside the project; nothing there is read or written";
}

// The file is read through the owner of the project open in a window (else
// of its own folder): never through a link out, never a device or a pipe.
TEST_F(RopeCommands, OpeningIsHeldToTheProjectAndToRegularFiles) {
  const fs::path project = dir_.path() / "novel";
  dir_.write_file("novel/book.md", "inside");
  dir_.write_file("outside/secret.md", "private");
  fs::create_symlink(dir_.path() / "outside/secret.md", project / "out.md");
  fs::create_symlink(dir_.path() / "outside", project / "shared");
  // A link to a device counts as leading outside the project, before any file-type check.
  fs::create_symlink("/dev/zero", project / "zero.md");
  const fs::path pipe = project / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path huge = project / "huge.md";
  std::ofstream(huge).close();
  // One byte over the size limit. Resizing leaves the file sparse, so the test does not write half
  // a gigabyte.
  fs::resize_file(huge, rope_document::kRopeFileLimit + 1);  // sparse: nothing is written
  scope_.open_project("main", project.string());

  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {project / "out.md", leads_outside(project / "out.md")},
      {project / "shared/secret.md", leads_outside(project / "shared/secret.md")},
      {project / "zero.md", leads_outside(project / "zero.md")},
      {pipe, "IO error: Not a regular file (named pipe): " + pipe.string()},
      {"/dev/zero", "IO error: Not a regular file (character device): /dev/zero"},
      {huge, "IO error: File too large (over 512 MiB): " + huge.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Opening a named pipe for reading can block until a writer appears, so each case runs under
    // unless_stuck, which is given the pipe.
    test::unless_stuck({pipe}, [&] { EXPECT_EQ(error_of([&] { open(c.path.string()); }), c.error); });
    EXPECT_FALSE(state_.status(c.path.string()));
  }

  // A link that stays inside the project is read through.
  fs::create_symlink("book.md", project / "alias.md");
  // A relative link to book.md resolves inside the project and reads its six bytes.
  EXPECT_EQ(open((project / "alias.md").string()).total_bytes, 6u);
}

TEST_F(RopeCommands, SavingWritesThroughALinkInsideAndNothingOutside) {
  const fs::path project = dir_.path() / "novel";
  const fs::path outside = dir_.path() / "outside";
  dir_.write_file("novel/book.md", "one");
  dir_.write_file("novel/part/ch.md", "draft");
  dir_.write_file("outside/secret.md", "private");
  dir_.write_file("outside/ch.md", "theirs");
  fs::create_symlink("book.md", project / "alias.md");
  scope_.open_project("main", project.string());

  // A link to a file inside is written through and stays a link.
  const std::string alias = (project / "alias.md").string();
  open(alias);
  // Character 3 is the end of "one", so the file behind the link should become "one two".
  rope_apply_edit(alias, 3, 3, " two", state_);
  save(alias);
  EXPECT_TRUE(fs::is_symlink(project / "alias.md"));
  EXPECT_EQ(read_all(project / "book.md"), "one two");
  EXPECT_FALSE(state_.status(alias)->dirty);

  // A file that became a link out, or whose folder did, after it was opened.
  const std::string book = (project / "book.md").string();
  const std::string chapter = (project / "part/ch.md").string();
  for (const std::string& id : {book, chapter}) {
    open(id);
    rope_apply_edit(id, 0, 0, "mine: ", state_);
  }
  // Both documents are already open when their file, or their folder, is swapped for a link out of
  // the project.
  fs::remove(project / "book.md");
  fs::create_symlink(outside / "secret.md", project / "book.md");
  fs::remove_all(project / "part");
  fs::create_symlink(outside, project / "part");

  // A file turned into a link out gets its own wording, while a path through a linked folder gets
  // the leads-outside text.
  EXPECT_EQ(error_of([&] { save(book); }),
            "Path not allowed: " + book + " is a link to a file outside the project; nothing was written");
  EXPECT_EQ(error_of([&] { save(chapter); }), leads_outside(chapter));
  EXPECT_EQ(read_all(outside / "secret.md"), "private");
  EXPECT_EQ(read_all(outside / "ch.md"), "theirs");
  // The outside folder still holds exactly its two files, so not even a temporary file was created
  // there.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
  EXPECT_TRUE(state_.status(book)->dirty);
  EXPECT_TRUE(state_.status(chapter)->dirty);
}

// The other windows hear of a save as of any change on disk, with the
// version written; the watcher knows it for the program's own.
TEST_F(RopeCommands, ASaveIsAnnouncedToTheOtherWindowsAsTheProgramsOwnWrite) {
  const std::string id = opened("text");
  rope_apply_edit(id, 4, 4, "!", state_);
  // Two windows are known. The save comes from main, so only the other window is told.
  app_.labels = {"kestrane-1", "main"};
  save(id);
  const std::string version = project_files::version_of("text!");
  EXPECT_EQ(app_.sent,
            (std::vector<test::RecordingApp::Sent>{
                {"kestrane-1", "file-changed", R"({"path":")" + id + R"(","version":")" + version + R"("})"}}));
  // The written version is recorded as the program's own write to this path, so a watcher seeing
  // the change can tell it apart.
  EXPECT_TRUE(project_files::own_writes().is_own(id, version));
}

TEST_F(RopeCommands, ASaveOnAFullDiskSaysSoAndLeavesNoTemporaryFile) {
  const std::string id = opened("kept");
  // The new text is 256 KiB, four times the 64 KiB file-size limit set in the child, so the write
  // must fail partway.
  rope_apply_edit(id, 0, 4, std::string(256 * 1024, 'x'), state_);
  // A file-size limit (EFBIG, with the signal ignored), in a child so that it stays there.
  EXPECT_EQ(test::in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{64 * 1024, 64 * 1024};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              const std::string error = error_of([&] { save(id); });
              // Prints the wording actually returned, so a mismatch can be read in the child's
              // output.
              if (error != "The disk is full: doc.txt was not saved. Free some space and save again.")
                std::fprintf(stderr, "the save said: %s\n", error.c_str());
              return error == "The disk is full: doc.txt was not saved. Free some space and save again." &&
                     read_all(id) == "kept" && !fs::exists(id + ".kestrane-tmp") && state_.status(id)->dirty;
            }),
            0);
}

// What was read is written back byte for byte: a byte-order mark, every line
// end, characters cut by the edges of the loader's windows.
TEST_F(RopeCommands, ASaveWritesBackExactlyTheBytesRead) {
  // The pieces cover the mark, every line end and one-to-four-byte characters, so the text is read
  // back with all of them cut by window edges.
  const char* pieces[] = {"a",  "\r\n", "\r",       "\n",           "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                          "\v", "\f",   "\xC2\x85", "\xE2\x80\xA8", " "};
  std::string text = "\xEF\xBB\xBF";
  for (std::size_t i = 0; text.size() < 3 * rope_document::kLoadWindow + 7; ++i)
    text += pieces[(i * 7 + i / 5) % std::size(pieces)];
  const std::string id = opened(text);
  rope_apply_edit(id, 1, 1, "x", state_);
  // Inserting x and then removing it leaves the text as read while the document is edited and
  // dirty, so the save writes from the edited document.
  rope_apply_edit(id, 1, 2, "", state_);
  save(id);
  EXPECT_EQ(read_all(id), text);
}

TEST_F(RopeCommands, AnEditDuringTheWriteKeepsTheDocumentDirty) {
  const std::string id = opened("before");
  rope_apply_edit(id, 6, 6, "!", state_);
  rope_document::SaveIo io = rope_document::default_save_io();
  io.log = [](std::string_view) {};
  const auto write = io.write;
  // The hook starts an edit on another thread while the bytes are written. The edit must finish
  // within 20 seconds, which shows that edits do not wait on the save.
  io.write = [&](const std::string& path, std::string_view text) {
    // Another thread edits while the save writes; it must not wait for the save.
    auto edit = std::async(std::launch::async, [&] { return rope_apply_edit(id, 0, 0, "during ", state_); });
    EXPECT_EQ(edit.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the edit waited for the write";
    return write(path, text);
  };
  rope_document::save_document(state_, id, io);
  EXPECT_EQ(read_all(id), "before!");
  // The file holds the text taken before the edit, and because the version moved on, the document
  // stays dirty.
  EXPECT_TRUE(state_.status(id)->dirty);
  EXPECT_EQ(lines(id, 0, 1).text, "during before!");

  // A document reopened during the write is left alone, clean as it opened.
  io.write = [&](const std::string& path, std::string_view text) {
    open(id);
    rope_apply_edit(id, 0, 0, "x", state_);
    return write(path, text);
  };
  rope_document::save_document(state_, id, io);
  EXPECT_TRUE(state_.status(id)->dirty);
}

// A scope left normally leaves the flag clear. One left by an exception poisons it, and every
// later check throws the same text.
TEST(PoisonFlag, AnExceptionInsideTheScopePoisonsForGood) {
  PoisonFlag flag;
  { PoisonFlag::Scope scope(flag); }
  EXPECT_NO_THROW(flag.check());
  EXPECT_THROW(
      {
        PoisonFlag::Scope scope(flag);
        throw std::runtime_error("half done");
      },
      std::runtime_error);
  EXPECT_EQ(error_of([&] { flag.check(); }), "Lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(error_of([&] { flag.check(); }), "Lock poisoned: poisoned lock: another task failed inside");
}

// Sends one command through the harness, waits for its single reply and returns it, failing the
// test if the call is refused or no reply comes.
Reply call(test::DispatchHarness& harness, const std::string& name, const std::string& body) {
  test::ReplyRecorder recorder;
  EXPECT_TRUE(harness.call(name, body, recorder));
  EXPECT_TRUE(recorder.wait_for(1));
  return recorder.replies().at(0);
}

TEST(RopeCommandsDispatch, TakeCamelCaseKeysAndRefuseNegativeNumbers) {
  test::TempDir dir;
  const std::string path = dir.write_file("big.md", "# one\ntwo\n").string();
  test::DispatchHarness harness;
  // The harness gets the program's real command table, so argument names and types are parsed as
  // in the shell.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  // The path written as a JSON string, for pasting into request bodies and expected replies.
  const std::string id = wire::write_compact(wire::Json(path));

  // Arguments use camelCase keys while the replies use snake_case. "# one\ntwo\n" is ten bytes,
  // three lines with the empty last one.
  EXPECT_EQ(call(harness, "rope_open", "{\"path\":" + id + "}").json,
            "{\"file_id\":" + id + ",\"total_lines\":3,\"total_bytes\":10}");
  // Removing the first character returns the line count, still 3.
  EXPECT_EQ(
      call(harness, "rope_apply_edit", "{\"fileId\":" + id + ",\"fromChar\":0,\"toChar\":1,\"insert\":\"\"}").json,
      "3");
  EXPECT_EQ(call(harness, "rope_get_lines", "{\"fileId\":" + id + ",\"startLine\":0,\"endLine\":1}").json,
            "{\"text\":\" one\\n\",\"start_line\":0,\"end_line\":1,\"total_lines\":3}");
  EXPECT_EQ(call(harness, "rope_line_to_char", "{\"fileId\":" + id + ",\"line\":1}").json, "5");
  EXPECT_EQ(call(harness, "rope_save", "{\"fileId\":" + id + "}").json, "null");
  EXPECT_EQ(test::read_all(path), " one\ntwo\n");

  // A negative line number is refused with a message that names the offending key.
  const Reply negative = call(harness, "rope_get_lines", "{\"fileId\":" + id + ",\"startLine\":-1,\"endLine\":1}");
  EXPECT_FALSE(negative.ok);
  EXPECT_NE(negative.json.find("startLine"), std::string::npos) << negative.json;
  EXPECT_EQ(call(harness, "rope_close", "{\"fileId\":" + id + "}").json, "null");
}

}  // namespace
}  // namespace kestrane::commands
