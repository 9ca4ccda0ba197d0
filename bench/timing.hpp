#pragma once

// Small timing helpers shared by the benchmarks, and the check that a round
// ran on quiet cores.
//
// The benchmarks are meant to run pinned to cores kept free of other work
// (`taskset -c 0,1`, see bench/README.md). A short floor process (`cat`,
// `wc -l`, `rg`) suffers far more from a busy core than a long in-process
// loop, so a ratio taken while something else ran on our cores flatters us.
// Each round therefore reads, before and after, the busy time of the cores
// the benchmark may run on (/proc/stat: user, nice, system, irq, softirq and
// steal) and subtracts the CPU time the benchmark and its children used
// (getrusage, plus any helper process it names, such as a server) and that
// of the kernel's threads last seen on our cores (writing out files, for the
// benchmark as for anyone): what is left is other work on our cores. A round whose other work passed
// kBusyShare of the cores' time is busy; a row prints its ratio only from
// quiet rounds, and none when fewer than half of its rounds were quiet. The
// load average (of the whole machine) is printed beside, for the record.

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::bench {

/// Other work on our cores above this share of their time makes a round busy.
inline constexpr double kBusyShare = 0.10;

/// Processes besides this one and its waited-for children whose CPU time is
/// the benchmark's own (a server it started): their ids.
inline std::vector<int>& helper_processes() {
  static std::vector<int> pids;
  return pids;
}

/// The cores this process may run on.
inline std::vector<int> own_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  }
  return cores;
}

/// "0-1", "0,2,5" and the like.
inline std::string cores_text(const std::vector<int>& cores) {
  std::string text;
  for (std::size_t i = 0; i < cores.size();) {
    std::size_t j = i;
    while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(cores[i]);
    if (j > i) text += '-' + std::to_string(cores[j]);
    i = j + 1;
  }
  return text;
}

/// The CPU time of each of the kernel's own threads (children of kthreadd)
/// and the processor it last ran on.
struct KernelThread {
  double cpu_s = 0;
  int processor = -1;
};

struct CpuSample {
  std::chrono::steady_clock::time_point at;
  double cores_busy_s = 0;  // busy time of our cores, all processes
  double own_s = 0;         // this process, its waited-for children, its helpers
  double load1 = 0;         // the machine's one-minute load average
  std::map<int, KernelThread> kernel;
};

inline double process_cpu_s(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline std::map<int, KernelThread> kernel_threads() {
  std::map<int, KernelThread> threads;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; values.size() < 37 && fields >> field;) values.push_back(field);
    // From field 3 (state) on: ppid is field 4, utime and stime 14 and 15, processor 39.
    if (values.size() < 37 || (values[1] != "2" && name != "2")) continue;
    threads[std::atoi(name.c_str())] = {(std::atof(values[11].c_str()) + std::atof(values[12].c_str())) / tick,
                                        std::atoi(values[36].c_str())};
  }
  return threads;
}

inline CpuSample cpu_sample() {
  static const std::vector<int> cores = own_cores();
  CpuSample sample;
  sample.at = std::chrono::steady_clock::now();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream stat("/proc/stat");
  std::string line;
  while (std::getline(stat, line)) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    fields >> cpu;
    if (std::find(cores.begin(), cores.end(), cpu) == cores.end()) continue;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    sample.cores_busy_s += (user + nice + system + irq + softirq + steal) / tick;
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  sample.own_s =
      seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
  for (const int pid : helper_processes()) sample.own_s += process_cpu_s(pid);
  sample.kernel = kernel_threads();
  std::ifstream("/proc/loadavg") >> sample.load1;
  return sample;
}

/// Other work on our cores between two samples, as a share of their time.
/// The counters tick 100 times a second: two ticks a core are forgiven.
inline double others_share(const CpuSample& before, const CpuSample& after) {
  static const double cores = static_cast<double>(std::max<std::size_t>(1, own_cores().size()));
  const double wall = std::chrono::duration<double>(after.at - before.at).count();
  if (wall <= 0) return 0;
  // The kernel's threads that last ran on our cores: what they did since
  // is counted as the benchmark's own (writing out its files, mostly).
  static const std::vector<int> ours = own_cores();
  double kernel = 0;
  for (const auto& [pid, thread] : after.kernel) {
    const auto earlier = before.kernel.find(pid);
    if (earlier == before.kernel.end() || std::find(ours.begin(), ours.end(), thread.processor) == ours.end()) continue;
    kernel += thread.cpu_s - earlier->second.cpu_s;
  }
  const double others = (after.cores_busy_s - before.cores_busy_s) - (after.own_s - before.own_s) - kernel;
  const double slack = 2.0 * cores / static_cast<double>(sysconf(_SC_CLK_TCK));
  return std::max(0.0, others - slack) / (wall * cores);
}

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

/// How quiet the cores were over some rounds.
struct Quiet {
  int rounds = 0;
  int quiet_rounds = 0;
  double others = 0;  // other work's share of the cores over all the rounds
  double load_min = 1e9;
  double load_max = 0;

