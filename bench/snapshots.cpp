// Snapshots of a generated project of 2,000 Markdown files (50 MB) in 40
// folders: taking one beside `cp -a` of the same folder, and restoring it
// beside `cp -a` of the snapshot's files back over the project, round by
// round (BENCH_ROUNDS, 5 by default). A restore replaces each file through
// the atomic write (a synced temporary file and a rename), so the restore of
// every file is set beside `cp -a` followed by `sync`. Prints
// min / median / max over the quiet rounds (bench/timing.hpp).
//
//   build/kestrane_bench_snapshots [work-folder]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/project.hpp"
#include "bench/timing.hpp"
#include "services/snapshots/snapshots.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50;
constexpr std::size_t kFileBytes = 25'000;
constexpr int kRuns = 5;

void write_project(const fs::path& root) {
  std::mt19937_64 random(2000);
  const char* words[] = {"the",  "rain", "had",  "not",  "stopped", "since", "morning", "Mara",   "glass", "ferry",
                         "left", "at",   "dawn", "quay", "harbour", "wind",  "letters", "Nobody", "looked"};
  bench::write_project(root, {kFolders, kFilesPerFolder}, ".generated", [&](const bench::Chapter& chapter) {
    std::string text = "# Chapter " + std::to_string(chapter.number) + "\n\n";
    while (text.size() < kFileBytes) {
      text += words[random() % std::size(words)];
      text += random() % 12 == 0 ? "\n" : " ";
    }
    text.resize(kFileBytes);
    return text;
  });
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-snapshots";
  const fs::path project = work / "project-2000";
  const fs::path data = work / "data";
  const fs::path copy = work / "cp-copy";
  write_project(project);
  const std::string dir = project.string();
  std::printf("snapshots: %s, %d files of %zu bytes\n", dir.c_str(), kFolders * kFilesPerFolder, kFileBytes);

  snapshots::SnapshotMeta meta;
  std::int64_t clock = 1'000'000;
  const auto clear_copy = [&] { fs::remove_all(copy); };
  bench::interleaved_row(
      "create_snapshot 50 MB", bench::bench_rounds(kRuns),
      [&] { meta = snapshots::create_snapshot(data, dir, "bench", ++clock); }, "cp -a",
      [&] { bench::shell("cp -a " + quoted(project) + " " + quoted(copy)); }, [&] { fs::remove_all(data); },
      clear_copy);
  std::printf("%-40s %llu files, %llu bytes\n", "create_snapshot", static_cast<unsigned long long>(meta.file_count),
              static_cast<unsigned long long>(meta.total_bytes));

  const fs::path files = snapshots::snapshots_root(data, dir) / meta.id / "files";
  // Every file changed since the snapshot: each one is written back.
  const auto change_all = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(project)) {
      if (entry.path().extension() == ".md") std::ofstream(entry.path(), std::ios::binary | std::ios::app) << "x";
    }
    bench::shell("sync");
  };
  // The restore beside cp -a followed by sync, in the same rounds.
  const auto restore_all = [&] { snapshots::restore_snapshot(data, dir, meta.id, 2'000'000'000); };
  const std::string cp_back = "cp -a " + quoted(files) + "/. " + quoted(project);
  bench::interleaved_row(
      "restore_snapshot, all 2,000 changed", bench::bench_rounds(kRuns), restore_all, "cp -a files/. project && sync",
      [&] { bench::shell(cp_back + " && sync"); }, change_all, change_all);
  bench::interleaved_row(
      "restore_snapshot, none changed", bench::bench_rounds(kRuns), restore_all, "cp -a files/. project",
      [&] { bench::shell(cp_back); }, {}, change_all);
  fs::remove_all(copy);
  return 0;
}
