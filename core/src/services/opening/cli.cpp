#include "services/opening/cli.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

#include "config/version.hpp"
#include "util/file_types.hpp"
#include "util/utf8.hpp"

namespace kestrane::cli {
namespace {

constexpr std::size_t kLongestEnding = 9;                 // ".markdown"
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A
constexpr std::string_view kFallbackProgramName = "kestrane";

std::string resolve(std::string_view text, std::string_view cwd) {
  if (text.starts_with('/') || cwd.empty()) return std::string(text);
  std::string path(cwd);
  if (!path.ends_with('/')) path.push_back('/');
  path.append(text);
  return path;
}

// A path holding a NUL byte cannot be handed to the system whole; querying
// its truncated prefix would classify some other file.
bool passable_to_system(const std::string& path) { return path.find('\0') == std::string::npos; }

std::string canonicalize_or_keep(const std::string& path) {
  if (!passable_to_system(path)) return path;
  const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
  return canonical ? std::string(canonical.get()) : path;
}

// Only the tail matters and every ending is ASCII, so the full Unicode
// lower-casing reduces to ASCII folding plus U+212A KELVIN SIGN, the one
// non-ASCII character whose lower-case form is an ASCII letter ('k').
bool has_openable_ending(std::string_view arg) {
  std::string tail;
  while (!arg.empty() && tail.size() < kLongestEnding) {
    const unsigned char last = static_cast<unsigned char>(arg.back());
    if (last < 0x80) {
      tail.push_back(last >= 'A' && last <= 'Z' ? static_cast<char>(last - 'A' + 'a') : static_cast<char>(last));
      arg.remove_suffix(1);
    } else if (arg.ends_with(kKelvinSign)) {
      tail.push_back('k');
      arg.remove_suffix(kKelvinSign.size());
    } else {
      break;
    }
  }
  std::reverse(tail.begin(), tail.end());
  // The files the window opens: the writer's text files and boards.
  return std::any_of(file_types::kFileTypes.begin(), file_types::kFileTypes.end(),
                     [&](const file_types::FileType& type) {
                       return type.kind != file_types::Kind::picture && tail.size() > type.extension.size() &&
                              tail.ends_with(type.extension) && tail[tail.size() - type.extension.size() - 1] == '.';
                     });
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

CliArgs parse_cli_args(std::span<const std::string> args, std::string_view cwd) {
  CliArgs out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out.help = true;
    } else if (arg == "-v" || arg == "--version") {
      out.version = true;
    } else if (arg == "-n" || arg == "--new-window") {
      out.new_window = true;
    } else if (arg == "-g" || arg == "--goto") {
      if (i + 1 < args.size()) {
        ++i;
        out.files.push_back(parse_goto_target(args[i], cwd));
      }
    } else if (arg == "--") {
      for (++i; i < args.size(); ++i) add_path_argument(args[i], cwd, out);
    } else if (arg.starts_with("--goto=")) {
      out.files.push_back(parse_goto_target(std::string_view(arg).substr(7), cwd));
    } else if (arg.size() >= 2 && arg.front() == '-') {
      // Unrecognised options, combined short flags and "-g=FILE" included,
      // are dropped without a message.
    } else {
      add_path_argument(arg, cwd, out);
    }
  }
  return out;
}

CliFileTarget parse_goto_target(std::string_view value, std::string_view cwd) {
  std::string_view file = value;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> col;
  if (const auto last = value.rfind(':'); last != std::string_view::npos) {
    if (const auto rightmost = parse_number(value.substr(last + 1))) {
      const std::string_view head = value.substr(0, last);
      const auto second = head.rfind(':');
      const auto middle = second == std::string_view::npos ? std::nullopt : parse_number(head.substr(second + 1));
      if (middle) {
        file = head.substr(0, second);
        line = middle;
        col = rightmost;
      } else {
        file = head;
        line = rightmost;
      }
    }
  }
  return CliFileTarget{resolve(file, cwd), line, col};
}

void add_path_argument(std::string_view arg, std::string_view cwd, CliArgs& out) {
  const std::string path = resolve(arg, cwd);
  struct stat info {};
  const bool exists = passable_to_system(path) && ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    out.folders.push_back(canonicalize_or_keep(path));
    return;
  }
  // A file that is there goes to the page whatever its name, which opens
  // text files and tells the writer about any other (as for a file dropped
  // on the window). A missing one is taken only with a text file's ending,
  // judged on the argument as typed, and keeps the spelling the writer used.
  if (exists) {
    out.files.push_back(CliFileTarget{canonicalize_or_keep(path), {}, {}});
  } else if (has_openable_ending(arg)) {
    out.files.push_back(CliFileTarget{path, {}, {}});
  }
}

std::string program_name(std::string_view argv0) {
  if (!utf8::is_valid(argv0)) return std::string(kFallbackProgramName);
  std::string_view component;
  std::size_t start = 0;
  while (start <= argv0.size()) {
    const std::size_t slash = std::min(argv0.find('/', start), argv0.size());
    const std::string_view part = argv0.substr(start, slash - start);
    if (!part.empty() && part != ".") component = part;
    start = slash + 1;
  }
  if (component.empty() || component == "..") return std::string(kFallbackProgramName);
  if (const auto dot = component.rfind('.'); dot != std::string_view::npos && dot != 0) {
    component = component.substr(0, dot);
  }
  return std::string(component);
}

std::string usage_text(std::string_view program_name) {
  const std::string prog(program_name);
  std::string text;
  text += "Kestrane v" KESTRANE_VERSION "\n";
  text += "\n";
  text += "Usage: " + prog + " [options] [path ...]\n";
  text += "\n";
  text += "Open files or folders in Kestrane. Folders always open in a new window.\n";
  text += "Files open in the current single-file window if one exists, otherwise in\n";
  text += "a new window.\n";
  text += "\n";
  text += "Options:\n";
  text += "-h, --help              Show this help and exit\n";
  text += "-v, --version           Show version and exit\n";
  text += "-n, --new-window        Force a new window even for files\n";
  text += "-g, --goto FILE:LINE[:COL]\n";
  text += "Open FILE and jump to LINE (and optionally COL)\n";
  text += "\n";
  text += "Examples:\n";
  text += prog + " chapter1.md\n";
  text += prog + " ~/Documents/MyNovel\n";
  text += prog + " -g chapter1.md:42:5\n";
  text += prog + " -n draft.md\n";
  return text;
}

std::string version_line() { return "kestrane " KESTRANE_VERSION "\n"; }

}  // namespace kestrane::cli
