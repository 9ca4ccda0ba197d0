// The WebDAV sync against one `rclone serve webdav` on loopback: a first sync
// of 1,000 files in ten folders beside the same uploads made by one curl
// process over one connection (MKCOL for each folder, PUT for each file: no
// client throttling), round after round (BENCH_ROUNDS, 3 by default); then a
// sync with nothing to do; then, for projects of 1,000, 10,000 and 50,000
// files (or the sizes given as arguments), a sync of 10 changed files beside
// `rclone copy` of the same change to the same server (which lists both
// sides as well), and a sync with nothing to do at that size. With
// BENCH_RCLONE=1, `rclone copy` of the first project too, for reference (its
// WebDAV back end paces its requests, about 36 ms a file). See
// bench/README.md.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/project.hpp"
#include "bench/timing.hpp"
#include "services/sync/sync_engine.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;

pid_t serve(const fs::path& root, int port) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    execlp("rclone", "rclone", "serve", "webdav", root.c_str(), "--addr", addr.c_str(), "--config", "/dev/null",
           "--log-level", "ERROR", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string probe = "curl -s -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/";
  while (std::system(probe.c_str()) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pid;
}

double run_ms(const std::string& command) {
  return bench::once_ms([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

constexpr int kChanged = 10;

bench::ProjectLayout incremental_layout(int files) { return {files / 100, 100}; }

/// A project of `files` chapters in folders of 100, its copy where the
/// server serves it for rclone, and the folder our sync goes to: made before
/// the server starts, which would otherwise keep its earlier listing of its
/// root and not see them.
void prepare_incremental(const fs::path& work, int files) {
  const std::string size = std::to_string(files);
  const fs::path project = work / ("Novel-" + size);
  bench::write_project(project, incremental_layout(files), "", [](const bench::Chapter& chapter) {
    return std::string(2000, 'a' + static_cast<char>(chapter.file % 26)) + "\n";
  });
  if (!bench::shell("cp -a '" + project.string() + "' '" + (work / "served" / ("rclone-" + size)).string() + "'")) {
    std::fprintf(stderr, "could not copy the project for rclone\n");
  }
  fs::create_directories(work / "served" / ("incremental-" + size));
}

/// The project synced once; then, round after round, 10 chapters in ten
/// folders revised (each a line longer: rclone's WebDAV back end compares
/// sizes) and sent by a sync and by `rclone copy`, the two taking turns at
/// going first; then a sync with nothing to do.
void incremental_rows(const fs::path& work, const std::string& url, int files) {
  const std::string size = std::to_string(files);
  const fs::path project = work / ("Novel-" + size);
  const bench::ProjectLayout layout = incremental_layout(files);
  const fs::path data_root = work / ("incremental-data-" + size);
  sync::save_sync_config(data_root, project.string(), {true, url + "/incremental-" + size, "", "", 30});
  const auto first = sync::sync_now(data_root, project.string());
  if (first.files_uploaded != static_cast<std::uint32_t>(files) || !first.errors.empty()) {
    std::fprintf(stderr, "first sync of %d: %u uploaded, %zu errors\n", files, first.files_uploaded,
                 first.errors.size());
  }
  const std::string theirs = "rclone-" + size;
  const std::string copy =
      "rclone copy --config /dev/null --webdav-url " + url + " '" + project.string() + "' :webdav:" + theirs;

  // Each revision is made once, before whichever of the two goes first in
  // its round, and sent by both.
  int revision = 0;
  bool ours_sent = true;
  bool theirs_sent = true;
  const auto revise = [&] {
    if (!ours_sent || !theirs_sent) return;
    ++revision;
    for (int i = 0; i < kChanged; ++i) {
      const int folder = i * layout.folders / kChanged;
      const fs::path chapter = project / ("part-" + std::to_string(folder)) / ("chapter-" + std::to_string(i) + ".md");
      std::ofstream(chapter, std::ios::app) << "revision " << revision << "\n";
    }
    ours_sent = theirs_sent = false;
  };
  const std::string what = "sync of 10 changed, " + size + " files";
  bench::interleaved_row(
      what.c_str(), bench::bench_rounds(3),
      [&] {
        const auto status = sync::sync_now(data_root, project.string());
        if (status.files_uploaded != kChanged || !status.errors.empty()) {
          std::fprintf(stderr, "incremental sync: %u uploaded, %zu errors%s%s\n", status.files_uploaded,
                       status.errors.size(), status.errors.empty() ? "" : ": ",
                       status.errors.empty() ? "" : status.errors.front().c_str());
        }
      },
      "rclone copy, same change",
      [&] {
        if (!bench::shell(copy)) std::fprintf(stderr, "rclone copy failed\n");
      },
      [&] {
        revise();
        ours_sent = true;
      },
      [&] {
        revise();
        theirs_sent = true;
      });
  const std::string idle = "sync with nothing to do, " + size + " files";
  bench::figure(idle.c_str(),
                [&] { return bench::median_ms(5, [&] { sync::sync_now(data_root, project.string()); }); });
  fs::remove_all(project);
  fs::remove_all(data_root);
  fs::remove_all(work / "served" / theirs);
  fs::remove_all(work / "served" / ("incremental-" + size));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  const fs::path work = fs::temp_directory_path() / ("kestrane-bench-webdav-" + std::to_string(getpid()));
  const fs::path project = work / "Novel";
  const fs::path served = work / "served";
  const fs::path data_root = work / "data";
  bench::write_project(project, {kFolders, kFilesPerFolder}, "", [](const bench::Chapter& chapter) {
    return std::string(2000, 'a' + static_cast<char>(chapter.file % 26)) + "\n";
  });
  fs::create_directories(served);
  for (const int files : sizes) prepare_incremental(work, files);
  const int port = 20000 + static_cast<int>(getpid() % 20000);
  const pid_t server = serve(served, port);
  // The server's work is part of every sync and every curl upload.
  bench::helper_processes().push_back(server);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  // Each round uploads into new folders on the server: ours with a data root
  // of its own (so it starts from nothing), curl from a list of requests.
  int round = 0;
  const auto first_sync = [&] {
    const fs::path round_root = work / ("data-" + std::to_string(round));
    sync::save_sync_config(round_root, project.string(), {true, url + "/ours-" + std::to_string(round), "", "", 30});
    const auto status = sync::sync_now(round_root, project.string());
    if (status.files_uploaded != kFolders * kFilesPerFolder || !status.errors.empty()) {
      std::fprintf(stderr, "first sync: %u uploaded, %zu errors%s%s\n", status.files_uploaded, status.errors.size(),
                   status.errors.empty() ? "" : ": ", status.errors.empty() ? "" : status.errors.front().c_str());
    }
  };
  const auto curl_uploads = [&] {
    const std::string base = url + "/curl-" + std::to_string(round);
    const fs::path list = work / ("curl-" + std::to_string(round) + ".txt");
    {
      std::ofstream out(list);
      out << "url = \"" << base << "/\"\nrequest = \"MKCOL\"\noutput = \"/dev/null\"\n";
      for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = "part-" + std::to_string(folder);
        out << "next\nurl = \"" << base << "/" << name << "/\"\nrequest = \"MKCOL\"\noutput = \"/dev/null\"\n";
        for (int file = 0; file < kFilesPerFolder; ++file) {
          const std::string chapter = "chapter-" + std::to_string(file) + ".md";
          out << "next\nupload-file = \"" << (project / name / chapter).string() << "\"\nurl = \"" << base << "/"
              << name << "/" << chapter << "\"\noutput = \"/dev/null\"\n";
        }
      }
    }
    if (std::system(("curl -s -f -K '" + list.string() + "'").c_str()) != 0)
      std::fprintf(stderr, "curl uploads failed\n");
  };
  bench::interleaved_row(
      "first sync, 1,000 files", bench::bench_rounds(3), first_sync, "curl, one connection", curl_uploads,
      [&] {
        // Ours is given a folder that is there, as a configured server's is.
        ++round;
        const std::string made = "curl -s -f -o /dev/null -X MKCOL " + url + "/ours-" + std::to_string(round) + "/";
        if (std::system(made.c_str()) != 0) std::fprintf(stderr, "could not make the folder\n");
      },
      [&] { ++round; });
  sync::save_sync_config(data_root, project.string(), {true, url, "", "", 30});
  sync::sync_now(data_root, project.string());
  bench::figure("sync with nothing to do (median of 5)",
                [&] { return bench::median_ms(5, [&] { sync::sync_now(data_root, project.string()); }); });
  for (const int files : sizes) incremental_rows(work, url, files);
  if (std::getenv("BENCH_RCLONE") != nullptr) {
    const std::string copy =
        "rclone copy --config /dev/null --webdav-url " + url + " " + project.string() + " :webdav:";
    bench::figure("rclone copy, 4 transfers", [&] { return run_ms(copy + "copy-4"); });
    bench::figure("rclone copy, 1 transfer", [&] { return run_ms(copy + "copy-1 --transfers 1 --checkers 1"); });
    bench::figure("rclone copy with nothing to do (median of 5)",
                  [&] { return bench::median_ms(5, [&] { run_ms(copy + "copy-4"); }); });
  }

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return 0;
}
