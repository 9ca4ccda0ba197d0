// The writer's work with descriptors about to run out: each job run again and
// again with one more descriptor to spare, from none up to enough. Each run
// either does the whole job or fails saying the descriptors ran out; none
// leaves a descriptor open, a half-written file or a temporary file behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/draft.hpp"
#include "commands/export.hpp"
#include "commands/export_state.hpp"
#include "commands/publish.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/child_process.hpp"
#include "services/export/pandoc.hpp"
#include "services/export/pandoc_export.hpp"
#include "services/files/project_files.hpp"
#include "services/files/recovery_copies.hpp"
#include "services/snapshots/snapshots.hpp"
#include "services/sync/sync_config.hpp"
#include "services/sync/sync_engine.hpp"
#include "services/watch/recursive_watch.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "support/webdav_server.hpp"

namespace kestrane {
namespace descriptor_limit {

namespace fs = std::filesystem;
using test::read_all;

// The descriptors open now, each with what it leads to.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> open;
  std::vector<int> numbers;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    numbers.push_back(std::atoi(entry.path().filename().c_str()));
  }
  for (const int fd : numbers) {
    std::error_code error;
    const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error) open[fd] = target.string();  // the listing's own is gone by now
  }
  return open;
}

// Every name below `folder`, as paths relative to it.
std::vector<std::string> names_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kOutOfDescriptors = "Too many open files";

// Runs `job` with 0, 1, 2, ... descriptors to spare until it succeeds (and
// twice more), after a first run with descriptors to be had (see
// ScarceDescriptors). After each run, with the descriptors back, `check` is
// given the run's error ("" when it succeeded); the descriptors open are
// those open before it.
void sweep(const std::function<void()>& job, const std::function<void(const std::string& error)>& check,
           int most = 96) {
  // The failures the jobs meet, once while descriptors are to be had (see ScarceDescriptors).
  for (const std::error_category* category : {&std::generic_category(), &std::system_category()}) {
    const std::system_error failure(EMFILE, *category);
    EXPECT_NE(std::string(failure.what()), "");
    EXPECT_NE(failure.code().message(), "");
  }
  job();
  check("");
  int after_success = 0;
  for (int spare = 0; spare <= most && after_success < 2; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const std::map<int, std::string> before = open_descriptors();
    std::exception_ptr failed;
    {
      const test::ScarceDescriptors scarce(spare);
      try {
        job();
      } catch (...) {
        failed = std::current_exception();
      }
    }
    // Looked at with the descriptors back (see ScarceDescriptors).
    std::string error;
    if (failed) {
      try {
        std::rethrow_exception(failed);
      } catch (const std::exception& failure) {
        error = failure.what();
        if (error.empty()) error = "(an error with no text)";
      }
    }
    if (error.empty()) ++after_success;
    EXPECT_EQ(open_descriptors(), before) << "descriptors left open";
    if (!error.empty()) {
      EXPECT_NE(error.find(kOutOfDescriptors), std::string::npos) << error;
    }
    check(error);
  }
  EXPECT_GT(after_success, 0) << "never succeeded";
}

TEST(DescriptorLimit, ASaveIsWholeOrNotDoneAndLeavesNothingBehind) {
  test::TempDir project;
  project.write_file("vol/ch.md", "old");
  const project_files::ProjectFiles files(project.path().string());
  const std::string chapter = (project.path() / "vol/ch.md").string();
  int round = 0;
  std::string last = "old";
  std::string written;
  sweep(
      [&] {
        written = "text of round " + std::to_string(++round);
        files.write(chapter, written);
      },
      [&](const std::string& error) {
        const std::string now = read_all(chapter);
        if (error.empty()) {
          EXPECT_EQ(now, written);
          last = now;
        } else {
          EXPECT_EQ(now, last) << "a failed save changed the chapter";
        }
        EXPECT_EQ(names_below(project.path()), (std::vector<std::string>{"vol", "vol/ch.md"}));
      });
}

