#include "services/export/pandoc.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "lib/dispatch/app_error.hpp"
#include "services/child_process.hpp"
#include "services/publishing/publish_request.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace kestrane::pandoc {
namespace {

constexpr std::string_view kNotFound =
    "Pandoc not found on PATH. Install from https://pandoc.org/installing.html (e.g. `brew install pandoc` on macOS) "
    "or set the binary path in Settings → Editor → Pandoc.";

/// Pandoc by its path, or by its bare name through PATH.
child_process::Options pandoc_options(child_process::Input input) {
  child_process::Options options;
  options.search_path = true;
  options.input = input;
  return options;
}

/// A start that failed for want of descriptors, processes or memory.
bool out_of_resources(int spawn_error) {
  return spawn_error == EMFILE || spawn_error == ENFILE || spawn_error == EAGAIN || spawn_error == ENOMEM;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> default_locations() {
  return {"/usr/bin/pandoc", "/usr/local/bin/pandoc", "/snap/bin/pandoc"};
}

std::optional<std::string> version(const std::string& candidate, std::chrono::milliseconds limit) {
  const auto outcome =
      child_process::run(candidate, {"--version"}, pandoc_options(child_process::Input::null), {}, {limit});
  // Short of descriptors or memory nothing can be started: that says nothing
  // of whether Pandoc is there, and the writer is told the cause.
  if (out_of_resources(outcome.spawn_error)) throw AppError::io_errno(outcome.spawn_error);
  if (outcome.spawn_error != 0 || outcome.timed_out || !outcome.exited || outcome.exit_code != 0) return std::nullopt;
  if (outcome.out.empty()) return "pandoc";
  std::string text = utf8::lossy(outcome.out);
  std::string line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::optional<Found> find(const std::optional<std::string>& override_path, const std::vector<std::string>& locations,
                          const std::string& name) {
  if (override_path) {
    const std::string trimmed = utf8::trim_white_space(*override_path);
    if (!trimmed.empty()) {
      if (auto found = version(trimmed)) return Found{trimmed, *found};
    }
  }
  if (auto found = version(name)) return Found{name, *found};
  for (const std::string& location : locations) {
    if (!exists(location)) continue;
    if (auto found = version(location)) return Found{location, *found};
  }
  return std::nullopt;
}

std::string markdown_to_html(const std::optional<Found>& found, const std::string& markdown,
                             std::chrono::milliseconds limit, child_process::Cancel* cancel) {
  using publish::PublishError;
  if (!found) throw PublishError::pandoc(std::string(kNotFound));
  // A post's front matter is taken out before it comes here: a "---" block
  // that opens what is left (a scene break) is the post's own text, which
  // Pandoc would otherwise read as metadata and leave out.
  const auto outcome = child_process::run(found->path, {"-f", std::string(kPostMarkdown), "-t", "html"},
                                          pandoc_options(child_process::Input::socket), markdown, {limit}, cancel);
  if (outcome.stopped) throw PublishError::pandoc(std::string(kConversionStopped));
  if (outcome.spawn_error == ENOENT) throw PublishError::pandoc(std::string(kNotFound));
  if (outcome.spawn_error != 0) throw PublishError::pandoc("spawn pandoc: " + os_error_text(outcome.spawn_error));
  if (outcome.timed_out) {
    throw PublishError::pandoc("wait pandoc: timed out after " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
  }
  if (!outcome.write_error.empty() && (!outcome.exited || outcome.exit_code == 0)) {
    throw PublishError::pandoc("write stdin: " + outcome.write_error);
  }
  if (!outcome.exited || outcome.exit_code != 0) throw PublishError::pandoc(utf8::lossy(outcome.err));
  if (!utf8::is_valid(outcome.out)) {
    std::size_t at = 0;
    while (at < outcome.out.size()) {
      const std::size_t length = utf8::leading_sequence_length(std::string_view(outcome.out).substr(at));
      if (length == 0) break;
      at += length;
    }
    throw PublishError::pandoc("non-utf8 output: invalid utf-8 sequence of 1 bytes from index " + std::to_string(at));
  }
  return outcome.out;
}

}  // namespace kestrane::pandoc
