// Whole-file reads take regular files only: a named pipe, a device or a
// socket, at the name itself or behind a link, is refused at once with an
// error naming the file, by every reader of manuscripts, boards, draft notes,
// project configuration, settings and recent projects. A read is bounded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "commands/draft.hpp"
#include "commands/file_text.hpp"
#include "commands/project.hpp"
#include "commands/recent.hpp"
#include "commands/rope_document.hpp"
#include "commands/settings_file.hpp"
#include "services/files/draft_notes.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/watch/file_digest.hpp"
#include "support/file_helpers.hpp"
#include "support/pipe_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/whole_file.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A socket file at `path`; it stays after its descriptor is closed.
void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ::close(fd);
}

// One kind of special file, made at a name the test picks; a named pipe
// behind it is added to `pipes`.
struct Special {
  const char* what;
  const char* kind;  // as the error names it
  std::function<void(const test::TempDir& dir, const fs::path& at, std::vector<fs::path>& pipes)> make;
};

const Special kSpecials[] = {
    {"a named pipe", "named pipe",
     [](const test::TempDir&, const fs::path& at, std::vector<fs::path>& pipes) {
       ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
       pipes.push_back(at);
     }},
    {"a link to a named pipe", "named pipe",
     [](const test::TempDir& dir, const fs::path& at, std::vector<fs::path>& pipes) {
       const fs::path pipe = dir.path() / "elsewhere.fifo";
       if (!fs::exists(fs::symlink_status(pipe))) {
         ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
         pipes.push_back(pipe);
       }
       fs::create_symlink(pipe, at);
     }},
    {"a link to /dev/zero", "character device",
     [](const test::TempDir&, const fs::path& at, std::vector<fs::path>&) { fs::create_symlink("/dev/zero", at); }},
    {"a socket", "socket", [](const test::TempDir&, const fs::path& at, std::vector<fs::path>&) { make_socket(at); }},
};

std::string refusal(const Special& special, const fs::path& at) {
  return std::string("Not a regular file (") + special.kind + "): " + at.string();
}