// A download keeps measuring the room where it goes while it holds the
// descriptors it has, also when no other is to be had: the disk is not filled
// unchecked.
TEST(DescriptorLimit, AFoldersFreeSpaceIsMeasuredWithNoDescriptorToSpare) {
  test::TempDir project;
  project.write_file("vol/part/ch.md", "x");
  const project_files::ProjectFiles files(project.path().string());
  std::optional<std::uint64_t> measured;
  {
    const test::ScarceDescriptors none(0);
    measured = files.free_space("vol/part");
  }
  EXPECT_TRUE(measured.has_value());
}

TEST(DescriptorLimit, ABatchIsWholeOrNotDone) {
  test::TempDir project;
  const project_files::ProjectFiles files(project.path().string());
  const std::vector<std::string> names = {"a.md", "sub/b.md", "sub/deeper/c.md"};
  for (const std::string& name : names) project.write_file(name, "old");
  int round = 0;
  std::string written;
  sweep(
      [&] {
        written = "round " + std::to_string(++round);
        std::vector<project_files::BatchWrite> batch;
        for (const std::string& name : names)
          batch.push_back({(project.path() / name).string(), written, false, std::nullopt, std::nullopt});
        files.write_batch(batch);
      },
      [&](const std::string& error) {
        for (const std::string& name : names) {
          const std::string now = read_all(project.path() / name);
          if (error.empty()) {
            EXPECT_EQ(now, written) << name;
          }
          EXPECT_TRUE(now == "old" || now.starts_with("round ")) << name << ": " << now;
        }
        EXPECT_EQ(names_below(project.path()),
                  (std::vector<std::string>{"a.md", "sub", "sub/b.md", "sub/deeper", "sub/deeper/c.md"}));
      });
}

TEST(DescriptorLimit, ARecoveryCopyIsWrittenWholeOrNotAtAll) {
  test::TempDir project;
  project.write_file("ch.md", "saved");
  const std::string chapter = (project.path() / "ch.md").string();
  recovery_copies::Owners windows;
  int round = 0;
  std::string written;
  std::optional<std::string> last;
  sweep(
      [&] {
        // A window that starts anew each round: its lock and folder are made again.
        windows.remove("main", project.path().string(), chapter + ".~recovery");
        last.reset();
        written = "unsaved " + std::to_string(++round);
        windows.write("main", project.path().string(), chapter + ".~recovery", written);
      },
      [&](const std::string& error) {
        const std::optional<std::string> now = windows.read("main", project.path().string(), chapter + ".~recovery");
        if (error.empty()) {
          EXPECT_EQ(now, written);
        } else {
          EXPECT_TRUE(!now || *now == written) << *now;
        }
        for (const std::string& name : names_below(project.path())) {
          EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
        }
      });
  // Another window takes nothing of a live window's.
  EXPECT_TRUE(windows.take("other", project.path().string(), std::nullopt).empty());
}

// A note two chapters shared before each had its own, settled short of
// descriptors: each chapter shows it afterwards, whether the settling ran
// out half-way or not. A settling cut short is done again, never marked done.
TEST(DescriptorLimit, ASharedNoteSettledShortOfDescriptorsStaysWithEachChapter) {
  std::vector<std::unique_ptr<test::TempDir>> projects;
  const std::vector<std::string> chapters = {"a__b/c.md", "a/b__c.md"};
  // One project each round, made while descriptors are to be had.
  const auto fresh = [&] {
    auto& project = projects.emplace_back(std::make_unique<test::TempDir>());
    for (const std::string& chapter : chapters) project->write_file(chapter, "text");
    project->write_file(".kestrane/drafts/a__b__c.md.draft.md", "the note written then");
  };
  fresh();
  sweep(
      [&] {
        const std::string root = projects.back()->path().string();
        commands::read_draft_note(root, root + "/" + chapters.front());
      },
      [&](const std::string&) {
        const std::string root = projects.back()->path().string();
        for (const std::string& chapter : chapters)
          EXPECT_EQ(commands::read_draft_note(root, root + "/" + chapter), "the note written then") << chapter;
        fresh();
      });
}

