#include "shell/web_shutdown.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/file_primitives.hpp"

namespace kestrane::shell {
namespace {

// A process's line in /proc is about 300 bytes (its name at most 64 of them,
// 52 numbers after it). The limit is also the reader's room once the line's
// first byte is in (/proc gives no size): a larger one would have every
// process of the machine cost that much memory, each time the processes are
// looked through on the way out.
constexpr std::uint64_t kStatLimit = 4 * 1024;

struct ProcessStatus {
  std::string name;
  char state = '?';
  pid_t parent = 0;
};

std::optional<ProcessStatus> status_of(const std::string& pid) {
  const FilePrimitives files;
  std::string line;
  if (files.read_whole_file("/proc/" + pid + "/stat", line, kStatLimit) || line.empty()) return std::nullopt;
  line.erase(std::min(line.find('\n'), line.size()));
  // The name sits in parentheses and may itself hold spaces and parentheses.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 4 >= line.size()) {
    return std::nullopt;
  }
  ProcessStatus status;
  status.name = line.substr(open + 1, close - open - 1);
  status.state = line[close + 2];
  try {
    status.parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
  } catch (...) {
    return std::nullopt;
  }
  return status;
}

bool is_live_webkit_child(const std::optional<ProcessStatus>& status) {
  return status && status->parent == getpid() && status->state != 'Z' && status->name.starts_with("WebKit");
}

// Only WebKit's own helpers: any other child (a restarted program, say) is
// not ours to wait for.
std::vector<std::string> webkit_children() {
  std::vector<std::string> found;
  g_autoptr(GDir) proc = g_dir_open("/proc", 0, nullptr);
  if (proc == nullptr) return found;
  while (const char* entry = g_dir_read_name(proc)) {
    const std::string pid(entry);
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (is_live_webkit_child(status_of(pid))) found.push_back(pid);
  }
  return found;
}

}  // namespace

void end_web_processes(GObjectPtr<WebKitWebContext> context, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> helpers = webkit_children();
  context = {};
  // Wakes the loop even when WebKit has nothing to say, so the deadline holds.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!helpers.empty() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    std::erase_if(helpers, [](const std::string& pid) { return !is_live_webkit_child(status_of(pid)); });
  }
  g_source_remove(tick);
}

}  // namespace kestrane::shell
