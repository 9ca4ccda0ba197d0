// The shipped plug-ins: each loaded into its own runtime, then one command of
// each run 1,000 times on a chapter of about 20 KB (the document state pushed
// before every call, as the page does). Prints the median time per call over
// batches of 100, and each runtime's memory after the runs.
//
//   build/kestrane_bench_plugins [resource-folder]   (default: the build's own)

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/timing.hpp"
#include "commands/plugins.hpp"
#include "services/plugins/plugin_files.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/resource_dir.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

int main(int argc, char** argv) {
  const fs::path resources = argc > 1 ? fs::path(argv[1]) : resource_dir();
  const fs::path data = fs::temp_directory_path() / "kestrane-bench-plugins";
  fs::remove_all(data);
  plugin_files::install_builtin_plugins(data, resources);

  std::string chapter;
  for (int section = 0; chapter.size() < 20'000; ++section) {
    chapter += "## Section " + std::to_string(section) + "\n\nThe ferry left at dawn and nobody looked back.\n\n";
  }
  plugin_host::PluginHostState state;
  struct Run {
    const char* plugin;
    const char* command;
  };
  const Run runs[] = {
      {"canvas", "canvas-split-cards"}, {"mindmap", "mindmap-outline"}, {"kanban", "kanban-make-tasks"}};
  std::printf("%-8s %-20s %12s %14s %10s\n", "plug-in", "command", "ms per call", "runtime bytes", "objects");
  for (const Run& run : runs) {
    const double load_ms = bench::once_ms([&] { commands::load_plugin_from(data, run.plugin, state); });
    const double batch_ms = bench::median_ms(10, [&] {
      for (int call = 0; call < 100; ++call) {
        state.set_document_state({chapter, 0, 2'000, 3'000});
        state.invoke(run.plugin, run.command);
      }
    });
    const plugin_host::RuntimeMemory memory = state.memory(run.plugin);
    std::printf("%-8s %-20s %12.3f %14lld %10lld   (load %.1f ms)\n", run.plugin, run.command, batch_ms / 100,
                static_cast<long long>(memory.malloc_bytes), static_cast<long long>(memory.object_count), load_ms);
  }
  fs::remove_all(data);
  return 0;
}
