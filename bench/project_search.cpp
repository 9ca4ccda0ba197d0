// Project search on generated projects of 1,000, 10,000 and 50,000 Markdown
// files of 10 KB (10 MB, 100 MB and 500 MB) of prose in English with Chinese
// in it, beside `rg --ignore-case --fixed-strings --count-matches` on the same
// folder in the same rounds, for queries of each kind: English, accented
// Latin, letters lowered from more than their two cases ("kik": the Kelvin
// sign), and Chinese of one to four characters whose first character is
// common or rare in the text, present or absent. What is present is planted
// 150 times, below the row limit, so both read every file (but for "中",
// common enough that the search stops at its 200 rows). Prints min / median
// / max of each and of the ratio within each round (BENCH_ROUNDS rounds, 9 by
// default), page cache warm.
//
//   build/kestrane_bench_search [work-folder] [files ...]   (default: 1000 10000 50000)
//   BENCH_QUERIES="kik,中文港" picks the queries (by default all of them)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/project.hpp"
#include "bench/timing.hpp"
#include "commands/file_search.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileBytes = 10'000;
constexpr int kPlanted = 150;

// The queries, as a writer types them, and what each stands for.
struct Query {
  const char* text;
  const char* kind;
};

const Query kQueries[] = {
    {"lighthouse keeper", "English, present"},
    {"D\xC3\x89J\xC3\x80 \xC3\x89T\xC3\x89", "accented, present"},                   // DÉJÀ ÉTÉ
    {"kik", "Kelvin sign, absent"},                                                  //
    {"\xE4\xB8\xAD", "1 common, present"},                                           // 中
    {"\xE6\xB8\xA1", "1 rare, present"},                                             // 渡
    {"\xE9\xB2\xB8", "1 rare, absent"},                                              // 鲸
    {"\xE6\xB8\xA1\xE8\x88\xB9", "2 rare first, present"},                           // 渡船
    {"\xE4\xB8\xAD\xE6\xB8\xAF", "2 common first, absent"},                          // 中港
    {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB9\xA6", "3 common first, present"},             // 中文书
    {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAF", "3 common first, absent"},              // 中文港
    {"\xE5\xAE\x88\xE5\xA4\x9C\xE4\xBA\xBA\xE7\x9C\x8B", "4 rare first, present"},   // 守夜人看
    {"\xE6\x88\x91\xE4\xBB\xAC\xE7\x9A\x84\xE8\x88\xB9", "4 common first, absent"},  // 我们的船
};

// Words of the prose: English and Chinese (Chinese words that follow one
// another are written without a space, as Chinese is).
struct Word {
  const char* text;
  bool chinese;
};

const Word kWords[] = {
    {"the", false},
    {"rain", false},
    {"had", false},
    {"not", false},
    {"stopped", false},
    {"since", false},
    {"morning", false},
    {"Mara", false},
    {"glass", false},
    {"ferry", false},
    {"left", false},
    {"at", false},
    {"dawn", false},
    {"quay", false},
    {"caf\xC3\xA9", false},
    {"na\xC3\xAFve", false},
    {"d\xC3\xA9j\xC3\xA0", false},
    {"\xE2\x80\x94", false},
    {"harbour", false},
    {"wind", false},
    {"letters", false},
    {"Nobody", false},
    {"looked", false},
    {"\xE4\xB8\xAD\xE6\x96\x87", true},  // 中文
    {"\xE6\x88\x91\xE4\xBB\xAC", true},  // 我们
    {"\xE7\x9A\x84", true},              // 的
    {"\xE6\xB2\xA1\xE6\x9C\x89", true},  // 没有
    {"\xE4\xB8\x8B\xE9\x9B\xA8", true},  // 下雨
    {"\xE6\x97\xA9\xE4\xB8\x8A", true},  // 早上
    {"\xE7\x81\xAF\xE5\x85\x89", true},  // 灯光
};

// The line planted 150 times: every query marked present above stands in it once.
const char* const kPlantedLine =
    "The Lighthouse Keeper waved twice. "
    "\xE5\xAE\x88\xE5\xA4\x9C\xE4\xBA\xBA\xE7\x9C\x8B\xE8\xA7\x81\xE6\xB8\xA1\xE8\x88\xB9"  // 守夜人看见渡船
    "\xE8\xBD\xBD\xE7\x9D\x80\xE4\xB8\xAD\xE6\x96\x87\xE4\xB9\xA6\xE3\x80\x82"              // 载着中文书。
    "D\xC3\xA9j\xC3\xA0 \xC3\xA9t\xC3\xA9.\n";                                              // Déjà été.

void write_project(const fs::path& root, int folders) {
  std::mt19937_64 random(5000);
  int planted = 0;
  const int spacing = folders * kFilesPerFolder * 33 / 5000;  // 150 of them over the project
  bench::write_project(root, {folders, kFilesPerFolder}, "done-bilingual", [&](const bench::Chapter& chapter) {
    std::string text = "# Chapter " + std::to_string(chapter.number) + "\n\n";
    while (text.size() < kFileBytes) {
      bool after_chinese = false;
      for (int w = 0; w < 12; ++w) {
        const Word& word = kWords[random() % std::size(kWords)];
        if (w > 0 && !(after_chinese && word.chinese)) text += ' ';
        text += word.text;
        after_chinese = word.chinese;
      }
      text += random() % 4 == 0 ? "\n\n" : "\n";
    }
    if (planted < kPlanted && chapter.number % spacing == 0) {
      text += kPlantedLine;
      ++planted;
    }
    return text;
  });
}

// Runs a program with its output thrown away and waits for it; false when it failed.
bool run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);  // 1: nothing found
}

std::vector<Query> chosen_queries() {
  const char* wanted = std::getenv("BENCH_QUERIES");
  std::vector<Query> chosen;
  for (const Query& query : kQueries) {
    if (wanted == nullptr || *wanted == '\0') {
      chosen.push_back(query);
      continue;
    }
    const std::string list = std::string(",") + wanted + ",";
    if (list.find(std::string(",") + query.text + ",") != std::string::npos) chosen.push_back(query);
  }
  return chosen;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-workspace";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  const bool rg = bench::have_program("rg");
  const int rounds = bench::bench_rounds(9);
  const std::vector<Query> queries = chosen_queries();
  for (const int files : sizes) {
    const fs::path root = work / ("bilingual-" + std::to_string(files));
    write_project(root, files / kFilesPerFolder);
    const std::string dir = root.string();
    std::printf("project search: %s, %d files\n", dir.c_str(), files);
    commands::search_in_project(dir, "lighthouse keeper");  // warms the page cache
    for (const Query& query : queries) {
      std::size_t rows = 0;
      const auto ours = [&] { rows = commands::search_in_project(dir, query.text).size(); };
      const std::string what = std::to_string(files) + " files, " + query.kind;
      if (!rg) {
        std::printf("%-40s %10.1f ms   (ripgrep not installed: install Debian's ripgrep for the comparison)\n",
                    what.c_str(), bench::median_ms(rounds, ours));
        continue;
      }
      const std::vector<std::string> command = {"rg", "--ignore-case", "--fixed-strings", "--count-matches", query.text,
                                                dir};
      run(command);
      std::printf("  \"%s\"\n", query.text);
      bench::interleaved_row(what.c_str(), rounds, ours, "rg -i -F --count-matches", [&] { run(command); });
      std::printf("%-40s %zu rows\n", "  rows found", rows);
    }
  }
  return 0;
}