// A note written from the text its panel showed, short of descriptors: it is
// written or the write fails, never answered as of a chapter gone or a note
// changed elsewhere when neither is so (a look that could not be made is no
// answer).
TEST(DescriptorLimit, ANoteWrittenFromTheTextShownIsWrittenOrFailsNeverTakenForGone) {
  test::TempDir project;
  project.write_file("vol/ch.md", "text");
  const std::string root = project.path().string();
  const std::string chapter = root + "/vol/ch.md";
  int round = 0;
  std::string shown;
  std::string typed;
  std::optional<std::optional<commands::DraftNoteWrite>> answer;
  commands::write_draft_note(root, chapter, "");
  sweep(
      [&] {
        answer.reset();
        shown = *commands::read_draft_note(root, chapter);
        typed = "round " + std::to_string(++round);
        answer = commands::write_draft_note(root, chapter, typed, shown);
      },
      [&](const std::string& error) {
        const std::optional<std::string> now = commands::read_draft_note(root, chapter);
        if (error.empty()) {
          ASSERT_TRUE(answer.has_value());
          EXPECT_EQ(*answer, std::nullopt) << "written";
          EXPECT_EQ(now, typed);
        } else {
          EXPECT_TRUE(now == typed || now == shown) << *now;
        }
      });
}

std::optional<pandoc::Found> installed() { return pandoc::find(std::nullopt); }

TEST(DescriptorLimit, AnExportIsWholeOrNotMadeInEveryFormat) {
  ASSERT_TRUE(installed()) << "pandoc is installed by scripts/setup";
  test::TempDir book;
  test::TempDir temp;
  const std::vector<std::string> inputs = {book.write_file("01.md", "# One\n\nA *dark* night.\n").string(),
                                           book.write_file("02.md", "# Two\n\nMorning.\n").string()};
  for (const std::string format : {"html", "docx", "epub"}) {
    SCOPED_TRACE(format);
    const test::TempDir out;
    const fs::path output = out.path() / ("book." + format);
    sweep(
        [&] {
          fs::remove(output);
          pandoc::export_files({inputs, output.string(), format, {"--metadata=title:Book"}, {book.path().string()}},
                               installed, temp.path());
        },
        [&](const std::string& error) {
          EXPECT_EQ(fs::exists(output), error.empty());
          if (error.empty()) {
            EXPECT_GT(fs::file_size(output), 100u);
          }
          const std::vector<std::string> left = names_below(out.path());
          for (const std::string& name : left) {
            EXPECT_TRUE(name == output.filename().string() || name == "book_files") << name;
          }
          EXPECT_TRUE(fs::is_empty(temp.path())) << names_below(temp.path()).front();
        });
  }
}

// Short of descriptors, a book with pictures is made with each chapter's own
// picture, or not at all: never without one, nor with another chapter's.
TEST(DescriptorLimit, AnExportHoldsEachChaptersPicturesOrIsNotMade) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir temp;
  const std::string red = std::string("\x89PNG\r\n\x1a\n", 8) + "red";
  const std::string blue = std::string("\x89PNG\r\n\x1a\n", 8) + "blue";
  book.write_file("a/img/map.png", red);
  book.write_file("b/img/map.png", blue);
  const std::vector<std::string> inputs = {book.write_file("a/ch1.md", "# One\n\n![one](img/map.png)\n").string(),
                                           book.write_file("b/ch2.md", "# Two\n\n![two](img/map.png)\n").string()};
  const test::TempDir out;
  const fs::path output = out.path() / "book.epub";
  sweep(
      [&] {
        fs::remove(output);
        pandoc::export_files({inputs, output.string(), "epub", {"--metadata=title:Book"}, {book.path().string()}},
                             installed, temp.path());
      },
      [&](const std::string& error) {
        EXPECT_EQ(fs::exists(output), error.empty());
        if (error.empty()) {
          // The pictures the book holds, in its order.
          std::vector<std::string> held;
          std::istringstream members(test::run_child({"unzip", "-Z1", output.string()}).out);
          for (std::string member; std::getline(members, member);) {
            if (member.find("media/") != std::string::npos) {
              held.push_back(test::run_child({"unzip", "-p", output.string(), member}).out);
            }
          }
          std::sort(held.begin(), held.end());
          std::vector<std::string> expected = {red, blue};
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(held, expected);
        }
        EXPECT_TRUE(fs::is_empty(temp.path())) << names_below(temp.path()).front();
      },
      160);
}

