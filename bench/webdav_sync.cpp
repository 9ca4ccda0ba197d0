// The WebDAV sync against one `rclone serve webdav` on loopback: a first sync
// of 1,000 files in ten folders beside the same uploads made by one curl
// process over one connection (MKCOL for each folder, PUT for each file: no
// client throttling), round after round (BENCH_ROUNDS, 3 by default); then a
// sync with nothing to do, and with BENCH_RCLONE=1 `rclone copy` for
// reference (its WebDAV back end paces its requests, about 36 ms a file). See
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
#include "services/sync_engine.hpp"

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

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("kestrane-bench-webdav-" + std::to_string(getpid()));
  const fs::path project = work / "Novel";
  const fs::path served = work / "served";
  const fs::path data_root = work / "data";
  bench::write_project(project, {kFolders, kFilesPerFolder}, "", [](const bench::Chapter& chapter) {
    return std::string(2000, 'a' + static_cast<char>(chapter.file % 26)) + "\n";
  });
  fs::create_directories(served);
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