  bool quiet() const { return quiet_rounds > 0 && 2 * quiet_rounds >= rounds && others <= kBusyShare; }

  std::string text() const {
    char out[200];
    std::snprintf(out, sizeof out, "cores %s: others %.0f%%, %d of %d rounds quiet; load %.1f-%.1f",
                  cores_text(own_cores()).c_str(), others * 100, quiet_rounds, rounds, load_min, load_max);
    return out;
  }
};

/// Records the quiet of each round of a row.
class QuietWatch {
 public:
  /// Before a round.
  void start() {
    before_ = cpu_sample();
    if (!first_) first_ = before_;
  }
  /// After it: whether it was quiet.
  bool stop() {
    const CpuSample after = cpu_sample();
    last_ = after;
    const bool quiet = others_share(before_, after) <= kBusyShare;
    ++result_.rounds;
    result_.quiet_rounds += quiet;
    result_.load_min = std::min({result_.load_min, before_.load1, after.load1});
    result_.load_max = std::max({result_.load_max, before_.load1, after.load1});
    return quiet;
  }
  Quiet result() const {
    Quiet done = result_;
    if (first_) done.others = others_share(*first_, last_);
    return done;
  }

 private:
  CpuSample before_;
  CpuSample last_;
  std::optional<CpuSample> first_;
  Quiet result_;
};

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

/// Times `ours` and `theirs` in `rounds` rounds, back to back, the two
/// taking turns at going first (ours each time after an untimed `prepare`,
/// theirs after `prepare_theirs`, when given), and prints the
/// min / median / max of each and of their ratio taken within each round,
/// from the quiet rounds only (see the top of this file), with how quiet the
/// cores were and the load. When the cores were busy, it prints what it
/// measured and that the ratio is withheld. Returns the ratios' spread
/// (all zero when withheld).
inline Spread interleaved_row(const char* what, int rounds, const std::function<void()>& ours, const char* tool,
                              const std::function<void()>& theirs, const std::function<void()>& prepare = {},
                              const std::function<void()>& prepare_theirs = {}) {
  std::vector<double> mine, other, ratios, all_mine, all_other;
  const auto time = [&](const std::function<void()>& work) {
    const std::function<void()>& before = &work == &ours ? prepare : prepare_theirs;
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  QuietWatch watch;
  for (int round = 0; round < rounds; ++round) {
    double a = 0;
    double b = 0;
    watch.start();
    if (round % 2 == 0) {
      a = time(ours);
      b = time(theirs);
    } else {
      b = time(theirs);
      a = time(ours);
    }
    all_mine.push_back(a);
    all_other.push_back(b);
    if (!watch.stop()) continue;
    mine.push_back(a);
    other.push_back(b);
    ratios.push_back(a / b);
  }
  const Quiet quiet = watch.result();
  if (!quiet.quiet()) {
    const Spread m = spread(all_mine), o = spread(all_other);
    std::printf("%-40s %8.1f / %8.1f / %8.1f ms   %-22s %8.1f / %8.1f / %8.1f ms   BUSY, no ratio (%s)\n", what, m.min,
                m.median, m.max, tool, o.min, o.median, o.max, quiet.text().c_str());
    std::fflush(stdout);
    return {};
  }
  const Spread m = spread(mine), o = spread(other), r = spread(ratios);
  std::printf("%-40s %8.1f / %8.1f / %8.1f ms   %-22s %8.1f / %8.1f / %8.1f ms   ratio %.2f / %.2f / %.2f (%s)\n", what,
              m.min, m.median, m.max, tool, o.min, o.median, o.max, r.min, r.median, r.max, quiet.text().c_str());
  std::fflush(stdout);
  return r;
}

/// Rounds for the interleaved figures: BENCH_ROUNDS, else `fallback`.
inline int bench_rounds(int fallback) {
  const char* given = std::getenv("BENCH_ROUNDS");
  return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : fallback;
}

/// A ratio of two figures taken one after the other (not round by round),
/// printed only when the cores were quiet meanwhile.
inline void row(const char* what, double ours, const char* tool, double theirs, const Quiet& quiet) {
  if (!quiet.quiet()) {
    std::printf("%-40s %10.1f ms   %-28s %10.1f ms   BUSY, no ratio (%s)\n", what, ours, tool, theirs,
                quiet.text().c_str());
  } else {
    std::printf("%-40s %10.1f ms   %-28s %10.1f ms   ratio %.2f (%s)\n", what, ours, tool, theirs, ours / theirs,
                quiet.text().c_str());
  }
  std::fflush(stdout);
}

/// A figure of ours alone, with how quiet the cores were while it was taken.
inline void figure(const char* what, const std::function<double()>& measure) {
  QuietWatch watch;
  watch.start();
  const double ms = measure();
  watch.stop();
  std::printf("%-40s %10.1f ms   (%s)\n", what, ms, watch.result().text().c_str());
  std::fflush(stdout);
}

}  // namespace kestrane::bench
