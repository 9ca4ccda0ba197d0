// The WebDAV sync beside `rclone copy`, both against one `rclone serve webdav`
// on loopback: a first sync of 1,000 files in ten folders and a sync with
// nothing to do. See bench/README.md.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  sync::save_sync_config(data_root, project.string(), {true, url, "", "", 30});
  const double first = bench::once_ms([&] {
    const auto status = sync::sync_now(data_root, project.string());
    if (status.files_uploaded != kFolders * kFilesPerFolder || !status.errors.empty()) {
      std::fprintf(stderr, "first sync: %u uploaded, %zu errors\n", status.files_uploaded, status.errors.size());
    }
  });
  const double again = bench::median_ms(5, [&] { sync::sync_now(data_root, project.string()); });

  const std::string copy = "rclone copy --config /dev/null --webdav-url " + url + " " + project.string() + " :webdav:";
  const double rclone_first = run_ms(copy + "copy-4");
  const double rclone_again = bench::median_ms(5, [&] { run_ms(copy + "copy-4"); });
  const double rclone_first_1 = run_ms(copy + "copy-1 --transfers 1 --checkers 1");

  std::printf("files: %d\n", kFolders * kFilesPerFolder);
  std::printf("first sync:      %8.0f ms   rclone copy: %8.0f ms (4 transfers), %8.0f ms (1 transfer)\n", first,
              rclone_first, rclone_first_1);
  std::printf("no-change sync:  %8.0f ms   rclone copy: %8.0f ms\n", again, rclone_again);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return 0;
}
