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

/// The least, middle and largest of some figures.
struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

inline Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

/// Times `ours` and `theirs` in `rounds` rounds, the two taking turns at
/// going first (ours each time after an untimed `prepare`, theirs after
/// `prepare_theirs`, when given), and prints the
/// min / median / max of each and of their ratio taken within each round:
/// on a shared machine the load changes from one second to the next, so
/// only figures taken side by side compare. Returns the ratios' spread.
inline Spread interleaved_row(const char* what, int rounds, const std::function<void()>& ours, const char* tool,
                              const std::function<void()>& theirs, const std::function<void()>& prepare = {},
                              const std::function<void()>& prepare_theirs = {}) {
  std::vector<double> mine, other, ratios;
  const auto time = [&](const std::function<void()>& work) {
    const std::function<void()>& before = &work == &ours ? prepare : prepare_theirs;
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int round = 0; round < rounds; ++round) {
    double a = 0;
    double b = 0;
    if (round % 2 == 0) {
      a = time(ours);
      b = time(theirs);
    } else {
      b = time(theirs);
      a = time(ours);
    }
    mine.push_back(a);
    other.push_back(b);
    ratios.push_back(a / b);
  }
  const Spread m = spread(mine), o = spread(other), r = spread(ratios);
  std::printf(
      "%-40s %8.1f / %8.1f / %8.1f ms   %-22s %8.1f / %8.1f / %8.1f ms   ratio %.2f / %.2f / %.2f (%d rounds)\n", what,
      m.min, m.median, m.max, tool, o.min, o.median, o.max, r.min, r.median, r.max, rounds);
  std::fflush(stdout);
  return r;
}

/// Rounds for the interleaved figures: BENCH_ROUNDS, else `fallback`.
inline int bench_rounds(int fallback) {
  const char* given = std::getenv("BENCH_ROUNDS");
  return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : fallback;
}

inline void row(const char* what, double ours, const char* tool, double theirs) {
  std::printf("%-40s %10.1f ms   %-28s %10.1f ms   ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
}

}  // namespace kestrane::bench
