// Project search on generated projects of 5,000 and 50,000 Markdown files
// (50 MB and 500 MB), beside `rg --ignore-case --fixed-strings
// --count-matches` on the same folder in the same rounds. The phrase searched
// for is planted 150 times, below the row limit, so both read every file.
// Prints min / median / max of each and of the ratio within each round
// (BENCH_ROUNDS rounds, 9 by default), page cache warm.
//
//   build/kestrane_bench_search [work-folder] [files ...]   (default: 5000 50000)

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/project.hpp"
#include "bench/timing.hpp"
#include "commands/file_search.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileBytes = 10'000;
constexpr int kPlanted = 150;

void write_project(const fs::path& root, int folders) {
  std::mt19937_64 random(5000);
  const char* words[] = {"the",
                         "rain",
                         "had",
                         "not",
                         "stopped",
                         "since",
                         "morning",
                         "Mara",
                         "glass",
                         "ferry",
                         "left",
                         "at",
                         "dawn",
                         "quay",
                         "caf\xC3\xA9",
                         "na\xC3\xAFve",
                         "d\xC3\xA9j\xC3\xA0",
                         "\xE4\xB8\xAD\xE6\x96\x87",
                         "\xE2\x80\x94",
                         "harbour",
                         "wind",
                         "letters",
                         "Nobody",
                         "looked"};
  int planted = 0;
  const int spacing = folders * kFilesPerFolder * 33 / 5000;  // 150 of them over the project
  bench::write_project(root, {folders, kFilesPerFolder}, "done", [&](const bench::Chapter& chapter) {
    std::string text = "# Chapter " + std::to_string(chapter.number) + "\n\n";
    while (text.size() < kFileBytes) {
      for (int w = 0; w < 12; ++w) {
        text += words[random() % std::size(words)];
        text += ' ';
      }
      text += random() % 4 == 0 ? "\n\n" : "\n";
    }
    if (planted < kPlanted && chapter.number % spacing == 0) {
      text += "The Lighthouse Keeper waved twice.\n";
      ++planted;
    }
    return text;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-workspace";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {5000, 50000};
  const bool rg = bench::have_program("rg");
  const int rounds = bench::bench_rounds(9);
  for (const int files : sizes) {
    const fs::path root = work / ("project-" + std::to_string(files));
    write_project(root, files / kFilesPerFolder);
    const std::string dir = root.string();
    std::printf("project search: %s, %d files\n", dir.c_str(), files);

    std::size_t rows = commands::search_in_project(dir, "lighthouse keeper").size();  // warms the page cache
    const auto ours = [&] { rows = commands::search_in_project(dir, "lighthouse keeper").size(); };
    const std::string what = "search_in_project, " + std::to_string(files) + " files";
    if (!rg) {
      std::printf("%-40s %10.1f ms   (ripgrep not installed: install Debian's ripgrep for the comparison)\n",
                  what.c_str(), bench::median_ms(rounds, ours));
      continue;
    }
    const std::string command =
        "rg --ignore-case --fixed-strings --count-matches 'lighthouse keeper' '" + dir + "' > /dev/null";
    bench::shell(command);
    bench::interleaved_row(what.c_str(), rounds, ours, "rg -i -F --count-matches", [&] { bench::shell(command); });
    std::printf("%-40s %zu rows\n", "  rows found", rows);
  }
  return 0;
}
