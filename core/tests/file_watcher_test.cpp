// The file watcher on real folders through real inotify: what windows hear
// of outside changes, and what they do not hear of the program's own writes
// and renames. A probe folder inside the project tells when every earlier
// change has been through a flush, so nothing here waits a fixed time.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "commands/rope_document.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/watch/file_watcher_renames.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/project_files.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_app.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::file_watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Open inotify instances of this process: the system allows few of them.
int inotify_instances() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

void write_outside(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Overwrites from the start with one write(2): exactly one modification
// event. Truncating first gives two, which the kernel merges only while the
// watcher has not read the first yet.
void overwrite_once(const fs::path& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

// A monotonic clock the test moves forward by hand.
class ManualClock {
 public:
  std::chrono::steady_clock::time_point now() const { return start_ + std::chrono::milliseconds(offset_ms_.load()); }
  void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<long long> offset_ms_{0};
};

std::string version_of(const fs::path& file) { return project_files::version_of(test::read_all(file)); }

// Another program's save: a temporary file renamed over the file, one event.
void replace_outside(const fs::path& path, const std::string& content) {
  write_outside(path.string() + ".swp", content);
  fs::rename(path.string() + ".swp", path);
}

class FileWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(probe_dir_);
    state_ = make_state(nullptr);
  }

  std::unique_ptr<FileWatcherState> make_state(RenameSuppressions* renames) {
    FileWatcherState::Options options;
    options.renames = renames;
    return std::make_unique<FileWatcherState>(std::move(options));
  }

  std::string p(const std::string& relative) const { return (dir_.path() / relative).string(); }

  // Returns once every change made before the call has been flushed: the
  // second probe's batch opens only after the first probe's batch is done.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      const std::size_t seen = probe_batches(events_.all());
      const std::string probe = probe_dir_ + "/" + std::to_string(++probes_);
      const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
      ASSERT_TRUE(events_.wait_until([&](const auto& sent) { return probe_batches(sent) > seen; }))
          << "the watcher reported nothing for " << probe;
    }
  }

  // Paths of the `event`s sent so far, the probe folder's left out.
  std::vector<std::string> heard(std::string_view event) const {
    std::vector<std::string> paths;
    for (const auto& [path, version] : heard_with_versions(event)) paths.push_back(path);
    return paths;
  }

  // The same with the version each event carried ("" for none).
  std::vector<std::pair<std::string, std::string>> heard_with_versions(std::string_view event) const {
    std::vector<std::pair<std::string, std::string>> heard;
    for (const auto& emitted : events_.all()) {
      if (emitted.event != event) continue;
      const auto payload = nlohmann::json::parse(emitted.payload);
      std::string path = payload.at("path").get<std::string>();
      if (path == probe_dir_ || path.starts_with(probe_dir_ + "/")) continue;
      heard.emplace_back(std::move(path), payload.value("version", ""));
    }
    return heard;
  }

  static std::size_t probe_batches(const std::vector<test::Emitted>& sent) {
    std::size_t count = 0;
    for (const auto& emitted : sent) {
      if (emitted.event == "directory-changed" && emitted.payload.find("/.probe\"") != std::string::npos) ++count;
    }
    return count;
  }

  test::TempDir dir_{"kestrane-watch"};
  std::string root_ = dir_.path().string();
  std::string probe_dir_ = root_ + "/.probe";
  ManualClock clock_;
  test::RecordingEvents events_;
  std::unique_ptr<FileWatcherState> state_;  // after the sink: it sends until it goes
  int probes_ = 0;
};

using Paths = std::vector<std::string>;

TEST_F(FileWatcher, OutsideSaveThroughATemporaryFileIsOneFolderChangeAndOneFileChange) {
  dir_.write_file("a.md", "first");
  // The page's path may differ in separators; it names the same file.
  state_->register_open_file(root_ + "//a.md");
  state_->start(root_, events_);

  write_outside(p("a.md.swp"), "second");
  fs::rename(p("a.md.swp"), p("a.md"));
  settle();

  EXPECT_EQ(heard("directory-changed"), Paths{root_});
  EXPECT_EQ(heard("file-changed"), Paths{p("a.md")});
}

