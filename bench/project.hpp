#pragma once

// The projects the benchmarks generate: folders "part-0", "part-1", … each
// holding "chapter-0.md", "chapter-1.md", …, the text of each chapter given by
// the benchmark.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kestrane::bench {

struct ProjectLayout {
  int folders = 0;
  int files_per_folder = 0;
};

/// One chapter of a generated project: its folder and place in it, and its
/// number counted across the folders from 0.
struct Chapter {
  int folder = 0;
  int file = 0;
  int number = 0;
};

/// Writes the project under `root`, the chapters in order of their number.
/// With a `marker` (a file name), a project that holds the marker from an
/// earlier run is kept as it is; otherwise the folder is cleared first and the
/// marker written last, so that a run cut short is written again.
inline void write_project(const std::filesystem::path& root, ProjectLayout layout, const std::string& marker,
                          const std::function<std::string(const Chapter&)>& text) {
  namespace fs = std::filesystem;
  if (!marker.empty() && fs::exists(root / marker)) return;
  fs::remove_all(root);
  for (int folder = 0; folder < layout.folders; ++folder) {
    const fs::path dir = root / ("part-" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < layout.files_per_folder; ++file) {
      const Chapter chapter{folder, file, folder * layout.files_per_folder + file};
      std::ofstream(dir / ("chapter-" + std::to_string(file) + ".md"), std::ios::binary) << text(chapter);
    }
  }
  if (!marker.empty()) std::ofstream(root / marker) << "";
}

}  // namespace kestrane::bench
