// Reads and writes a 10 MB manuscript and lists a folder of 10,000 entries
// through the command layer (the program's own command table and
// dispatcher, JSON in and out), beside cat, cp and ls -l on the same data in
// the same run. Prints the medians and the ratios.
//
//   build/kestrane_bench_files [work-folder]
//   build/kestrane_bench_files --read FILE RUNS   (read_file of FILE alone, each time on a line, in ms)
//   build/kestrane_bench_files --write FILE RUNS  (write_file of FILE's text to FILE.copy alone, the same)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bench/no_windows.hpp"
#include "bench/timing.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "lib/dispatch/state_registry.hpp"
#include "lib/dispatch/worker_pool.hpp"
#include "program/command_bindings.hpp"
#include "program/program_states.hpp"
#include "lib/wire/wire_text.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

struct Bench {
  bench::NoWindows app;
  StateRegistry states;
  WorkerPool pool;
  std::shared_ptr<const command::CommandTable> table = program_command_table();

  Bench() { register_states(states); }

  Reply call(const std::string& name, const wire::Json& args) { return call_text(name, wire::write_compact(args)); }

  /// The call with its arguments already written as the page sends them.
  Reply call_text(const std::string& name, std::string args) {
    std::promise<Reply> answered;
    CommandCall call{name, {CallBody::Kind::Json, std::move(args)}, {"main", true}, [&](Reply reply) {
                       answered.set_value(std::move(reply));
                     }};
    if (!dispatch_command(table, std::move(call), app, states, pool)) {
      std::fprintf(stderr, "no command %s\n", name.c_str());
      std::exit(1);
    }
    Reply reply = answered.get_future().get();
    if (!reply.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), reply.json.c_str());
      std::exit(1);
    }
    return reply;
  }
};

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The back end's read alone, for the bridge's benchmark to run between its
  // reads through the page.
  if (argc == 4 && std::string(argv[1]) == "--read") {
    Bench bench;
    const std::string file = argv[2];
    for (int i = 0, runs = std::atoi(argv[3]); i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      bench.call("read_file", {{"path", file}});
      std::printf("%.3f\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return 0;
  }
  // The back end's write alone (of FILE's text over FILE.copy), for profiles.
  if (argc == 4 && std::string(argv[1]) == "--write") {
    Bench bench;
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string copy = std::string(argv[2]) + ".copy";
    const std::string args = wire::write_compact(wire::Json{{"path", copy}, {"content", text}});
    for (int i = 0, runs = std::atoi(argv[3]); i < runs; ++i) {
      std::string body = args;
      const auto start = std::chrono::steady_clock::now();
      bench.call_text("write_file", std::move(body));
      std::printf("%.3f\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return 0;
  }
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-files";
  fs::remove_all(work);
  fs::create_directories(work / "many");

  // A manuscript of about 10 MB: Markdown paragraphs with some non-ASCII text.
  std::string manuscript;
  const std::string paragraph =
      "## Chapter\n\nThe rain had not stopped since morning; Mara counted the drops on the glass, "
      "\xE2\x80\x9C"
      "one, two"
      "\xE2\x80\x9D"
      ", and wrote: caf\xC3\xA9, na\xC3\xAFve, \xE4\xB8\xAD\xE6\x96\x87.\n\n";
  while (manuscript.size() < 10 * 1000 * 1000) manuscript += paragraph;
  const fs::path book = work / "book.md";
  std::ofstream(book, std::ios::binary) << manuscript;
  for (int i = 0; i < 10000; ++i) std::ofstream(work / "many" / ("chapter-" + std::to_string(i) + ".md")) << "x";

  Bench bench;
  const int rounds = bench::bench_rounds(9);
  const std::string book_text = book.string();
  const std::string copy_text = (work / "copy.md").string();
  std::printf("min / median / max over %d rounds, each tool beside ours in the same round\n", rounds);

  shell("cat '" + book_text + "' > /dev/null");
  bench.call("read_file", {{"path", book_text}});
  bench::interleaved_row(
      "read_file 10 MB", rounds,
      [&] {
        bench.call("read_file", {{"path", book_text}});
      },
      "cat", [&] { shell("cat '" + book_text + "' > /dev/null"); });

  // The arguments as the page sends them, written before the clock starts.
  const std::string write_args = wire::write_compact(wire::Json{{"path", copy_text}, {"content", manuscript}});
  std::string args;
  const auto ready = [&] { args = write_args; };
  const auto write = [&] { bench.call_text("write_file", std::move(args)); };
  bench::interleaved_row(
      "write_file 10 MB", rounds, write, "cp", [&] { shell("cp '" + book_text + "' '" + copy_text + "'"); }, ready);
  // write_file syncs the new file before its rename; cp leaves it in the cache.
  bench::interleaved_row(
      "write_file 10 MB", rounds, write, "cp + sync",
      [&] { shell("cp '" + book_text + "' '" + copy_text + "' && sync '" + copy_text + "'"); }, ready);

  const std::string many = (work / "many").string();
  bench::interleaved_row(
      "list_directory 10,000 entries", rounds,
      [&] {
        bench.call("list_directory", {{"path", many}});
      },
      "ls -l", [&] { shell("ls -l '" + many + "' > /dev/null"); });

  fs::remove_all(work);
  return 0;
}