TEST_F(FileWatcher, UnchangedContentAndDeletionRaiseNoFileChange) {
  dir_.write_file("a.md", "same");
  dir_.write_file("b.md", "gone soon");
  state_->register_open_file(p("a.md"));
  state_->register_open_file(p("b.md"));
  state_->start(root_, events_);

  write_outside(p("a.md"), "same");
  ::chmod(p("a.md").c_str(), 0600);
  fs::remove(p("b.md"));
  settle();

  EXPECT_EQ(heard("directory-changed"), Paths{root_});
  EXPECT_EQ(heard("file-changed"), Paths{});
}

TEST_F(FileWatcher, OwnWritesAreNeverReportedAndAnOutsideChangeCarriesItsVersion) {
  dir_.write_file("a.md", "draft");
  dir_.write_file("restored.md", "draft");
  encoding::EncodingState encodings;
  read_scope::ReadScope scope;
  state_->register_open_file(p("a.md"));
  state_->register_open_file(p("restored.md"));
  state_->start(root_, events_);

  // A save, and a write through the owner of the project's files (a
  // restore, a sync download), with nothing announced beforehand.
  commands::write_file(p("a.md"), "saved by the page", std::nullopt, encodings, scope);
  project_files::ProjectFiles(root_).write("restored.md", "restored from a snapshot");
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{root_}) << "the temporary file names no folder of its own";
  EXPECT_EQ(heard("file-changed"), Paths{});

  replace_outside(p("a.md"), "changed by someone else");
  settle();
  using Heard = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(heard_with_versions("file-changed"), (Heard{{p("a.md"), version_of(p("a.md"))}}));
  for (const auto& [folder, version] : heard_with_versions("directory-changed")) EXPECT_EQ(version, "") << folder;

  // Once someone else changed the file, the program's earlier content coming
  // back is a change too.
  replace_outside(p("a.md"), "saved by the page");
  settle();
  EXPECT_EQ(heard("file-changed"), (Paths{p("a.md"), p("a.md")}));
}

TEST_F(FileWatcher, TouchOrChmodLongAfterOwnSaveIsNoChange) {
  // A UTF-8 file, a Chinese file written back in GB18030 (so the bytes
  // written are not the text sent), and a rope document's save.
  const fs::path fixtures = fs::path(KESTRANE_TEST_FIXTURES) / "encodings";
  dir_.write_file("a.md", "draft");
  dir_.write_file("chinese.md", test::read_all(fixtures / "gbk.txt"));
  dir_.write_file("rope.md", "rope draft");
  encoding::EncodingState encodings;
  read_scope::ReadScope scope;
  rope_document::RopeDocumentState ropes;
  ASSERT_EQ(commands::read_file(p("chinese.md"), encodings, scope).text, test::read_all(fixtures / "gbk.utf8"));
  const Paths files{p("a.md"), p("chinese.md"), p("rope.md")};
  for (const std::string& file : files) state_->register_open_file(file);
  state_->start(root_, events_);

  commands::write_file(p("a.md"), "saved by the page", std::nullopt, encodings, scope);
  commands::write_file(p("chinese.md"), "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\xA2", std::nullopt, encodings,
                       scope);  // 中文 •
  ASSERT_EQ(test::read_all(p("chinese.md")), "\xD6\xD0\xCE\xC4 \x81\x36\xA6\x31");
  commands::rope_open(p("rope.md"), ropes, scope);
  commands::rope_apply_edit(p("rope.md"), 0, 0, "saved ", ropes);
  test::RecordingApp app;
  commands::rope_save(command::CallingWindow{"main"}, p("rope.md"), ropes, scope, app);
  settle();
  ASSERT_EQ(heard("file-changed"), Paths{});

  // A backup or sync tool touches the files after the saves.
  for (const std::string& file : files) {
    ASSERT_EQ(::utime(file.c_str(), nullptr), 0) << file;
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0) << file;
  }
  settle();
  EXPECT_EQ(heard("file-changed"), Paths{}) << "the content is what the program wrote";

  for (const std::string& file : files) overwrite_once(file, "changed by someone else, and longer");
  settle();
  Paths changed = heard("file-changed");
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, files);
}

TEST_F(FileWatcher, RenameItemIsSilentOnceAndLaterChangesOfItsPathsAreHeard) {
  dir_.write_file("a.md", "text");
  dir_.write_file("folder/inside.md", "text");
  encoding::EncodingState encodings;
  read_scope::ReadScope scope;
  state_->register_open_file(p("a.md"));
  state_->start(root_, events_);

  EXPECT_EQ(commands::rename_item(p("a.md"), "b.md", std::nullopt, encodings, scope), p("b.md"));
  EXPECT_EQ(commands::rename_item(p("folder"), "renamed", std::nullopt, encodings, scope), p("renamed"));
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{});
  EXPECT_EQ(heard("file-changed"), Paths{});

  // The renamed folder is still watched, under its new name.
  write_outside(p("b.md"), "edited");
  write_outside(p("renamed/inside.md"), "edited");
  settle();
  EXPECT_EQ(heard("directory-changed"), (Paths{root_, p("renamed")}));
}

