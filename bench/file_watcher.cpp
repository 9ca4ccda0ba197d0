// Watches a project of 5,000 files in 500 folders: the time to start
// watching and the memory it takes (the process's own and the kernel's
// inotify marks), then the delay from an outside write of an open file to
// its "file-changed" event. Prints medians.
//
//   build/kestrane_bench_watcher [work-folder]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "services/watch/file_watcher_state.hpp"

namespace fs = std::filesystem;
using namespace kestrane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 9;  // 50 + 50 × 9 = 500 folders
// Each of the 500 folders, top and chapter alike, gets this many files: 5,000 in all.
constexpr int kFilesPerFolder = 10;

// Remembers when the last "file-changed" arrived.
class TimedEvents final : public Events {
 public:
  // Counts only "file-changed" events and, under the lock, records when the latest arrived, then
  // wakes any waiter. All other events are dropped.
  void emit_all(std::string_view event, std::string) override {
    if (event != "file-changed") return;
    const std::lock_guard guard(lock_);
    ++changes_;
    last_ = Clock::now();
    changed_.notify_all();
  }
  // Sends aimed at one target are not taken, so they report false.
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }

  // Blocks until the running total of changes reaches `count`, then returns the time of the newest
  // change. The count is cumulative, so the caller passes the total it expects so far, not a
  // per-write 1.
  Clock::time_point wait_for_change(int count) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return changes_ >= count; });
    return last_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int changes_ = 0;
  Clock::time_point last_;
};

// Truncates first, so each write replaces the whole file, the way an outside editor saving it
// would.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Returns the folders in creation order, each top folder followed by its nine chapters, so back()
// is part-49/chapter-8. The root itself is not in the list.
std::vector<fs::path> make_project(const fs::path& root) {
  std::vector<fs::path> folders;
  for (int top = 0; top < kTopFolders; ++top) {
    const fs::path part = root / ("part-" + std::to_string(top));
    folders.push_back(part);
    for (int sub = 0; sub < kSubFolders; ++sub) folders.push_back(part / ("chapter-" + std::to_string(sub)));
  }
  for (const fs::path& folder : folders) {
    fs::create_directories(folder);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      write_text(folder / ("scene-" + std::to_string(file) + ".md"), "# Scene\n\nSome prose.\n");
    }
  }
  return folders;
}

// A line of /proc/self/status, in kB.
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Bytes the kernel holds for inotify marks, when the slab statistics are readable (root).
long inotify_mark_bytes() {
  std::ifstream in("/proc/slabinfo");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("inotify_inode_mark ")) continue;
    std::istringstream fields(line);
    std::string name;
    long active = 0, total = 0, size = 0;
    fields >> name >> active >> total >> size;
    return active * size;
  }
  return -1;
}

// Takes the upper middle value. The callers pass 9 and 15 values, an odd count each time, so this
// is the exact median.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-watcher";
  fs::remove_all(work);
  const fs::path root = work / "project";
  const std::vector<fs::path> folders = make_project(root);
  std::printf("project: %zu folders below the root, %d files\n", folders.size(),
              static_cast<int>(folders.size()) * kFilesPerFolder);

  TimedEvents events;
  file_watcher::FileWatcherState state;

  std::vector<double> starts;
  long rss_delta_kb = 0;
  long mark_bytes = 0;
  // Nine starts, each but the last followed by a stop, so the watcher is still running for the
  // write-delay part below.
  for (int run = 0; run < 9; ++run) {
    const long rss_before = status_kb("VmRSS");
    const long marks_before = inotify_mark_bytes();
    const auto began = Clock::now();
    state.start(root.string(), events);
    starts.push_back(ms(Clock::now() - began));
    // The first run shows what watching costs; later runs reuse that memory.
    if (run == 0) {
      rss_delta_kb = status_kb("VmRSS") - rss_before;
      // Reported as unknown (-1) when slabinfo could not be read before the start.
      mark_bytes = marks_before < 0 ? -1 : inotify_mark_bytes() - marks_before;
    }
    if (run + 1 < 9) state.stop();
  }
  std::printf("start watching: median %.1f ms over %zu runs, %zu folders watched\n", median(starts), starts.size(),
              state.watched_folders());
  std::printf("memory of the first start: process RSS +%ld KiB; kernel inotify marks %s\n", rss_delta_kb,
              mark_bytes < 0 ? "unknown (no /proc/slabinfo)" : (std::to_string(mark_bytes / 1024) + " KiB").c_str());

  // A file in the last, deepest folder, registered as open so that writes to it produce
  // "file-changed" events.
  const fs::path open_file = folders.back() / "scene-0.md";
  state.register_open_file(open_file.string());
  std::vector<double> delays;
  // `run` counts from 1, matching the cumulative total wait_for_change expects. Each delay runs
  // from just before the write to the event's arrival, and so includes the watcher's debounce.
  for (int run = 1; run <= 15; ++run) {
    const auto written = Clock::now();
    write_text(open_file, "# Scene\n\nRevision " + std::to_string(run) + ".\n");
    delays.push_back(ms(events.wait_for_change(run) - written));
  }
  std::printf("outside write to file-changed: median %.1f ms, max %.1f ms over %zu writes (debounce 200 ms)\n",
              median(delays), *std::max_element(delays.begin(), delays.end()), delays.size());

  state.stop();
  fs::remove_all(work);
  return 0;
}
