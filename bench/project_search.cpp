// Project search on a generated project of 5,000 Markdown files (50 MB),
// beside `rg --ignore-case --fixed-strings --count-matches` on the same
// folder in the same run. The phrase searched for is planted 150 times, below
// the row limit, so both read every file. Prints medians and the ratio.
//
//   build/kestrane_bench_search [work-folder]

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/project.hpp"
#include "bench/timing.hpp"
#include "commands/file_search.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileBytes = 10'000;
constexpr int kPlanted = 150;

void write_project(const fs::path& root) {
  std::mt19937_64 random(5000);
  const char* words[] = {"the",   "rain",  "had",     "not",    "stopped", "since", "morning", "Mara",
                         "glass", "ferry", "left",    "at",     "dawn",    "quay",  "caf\xC3\xA9", "na\xC3\xAFve",
                         "d\xC3\xA9j\xC3\xA0", "\xE4\xB8\xAD\xE6\x96\x87", "\xE2\x80\x94", "harbour", "wind",
                         "letters", "Nobody", "looked"};
  int planted = 0;
  bench::write_project(root, {kFolders, kFilesPerFolder}, "done", [&](const bench::Chapter& chapter) {
    std::string text = "# Chapter " + std::to_string(chapter.number) + "\n\n";
    while (text.size() < kFileBytes) {
      for (int w = 0; w < 12; ++w) {
        text += words[random() % std::size(words)];
        text += ' ';
      }
      text += random() % 4 == 0 ? "\n\n" : "\n";
    }
    if (planted < kPlanted && chapter.number % 33 == 0) {
      text += "The Lighthouse Keeper waved twice.\n";
      ++planted;
    }
    return text;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-workspace";
  const fs::path root = work / "project-5000";
  write_project(root);
  const std::string dir = root.string();
  std::printf("project search: %s, %d files\n", dir.c_str(), kFolders * kFilesPerFolder);

  std::size_t rows = commands::search_in_project(dir, "lighthouse keeper").size();  // warms the page cache
  const double ours = bench::median_ms(9, [&] { rows = commands::search_in_project(dir, "lighthouse keeper").size(); });
  std::printf("%-40s %zu rows\n", "search_in_project", rows);
  if (!bench::have_program("rg")) {
    std::printf("%-40s %10.1f ms   (ripgrep not installed: install Debian's ripgrep for the comparison)\n",
                "search_in_project 50 MB", ours);
    return 0;
  }
  const std::string rg = "rg --ignore-case --fixed-strings --count-matches 'lighthouse keeper' '" + dir + "' > /dev/null";
  bench::shell(rg);
  const double theirs = bench::median_ms(9, [&] { bench::shell(rg); });
  bench::row("search_in_project 50 MB", ours, "rg -i -F --count-matches", theirs);
  return 0;
}