TEST_F(FileWatcher, SuppressedRenameThatNeverHappensStopsHidingChangesWhenItExpires) {
  RenameSuppressions renames([this] { return clock_.now(); });
  state_ = make_state(&renames);
  dir_.write_file("a.md", "one");
  state_->register_open_file(p("a.md"));
  state_->start(root_, events_);

  renames.suppress(p("a.md"), p("elsewhere.md"));
  overwrite_once(p("a.md"), "two");
  settle();
  EXPECT_EQ(heard("file-changed"), Paths{}) << "a live entry hides the next message of its path";

  renames.suppress(p("a.md"), p("elsewhere.md"));
  clock_.advance(RenameSuppressions::kLifetime);
  overwrite_once(p("a.md"), "three");
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{root_});
  EXPECT_EQ(heard("file-changed"), Paths{p("a.md")});
}

// The program's own renames, as another window asks after a file it finds
// gone: an entry renamed, or one inside a folder renamed, until they expire.
TEST(RecentRenames, SayWhereAnEntryOrOneInsideARenamedFolderWentUntilTheyExpire) {
  ManualClock clock;
  RecentRenames renames([&clock] { return clock.now(); });
  renames.record("/p/a.md", "/p/b.md");
  renames.record("/p/notes", "/p/ideas");
  for (const auto& [asked, went] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"/p/a.md", "/p/b.md"},
           {"/p/notes", "/p/ideas"},
           {"/p/notes/part/c.md", "/p/ideas/part/c.md"},
           {"/p/notes.md", std::nullopt},
           {"/p/a.md.bak", std::nullopt},
           {"/p", std::nullopt},
           {"/q/a.md", std::nullopt},
       }) {
    EXPECT_EQ(renames.renamed_to(asked), went) << asked;
  }
  clock.advance(RecentRenames::kLifetime);
  EXPECT_EQ(renames.renamed_to("/p/a.md"), std::nullopt);
  EXPECT_EQ(renames.renamed_to("/p/notes/part/c.md"), std::nullopt);
}

TEST_F(FileWatcher, FoldersMadeAfterTheStartAreWatchedToo) {
  state_->start(root_, events_);
  fs::create_directories(p("new/deeper/deepest"));
  settle();
  dir_.write_file("new/deeper/deepest/x.md", "x");
  dir_.write_file("new/y.md", "y");
  settle();

  const Paths folders = heard("directory-changed");
  for (const std::string& folder : {p("new/deeper/deepest"), p("new")}) {
    EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;
  }
  EXPECT_EQ(state_->watched_folders(), 5u) << "the root, the probe folder and the three new ones";
}

TEST_F(FileWatcher, RootsOwnEntryNamesTheRoot) {
  state_->start(root_, events_);
  ::chmod(root_.c_str(), 0750);
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{root_});
}

TEST_F(FileWatcher, SecondStartSwitchesRootsAndClosesTheFirstWatch) {
  const int before = inotify_instances();
  const test::TempDir other("kestrane-watch-other");
  state_->start(other.path().string(), events_);
  EXPECT_EQ(inotify_instances(), before + 1);
  state_->start(root_, events_);
  EXPECT_EQ(inotify_instances(), before + 1);

  other.write_file("ignored.md", "x");
  dir_.write_file("heard.md", "x");
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{root_});

  state_->stop();
  EXPECT_EQ(inotify_instances(), before);
  state_->stop();  // nothing running: nothing to do
}

