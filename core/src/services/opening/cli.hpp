#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cli {

/// One file to open. `path` is a file-system path (bytes, not necessarily
/// UTF-8); `line` and `col` are kept exactly as the writer typed them.
struct CliFileTarget {
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> col;
  bool operator==(const CliFileTarget&) const = default;
};

struct CliArgs {
  std::vector<CliFileTarget> files;
  std::vector<std::string> folders;  // canonical paths
  bool new_window = false;
  bool help = false;
  bool version = false;
};

/// Parses a whole argument list (program name first) against `cwd`. Never
/// fails: unknown options, and missing paths without a text file's ending,
/// are dropped silently. Touches the file system only to classify paths.
CliArgs parse_cli_args(std::span<const std::string> args, std::string_view cwd);

/// FILE, FILE:LINE or FILE:LINE:COL, split from the right. The file part is
/// only resolved against `cwd`, never checked on disk.
CliFileTarget parse_goto_target(std::string_view value, std::string_view cwd);

/// Classifies one plain path argument and appends it to `out.files` or
/// `out.folders`, or drops it.
void add_path_argument(std::string_view arg, std::string_view cwd, CliArgs& out);

/// The name shown in the usage text: the stem of argv[0]'s last component,
/// or "kestrane" when there is none.
std::string program_name(std::string_view argv0);

std::string usage_text(std::string_view program_name);

std::string version_line();

}  // namespace kestrane::cli