TEST(WholeFile, ReadsRegularFilesWholeAndNamesEverythingElse) {
  const test::TempDir dir;
  std::string bytes = "left over";
  const fs::path text = dir.write_file("ch.md", std::string(100'000, 'x') + "end");
  EXPECT_EQ(read_whole_file(text.string(), bytes), std::nullopt);
  EXPECT_EQ(bytes, std::string(100'000, 'x') + "end");
  EXPECT_EQ(read_whole_file(dir.write_file("empty.md", "").string(), bytes), std::nullopt);
  EXPECT_EQ(bytes, "");
  // A link to a regular file is read through.
  fs::create_symlink(text, dir.path() / "alias.md");
  EXPECT_EQ(read_whole_file((dir.path() / "alias.md").string(), bytes), std::nullopt);
  EXPECT_EQ(bytes.size(), 100'003u);

  // Folders and missing files keep the system's own texts.
  const auto folder = read_whole_file(dir.path().string(), bytes);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->text, "Is a directory (os error 21)");
  EXPECT_EQ(folder->error_number, EISDIR);
  const auto missing = read_whole_file((dir.path() / "none.md").string(), bytes);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text, "No such file or directory (os error 2)");

  int n = 0;
  for (const Special& special : kSpecials) {
    const fs::path at = dir.path() / ("special-" + std::to_string(++n));
    std::vector<fs::path> pipes;
    special.make(dir, at, pipes);
    std::optional<FileReadFailure> failure;
    test::unless_stuck(pipes, [&] { failure = read_whole_file(at.string(), bytes); });
    ASSERT_TRUE(failure) << special.what;
    EXPECT_EQ(failure->kind, FileReadFailure::Kind::not_regular) << special.what;
    EXPECT_EQ(failure->text, refusal(special, at)) << special.what;
    EXPECT_EQ(bytes, "") << special.what;
  }
}

TEST(WholeFile, ReadsAtMostTheLimit) {
  const test::TempDir dir;
  const fs::path file = dir.write_file("big.md", "12345");
  std::string bytes;
  EXPECT_EQ(read_whole_file(file.string(), bytes, 5), std::nullopt);
  EXPECT_EQ(bytes, "12345");
  const auto failure = read_whole_file(file.string(), bytes, 4);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FileReadFailure::Kind::too_large);
  EXPECT_EQ(failure->text, "File too large (over 4 bytes): " + file.string());
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(too_large_failure("/p/a.md", kWholeFileLimit).text, "File too large (over 512 MiB): /p/a.md");
}

// A file written to between its open and its read is read as it is then:
// whole when it grew (on past the room its old size gave), to its new end
// when it shrank, refused when it grew past the limit; a buffer kept from a
// longer file brings none of its bytes along.
TEST(WholeFile, ReadsAFileChangedSinceItWasOpenedAsItIsNow) {
  struct Case {
    const char* what;
    std::size_t before;
    std::size_t after;
    std::uint64_t limit;
    bool too_large;
  };
  const Case cases[] = {
      {"grown past twice its size", 100'000, 300'000, kWholeFileLimit, false},
      {"grown by a byte", 70'000, 70'001, kWholeFileLimit, false},
      {"shrunk", 100'000, 10, kWholeFileLimit, false},
      {"emptied", 5, 0, kWholeFileLimit, false},
      {"grown past the limit", 100'000, 300'000, 200'000, true},
  };
  const test::TempDir dir;
  std::string bytes(1'000'000, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t i = 0; text.size() < c.after; ++i) text += std::to_string(i) + ' ';
    text.resize(c.after);
    const fs::path file = dir.write_file("ch.md", std::string(c.before, 'o'));
    const RegularFile opened = open_regular_file(file.string());
    ASSERT_FALSE(opened.failure);
    ASSERT_EQ(opened.size, c.before);
    test::write_text_file(file, text);
    const auto failure = read_whole_descriptor(opened.file.get(), opened.size, file.string(), bytes, c.limit);
    if (c.too_large) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind, FileReadFailure::Kind::too_large);
      EXPECT_EQ(bytes, "");
      continue;
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(bytes, text);
  }
}

// Every reader of the program's files, at a place it reads, meets each kind
// of special file and answers at once.
TEST(SpecialFiles, EveryReaderRefusesThemAtOnceNamingTheFile) {
  int n = 0;
  for (const Special& special : kSpecials) {
    SCOPED_TRACE(special.what);
    const test::TempDir dir;
    std::vector<fs::path> pipes;
    auto make = [&](const fs::path& at) {
      fs::create_directories(at.parent_path());
      special.make(dir, at, pipes);
    };
    encoding::EncodingState encodings;
    read_scope::ReadScope scope;
    rope_document::RopeDocumentState ropes;

    // A chapter, or a board or card file, opened in a tab.
    const fs::path chapter = dir.path() / ("chapter-" + std::to_string(++n) + ".md");
    make(chapter);
    // A link that leads out of the chapter's folder (its root, with no
    // project open) is refused as such before anything is opened.
    const bool leads_out = std::string_view(special.what) == "a link to /dev/zero";
    const std::string refused = leads_out ? "Path not allowed: " + chapter.string() +
                                                " leads outside the project; nothing there is read or written"
                                          : "IO error: " + refusal(special, chapter);
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(test::error_of([&] { commands::read_file(chapter.string(), encodings, scope); }), refused);
    });
    // The same file opened as a large document.
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(test::error_of([&] { commands::rope_open(chapter.string(), ropes, scope); }), refused);
    });
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(test::error_of([&] { hash_file_contents(chapter); }), "IO error: " + refusal(special, chapter));
    });

    // A draft note. Both links lead out of the project, and are refused as such.
    const std::string project = (dir.path() / "novel").string();
    const auto refused_in_project = [&](const fs::path& at) {
      return std::string_view(special.what).starts_with("a link")
                 ? "Path not allowed: " + at.string() + " leads outside the project; nothing there is read or written"
                 : "IO error: " + refusal(special, at);
    };
    const fs::path note = draft_notes::note_path(project, project + "/ch.md");
    make(note);
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(test::error_of([&] { commands::read_draft_note(project, project + "/ch.md"); }),
                refused_in_project(note));
    });

    // The project's configuration: the folder still opens.
    const fs::path config = fs::path(project) / ".kestrane" / "project.toml";
    make(config);
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(test::error_of([&] { commands::detect_project(project); }), refused_in_project(config));
    });

    // Settings and recent projects load as if the file were broken.
    const fs::path data_root = dir.path() / "data";
    make(settings::global_settings_path(data_root));
    make(recent::recent_projects_path(data_root));
    test::unless_stuck(pipes, [&] {
      EXPECT_EQ(wire::to_text(settings::load_global_settings(data_root)),
                wire::to_text(settings::default_global_settings()));
    });
    test::unless_stuck(pipes, [&] { EXPECT_TRUE(recent::load_recent_projects(data_root).empty()); });
  }
}

}  // namespace
}  // namespace kestrane