TEST_F(FileWatcher, BadInputFailsAndLeavesTheRunningWatchAlone) {
  dir_.write_file("file.md", "x");
  state_->start(root_, events_);
  const int instances = inotify_instances();

  EXPECT_EQ(test::error_of([&] { state_->start(p("file.md"), events_); }), "Not a directory: " + p("file.md"));
  EXPECT_EQ(test::error_of([&] { state_->start(p("missing"), events_); }), "Not a directory: " + p("missing"));
  // The system would see only the folder before the NUL.
  const std::string with_nul = root_ + std::string("\0/elsewhere", 11);
  EXPECT_EQ(test::error_of([&] { state_->start(with_nul, events_); }), "Path not allowed: " + with_nul);
  EXPECT_EQ(test::error_of([&] { state_->register_open_file(root_); }), "File not found: " + root_);
  EXPECT_EQ(test::error_of([&] { state_->register_open_file(p("missing.md")); }), "File not found: " + p("missing.md"));
  state_->unregister_open_file(p("never-registered.md"));
  EXPECT_EQ(inotify_instances(), instances);

  write_outside(p("file.md"), "y");
  settle();
  EXPECT_EQ(heard("directory-changed"), Paths{root_});
}

// Opening a file for the editor reads it and makes it an open file in one
// call, registered before it is read: the page never holds a text the
// watcher takes for the file's latest while a newer one is on disk.
TEST_F(FileWatcher, AFileReadToBeOpenedIsAnOpenFileAndOneThatCannotBeReadIsNot) {
  dir_.write_file("a.md", "opened");
  dir_.write_file("b.md", "only read");
  encoding::EncodingState encodings;
  read_scope::ReadScope scope;
  state_->start(root_, events_);

  const commands::TextFile opened = commands::read_and_open_file({}, p("a.md"), true, encodings, scope, *state_);
  const commands::TextFile read = commands::read_file(p("a.md"), encodings, scope);
  EXPECT_EQ(opened.text, read.text);
  EXPECT_EQ(opened.encoding, read.encoding);
  EXPECT_EQ(opened.version, read.version);
  EXPECT_TRUE(state_->is_open_file(p("a.md")));
  commands::read_and_open_file({}, p("b.md"), std::nullopt, encodings, scope, *state_);
  EXPECT_FALSE(state_->is_open_file(p("b.md")));

  replace_outside(p("a.md"), "changed by someone else");
  replace_outside(p("b.md"), "changed too");
  settle();
  EXPECT_EQ(heard_with_versions("file-changed"),
            (std::vector<std::pair<std::string, std::string>>{{p("a.md"), version_of(p("a.md"))}}));

  // A file that cannot be read is no open file, unless it was one before.
  EXPECT_EQ(test::error_of([&] { commands::read_and_open_file({}, p("none.md"), true, encodings, scope, *state_); }),
            "File not found: " + p("none.md"));
  EXPECT_FALSE(state_->is_open_file(p("none.md")));
  dir_.write_file("gone.md", "open in a tab");
  state_->register_open_file(p("gone.md"));
  fs::remove(p("gone.md"));
  EXPECT_THROW(commands::read_and_open_file({}, p("gone.md"), true, encodings, scope, *state_), AppError);
  EXPECT_TRUE(state_->is_open_file(p("gone.md")));
}

// Two windows with the same file open: the one that closes it leaves it
// open for the other, which still hears of a change made outside.
TEST_F(FileWatcher, AFileTwoWindowsHaveOpenIsHeardUntilBothCloseIt) {
  dir_.write_file("a.md", "one");
  encoding::EncodingState encodings;
  read_scope::ReadScope scope;
  state_->start(root_, events_, "main");
  commands::read_and_open_file({"main"}, p("a.md"), true, encodings, scope, *state_);
  commands::read_and_open_file({"window-2"}, p("a.md"), true, encodings, scope, *state_);
  state_->unregister_open_file(p("a.md"), "window-2");
  EXPECT_TRUE(state_->is_open_file(p("a.md"), "main"));
  EXPECT_FALSE(state_->is_open_file(p("a.md"), "window-2"));
  replace_outside(p("a.md"), "two");
  settle();
  EXPECT_EQ(heard("file-changed"), Paths{p("a.md")});

  state_->unregister_open_file(p("a.md"), "main");
  replace_outside(p("a.md"), "three");
  settle();
  EXPECT_EQ(heard("file-changed"), Paths{p("a.md")}) << "no window has it open any more";
}

TEST_F(FileWatcher, UnregisteredFileIsNoLongerReported) {
  dir_.write_file("a.md", "one");
  state_->register_open_file(p("a.md"));
  state_->unregister_open_file(p("a.md"));
  state_->start(root_, events_);
  write_outside(p("a.md"), "two");
  settle();
  EXPECT_EQ(heard("file-changed"), Paths{});
}

}  // namespace
}  // namespace kestrane::file_watcher
