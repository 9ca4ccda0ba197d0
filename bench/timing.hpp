#pragma once

// Small timing helpers shared by the workspace benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::bench {

inline double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

/// The median of `runs` timings of `work`, each after an untimed `prepare`.
inline double median_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline double once_ms(const std::function<void()>& work) { return median_ms(1, work); }

/// Runs a shell command; false when it is missing or fails.
inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline bool have_program(const std::string& name) { return shell("command -v " + name + " > /dev/null 2>&1"); }

inline void row(const char* what, double ours, const char* tool, double theirs) {
  std::printf("%-40s %10.1f ms   %-28s %10.1f ms   ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
}

}  // namespace kestrane::bench