TEST(DescriptorLimit, APostsConversionGivesItsPageOrSaysWhy) {
  ASSERT_TRUE(installed());
  test::TempDir data;
  // A conversion's failure once while descriptors are to be had (see ScarceDescriptors).
  try {
    pandoc::markdown_to_html(std::nullopt, "");
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()), "");
  }
  std::string page;
  sweep([&] { page = commands::convert_markdown_with_settings(data.path(), "# Title\n\nA *post*.\n"); },
        [&](const std::string& error) {
          if (error.empty()) {
            EXPECT_NE(page.find("<em>post</em>"), std::string::npos) << page;
          }
          if (!error.empty()) {
            EXPECT_TRUE(error.starts_with("Pandoc conversion failed: ")) << error;
          }
        });
}

TEST(DescriptorLimit, SnapshotsAreWholeOrNotListedAndARestoreIsWholeOrNotDone) {
  test::TempDir data;
  test::TempDir project;
  for (int i = 0; i < 6; ++i)
    project.write_file("vol" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md", "old");
  const std::string dir = project.path().string();
  std::int64_t now = 1000;
  sweep([&] { snapshots::create_snapshot(data.path(), dir, "s", ++now); },
        [&](const std::string&) {
          for (const auto& meta : snapshots::list_snapshots(data.path(), dir)) {
            EXPECT_EQ(meta.file_count, 6u) << meta.id;
          }
        });
  const std::string id = snapshots::create_snapshot(data.path(), dir, "old", ++now).id;
  for (int i = 0; i < 6; ++i)
    project.write_file("vol" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md", "new");
  const std::vector<std::string> names = names_below(project.path());
  sweep([&] { snapshots::restore_snapshot(data.path(), dir, id, ++now); },
        [&](const std::string& error) {
          for (int i = 0; i < 6; ++i) {
            const std::string chapter = "vol" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md";
            const std::string now_text = read_all(project.path() / chapter);
            if (error.empty()) {
              EXPECT_EQ(now_text, "old");
            }
            EXPECT_TRUE(now_text == "old" || now_text == "new") << now_text;
            project.write_file(chapter, "new");  // for the next run
          }
          EXPECT_EQ(names_below(project.path()), names);
        });
}

TEST(DescriptorLimit, ASyncRunEndsOrSaysWhyAndLeavesNoTemporaryFile) {
  test::TempDir served_parent("kestrane-dav");
  test::TempDir root("kestrane-root");
  test::TempDir devices("kestrane-devices");
  const fs::path served = served_parent.path() / "root";
  fs::create_directories(served);
  const fs::path project = devices.path() / "My Novel";
  test::RcloneWebDav server(served, "ana", "pw");
  fs::create_directories(project / "vol");
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url() + "/", "ana", "pw", 30});
  test::TempDir other_root("kestrane-root-b");
  const fs::path other = devices.path() / "b" / "My Novel";
  fs::create_directories(other);
  sync::save_sync_config(other_root.path(), other.string(), {true, server.base_url() + "/", "ana", "pw", 30});
  {
    // A failed request once while descriptors are to be had (see ScarceDescriptors).
    test::TempDir nowhere_root;
    sync::save_sync_config(nowhere_root.path(), project.string(), {true, "http://127.0.0.1:1/", "ana", "pw", 30});
    EXPECT_FALSE(sync::sync_now(nowhere_root.path(), project.string()).errors.empty());
  }
  int round = 1;
  test::write_text_file(project / "vol" / "a1.md", "from a");
  sweep(
      [&] {
        const sync::SyncStatus status = sync::sync_now(root.path(), project.string());
        std::string errors;
        for (const std::string& line : status.errors) errors += line + "\n";
        if (!errors.empty()) throw std::runtime_error(errors);
      },
      [&](const std::string&) {
        for (const std::string& name : names_below(project)) {
          EXPECT_EQ(name.find("kestrane-tmp"), std::string::npos) << name;
        }
        // A new chapter for the next run to send.
        test::write_text_file(project / "vol" / ("a" + std::to_string(++round) + ".md"), "from a");
      });
  ASSERT_EQ(sync::sync_now(root.path(), project.string()).errors, std::vector<std::string>{});
  // What was sent arrives whole on the other computer.
  const sync::SyncStatus received = sync::sync_now(other_root.path(), other.string());
  EXPECT_TRUE(received.errors.empty()) << received.errors.front();
  for (int i = 1; i <= round; ++i) {
    EXPECT_EQ(read_all(other / "vol" / ("a" + std::to_string(i) + ".md")), "from a") << i;
  }
}

// An export's Stop made while no descriptor was to be had has nothing to
// wake the run with: the run still sees it within a second or so.
TEST(DescriptorLimit, AStopMadeShortOfDescriptorsStillEndsTheRun) {
  std::optional<child_process::Cancel> stop;
  {
    const test::ScarceDescriptors none(0);
    stop.emplace();
  }
  ASSERT_EQ(stop->wake_fd(), -1);
  const auto started = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop->fire();
  });
  child_process::Options by_name;
  by_name.search_path = true;
  const child_process::Outcome outcome =
      child_process::run("sleep", {"60"}, by_name, {}, {std::chrono::seconds(60)}, &*stop);
  writer.join();
  EXPECT_TRUE(outcome.stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Three windows sync the same project at once: one run after the other, each
// whole, and every file reaches the server once.
TEST(DescriptorLimit, RunsOfOneProjectsSyncTakeTurns) {
  test::TempDir served_parent("kestrane-dav");
  test::TempDir root("kestrane-root");
  test::TempDir devices("kestrane-devices");
  const fs::path served = served_parent.path() / "root";
  fs::create_directories(served);
  const fs::path project = devices.path() / "My Novel";
  test::RcloneWebDav server(served, "ana", "pw");
  for (int i = 0; i < 30; ++i)
    test::write_text_file(project / ("vol" + std::to_string(i % 3)) / ("ch" + std::to_string(i) + ".md"),
                          "text " + std::to_string(i));
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url() + "/", "ana", "pw", 30});
  std::vector<sync::SyncStatus> runs(3);
  std::vector<std::thread> windows;
  for (int window = 0; window < 3; ++window) {
    windows.emplace_back([&, window] { runs[window] = sync::sync_now(root.path(), project.string()); });
  }
  for (std::thread& window : windows) window.join();
  std::size_t uploaded = 0;
  for (const sync::SyncStatus& run : runs) {
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(run.conflicts.empty());
    uploaded += run.files_uploaded;
  }
  EXPECT_EQ(uploaded, 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(read_all(served / "kestrane" / "My Novel" / ("vol" + std::to_string(i % 3)) /
                       ("ch" + std::to_string(i) + ".md")),
              "text " + std::to_string(i));
  }
}

// Two windows export the same book to one file at once: the file is one
// whole book, and nothing of either run is left beside it.
TEST(DescriptorLimit, TwoExportsToOneFileLeaveOneWholeBook) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir temp;
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "A line of the chapter, number " + std::to_string(i) + ".\n\n";
  const std::vector<std::string> inputs = {book.write_file("01.md", "# One\n\n" + long_text).string()};
  for (const std::string format : {"html", "docx", "epub"}) {
    SCOPED_TRACE(format);
    const test::TempDir out;
    const fs::path output = out.path() / ("book." + format);
    std::vector<std::thread> windows;
    std::vector<std::string> answers(2);
    for (int window = 0; window < 2; ++window) {
      windows.emplace_back([&, window] {
        try {
          answers[window] = pandoc::export_files({inputs, output.string(), format, {"--metadata=title:Book"}},
                                                 installed, temp.path());
        } catch (const std::exception& error) {
          answers[window] = error.what();
        }
      });
    }
    for (std::thread& window : windows) window.join();
    EXPECT_EQ(answers, std::vector<std::string>(2, "Export complete: " + output.string()));
    std::vector<std::string> expected = {output.filename().string()};
    if (format == "html") {
      const std::string page = read_all(output);
      EXPECT_NE(page.find("number 1999."), std::string::npos);
      EXPECT_TRUE(page.ends_with("</html>\n")) << page.substr(page.size() - 40);
    } else {
      EXPECT_EQ(test::run_child({"unzip", "-tq", output.string()}).exit_code, 0);
    }
    EXPECT_EQ(names_below(out.path()), expected);
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
}

// The writer's work done fifty times over (an export and a post's conversion
// in every tenth round), as the windows run it: no round keeps a descriptor.
TEST(DescriptorLimit, FiftyRoundsOfTheWritersWorkKeepNoDescriptor) {
  ASSERT_TRUE(installed());
  test::TempDir data;
  test::TempDir project;
  test::TempDir out;
  const std::string chapter = project.write_file("vol/ch.md", "# One\n\nText.\n").string();
  const project_files::ProjectFiles files(project.path().string());
  recovery_copies::Owners windows;
  commands::ExportState runs;
  const std::map<int, std::string> before = open_descriptors();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    files.write(chapter, "# One\n\nText of round " + std::to_string(round) + ".\n");
    windows.write("main", project.path().string(), chapter + ".~recovery", "unsaved");
    windows.remove("main", project.path().string(), chapter + ".~recovery");
    snapshots::create_snapshot(data.path(), project.path().string(), "round", 1000 + round);
    if (round % 10 != 0) continue;  // Pandoc's runs take long: every tenth round
    {
      const commands::ExportState::Running running(runs, "main");
      EXPECT_TRUE(commands::export_with_settings(data.path(), {chapter}, (out.path() / "book.html").string(), "html",
                                                 {}, {project.path().string()}, running.cancel())
                      .starts_with("Export complete"));
    }
    EXPECT_NE(commands::convert_markdown_for_window(data.path(), "A *post*.", "main", runs).find("<em>post</em>"),
              std::string::npos);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// A watch short of descriptors either fails or watches every folder of the
// project: none that it could not list is left unwatched without a word.
TEST(DescriptorLimit, AWatchOfAProjectWatchesEveryFolderOrFails) {
  test::TempDir project;
  for (int i = 0; i < 10; ++i) project.write_file("vol" + std::to_string(i) + "/part/ch.md", "text");
  const std::size_t folders = 21;
  // Once while descriptors are to be had (see ScarceDescriptors).
  EXPECT_THROW(throw file_watcher::WatchError("warming up"), std::runtime_error);
  {
    file_watcher::RecursiveWatch watch([](const file_watcher::Notification&) {});
    watch.watch(project.path().string());
    EXPECT_EQ(watch.folder_count(), folders);
  }
  for (int spare = 0; spare <= 6; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const std::map<int, std::string> before = open_descriptors();
    std::optional<std::size_t> watched;
    std::exception_ptr failed;
    {
      const test::ScarceDescriptors scarce(spare);
      try {
        file_watcher::RecursiveWatch watch([](const file_watcher::Notification&) {});
        watch.watch(project.path().string());
        watched = watch.folder_count();
      } catch (...) {
        failed = std::current_exception();
      }
    }
    EXPECT_EQ(open_descriptors(), before) << "descriptors left open";
    if (failed) {
      try {
        std::rethrow_exception(failed);
      } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(kOutOfDescriptors), std::string::npos) << error.what();
      }
    } else {
      EXPECT_EQ(watched, folders);
    }
  }
}

}  // namespace descriptor_limit
}  // namespace kestrane
