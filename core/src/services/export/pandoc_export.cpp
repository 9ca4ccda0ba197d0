#include "services/export/pandoc_export.hpp"

#include <cmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <regex>
#include <span>
#include <sstream>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "services/child_process.hpp"
#include "services/export/chapter_labels.hpp"
#include "services/files/copies.hpp"
#include "services/files/project_files.hpp"
#include "services/files/read_scope.hpp"
#include "util/confined_open.hpp"
#include "util/file_kind.hpp"
#include "util/file_primitives.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/write_all.hpp"

namespace kestrane::pandoc {
namespace {

constexpr std::string_view kNotFound =
    "Pandoc not found. Install Pandoc from https://pandoc.org/installing.html or set the binary path in Settings → "
    "Editor → Pandoc.";

// The most the chapter filter's list of pictures to copy may take.
constexpr std::size_t kWantedLimit = std::size_t{256} << 20;

// Every option of Pandoc's command line, as `pandoc --help` lists them. What
// the writer's extra arguments are is read by it: which of them are options
// (and their values) and which are input files, and which may not reach
// Pandoc at all.
constexpr PandocOption kPandocOptions[] = {
    {{"from", "read"}, "fr", OptionValue::required},
    {{"to", "write"}, "tw", OptionValue::required},
    {{"output"}, "o", OptionValue::required},
    {{"data-dir"}, "", OptionValue::required},
    {{"metadata"}, "M", OptionValue::required},
    {{"metadata-file"}, "", OptionValue::required},
    {{"defaults"}, "d", OptionValue::required},
    {{"file-scope"}, "", OptionValue::none},
    {{"sandbox"}, "", OptionValue::none},
    {{"standalone"}, "s", OptionValue::none},
    {{"template"}, "", OptionValue::required},
    {{"variable"}, "V", OptionValue::required},
    {{"wrap"}, "", OptionValue::required},
    {{"ascii"}, "", OptionValue::none},
    {{"toc", "table-of-contents"}, "", OptionValue::none},
    {{"toc-depth"}, "", OptionValue::required},
    {{"number-sections"}, "N", OptionValue::none},
    {{"number-offset"}, "", OptionValue::required},
    {{"top-level-division"}, "", OptionValue::required},
    {{"extract-media"}, "", OptionValue::required},
    {{"resource-path"}, "", OptionValue::required},
    {{"include-in-header"}, "H", OptionValue::required},
    {{"include-before-body"}, "B", OptionValue::required},
    {{"include-after-body"}, "A", OptionValue::required},
    {{"no-highlight"}, "", OptionValue::none},
    {{"highlight-style"}, "", OptionValue::required},
    {{"syntax-definition"}, "", OptionValue::required},
    {{"dpi"}, "", OptionValue::required},
    {{"eol"}, "", OptionValue::required},
    {{"columns"}, "", OptionValue::required},
    {{"preserve-tabs"}, "p", OptionValue::none},
    {{"tab-stop"}, "", OptionValue::required},
    {{"pdf-engine"}, "", OptionValue::required},
    {{"pdf-engine-opt"}, "", OptionValue::required},
    {{"reference-doc"}, "", OptionValue::required},
    {{"self-contained"}, "", OptionValue::none},
    {{"request-header"}, "", OptionValue::required},
    {{"no-check-certificate"}, "", OptionValue::none},
    {{"abbreviations"}, "", OptionValue::required},
    {{"indented-code-classes"}, "", OptionValue::required},
    {{"default-image-extension"}, "", OptionValue::required},
    {{"filter"}, "F", OptionValue::required},
    {{"lua-filter"}, "L", OptionValue::required},
    {{"shift-heading-level-by"}, "", OptionValue::required},
    {{"base-header-level"}, "", OptionValue::required},
    {{"strip-empty-paragraphs"}, "", OptionValue::none},
    {{"track-changes"}, "", OptionValue::required},
    {{"strip-comments"}, "", OptionValue::none},
    {{"reference-links"}, "", OptionValue::none},
    {{"reference-location"}, "", OptionValue::required},
    {{"atx-headers"}, "", OptionValue::none},
    {{"markdown-headings"}, "", OptionValue::required},
    {{"listings"}, "", OptionValue::none},
    {{"incremental"}, "i", OptionValue::none},
    {{"slide-level"}, "", OptionValue::required},
    {{"section-divs"}, "", OptionValue::none},
    {{"html-q-tags"}, "", OptionValue::none},
    {{"email-obfuscation"}, "", OptionValue::required},
    {{"id-prefix"}, "", OptionValue::required},
    {{"title-prefix"}, "T", OptionValue::required},
    {{"css"}, "c", OptionValue::required},
    {{"epub-subdirectory"}, "", OptionValue::required},
    {{"epub-cover-image"}, "", OptionValue::required},
    {{"epub-metadata"}, "", OptionValue::required},
    {{"epub-embed-font"}, "", OptionValue::required},
    {{"epub-chapter-level"}, "", OptionValue::required},
    {{"ipynb-output"}, "", OptionValue::required},
    {{"citeproc"}, "C", OptionValue::none},
    {{"bibliography"}, "", OptionValue::required},
    {{"csl"}, "", OptionValue::required},
    {{"citation-abbreviations"}, "", OptionValue::required},
    {{"natbib"}, "", OptionValue::none},
    {{"biblatex"}, "", OptionValue::none},
    {{"mathml"}, "", OptionValue::none},
    {{"webtex"}, "", OptionValue::optional},
    {{"mathjax"}, "", OptionValue::optional},
    {{"katex"}, "", OptionValue::optional},
    {{"gladtex"}, "", OptionValue::none},
    {{"trace"}, "", OptionValue::none},
    {{"dump-args"}, "", OptionValue::none},
    {{"ignore-args"}, "", OptionValue::none},
    {{"verbose"}, "", OptionValue::none},
    {{"quiet"}, "", OptionValue::none},
    {{"fail-if-warnings"}, "", OptionValue::none},
    {{"log"}, "", OptionValue::required},
    {{"bash-completion"}, "", OptionValue::none},
    {{"list-input-formats"}, "", OptionValue::none},
    {{"list-output-formats"}, "", OptionValue::none},
    {{"list-extensions"}, "", OptionValue::optional},
    {{"list-highlight-languages"}, "", OptionValue::none},
    {{"list-highlight-styles"}, "", OptionValue::none},
    {{"print-default-template"}, "D", OptionValue::required},
    {{"print-default-data-file"}, "", OptionValue::required},
    {{"print-highlight-style"}, "", OptionValue::required},
    {{"version"}, "v", OptionValue::none},
    {{"help"}, "h", OptionValue::none},
};

// Long names of the options whose value is a file Pandoc writes, a program
// or script it runs, or a defaults file (which can name both).
constexpr std::string_view kRefusedLong[] = {"output", "extract-media", "log", "filter", "lua-filter", "defaults"};
// Long names of the options whose value names a format: a name ending in
// ".lua" is a script Pandoc runs as its reader or writer.
constexpr std::string_view kFormatLong[] = {"from", "read", "to", "write"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// The option a short name is, or nothing.
const PandocOption* short_option(char letter) {
  for (const PandocOption& option : kPandocOptions) {
    if (option.short_names.find(letter) != std::string_view::npos) return &option;
  }
  return nullptr;
}

/// The option `--name` is as Pandoc reads it: the one with that whole name,
/// else the only one with a name it opens; nothing when it is none or could
/// be more than one (Pandoc refuses it then).
const PandocOption* long_option(std::string_view name) {
  const PandocOption* prefixed = nullptr;
  int prefixes = 0;
  for (const PandocOption& option : kPandocOptions) {
    bool opens = false;
    for (const std::string_view full : option.long_names) {
      if (full.empty()) continue;
      if (full == name) return &option;
      opens = opens || (!name.empty() && full.starts_with(name));
    }
    if (opens) {
      prefixed = &option;
      ++prefixes;
    }
  }
  return prefixes == 1 ? prefixed : nullptr;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

/// Pandoc reads a long option by any prefix that is not ambiguous; a name
/// that is a prefix of `full` may therefore mean it.
bool may_mean(std::string_view name, std::string_view full) { return !name.empty() && full.starts_with(name); }

bool plain_format(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

/// Whether `argument` (with `next`, the argument after it, which an option
/// without an attached value takes as its value) may reach Pandoc. Every
/// argument is looked at, also one Pandoc would take as another's value or
/// as a file: refusing more than Pandoc would do is safe.
bool refused(std::string_view argument, std::optional<std::string_view> next) {
  const std::string lower = ascii_lower(argument);
  // The run-time system's options (+RTS … -RTS) can write files of their own.
  if (lower.starts_with("+rts")) return true;
  if (lower.starts_with("--")) {
    if (lower.size() == 2) return false;  // the end of the options
    const std::size_t equals = lower.find('=');
    const std::string_view name = std::string_view(lower).substr(2, equals == std::string::npos ? equals : equals - 2);
    const std::optional<std::string_view> value =
        equals == std::string::npos ? next : std::optional<std::string_view>(argument.substr(equals + 1));
    for (const PandocOption& option : kPandocOptions) {
      for (const std::string_view full : option.long_names) {
        if (!may_mean(name, full)) continue;
        if (listed(kRefusedLong, option.long_names[0])) return true;
        if (listed(kFormatLong, full) && value && !plain_format(*value)) return true;
        // An engine named, not a program given by its path.
        if (full == "pdf-engine" && value && value->find('/') != std::string_view::npos) return true;
      }
    }
    return false;
  }
  if (argument.size() < 2 || argument[0] != '-') return false;  // an input file, or "-"
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const PandocOption* option = short_option(argument[i]);
    if (option == nullptr) continue;  // Pandoc refuses it itself
    if (listed(kRefusedLong, option->long_names[0])) return true;
    if (option->value == OptionValue::none) continue;  // a flag: the cluster goes on
    const std::string_view rest = argument.substr(i + 1);
    const std::optional<std::string_view> value = rest.empty() ? next : std::optional<std::string_view>(rest);
    return listed(kFormatLong, option->long_names[0]) && value && !plain_format(*value);
  }
  return false;
}

/// One option of the writer's as Pandoc reads it, and its value when it
/// takes one.
struct WriterOption {
  const PandocOption* option;  // nothing for one Pandoc refuses (unknown, ambiguous)
  std::optional<std::string> value;
};

/// An argument of the writer's (with the next one when that is its value):
/// the words as given, and the options they are (more than one for joined
/// short ones); no option for an input file.
struct WriterArgument {
  std::vector<std::string> words;
  std::vector<WriterOption> options;
};

/// The writer's extra arguments read as Pandoc reads them: its options, in
/// order, and its input files ("--" goes; every argument after it is a file).
struct WriterArguments {
  std::vector<WriterArgument> options;
  std::vector<std::string> inputs;
};

WriterArguments read_writer_arguments(const std::vector<std::string>& extra) {
  WriterArguments read;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const std::string& word = extra[i];
    if (word == "--") {
      read.inputs.insert(read.inputs.end(), extra.begin() + static_cast<std::ptrdiff_t>(i) + 1, extra.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      read.inputs.push_back(word);
      continue;
    }
    WriterArgument argument{{word}, {}};
    // The next argument, taken as the value of the option before it.
    const auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= extra.size()) return std::nullopt;
      argument.words.push_back(extra[++i]);
      return extra[i];
    };
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      const PandocOption* option = long_option(std::string_view(word).substr(2, equals - 2));
      std::optional<std::string> value;
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (option != nullptr && option->value == OptionValue::required) {
        value = next();
      }
      argument.options.push_back({option, std::move(value)});
    } else {
      for (std::size_t at = 1; at < word.size(); ++at) {
        const PandocOption* option = short_option(word[at]);
        if (option == nullptr || option->value == OptionValue::none) {
          argument.options.push_back({option, std::nullopt});
          continue;
        }
        argument.options.push_back({option, at + 1 < word.size() ? std::optional(word.substr(at + 1)) : next()});
        break;
      }
    }
    read.options.push_back(std::move(argument));
  }
  return read;
}

/// Whether `option` (by its first long name) is any of `names`.
bool is_option(const WriterOption& option, std::initializer_list<std::string_view> names) {
  return option.option != nullptr && std::find(names.begin(), names.end(), option.option->long_names[0]) != names.end();
}

// Long names of the options with which Pandoc prints something of its own
// (its version, its lists, a default file) and stops, writing no book.
constexpr std::string_view kPrintingLong[] = {"version",
                                              "help",
                                              "bash-completion",
                                              "dump-args",
                                              "list-input-formats",
                                              "list-output-formats",
                                              "list-extensions",
                                              "list-highlight-languages",
                                              "list-highlight-styles",
                                              "print-default-template",
                                              "print-default-data-file",
                                              "print-highlight-style"};

// Long names of the options naming a file the run that writes the book reads
// (an EPUB's cover and style sheets aside, which only its writer reads): each
// is the project's, copied as a picture is, when named relatively.
constexpr std::string_view kWriterFilesLong[] = {
    "reference-doc",    "template", "include-in-header",      "include-before-body", "include-after-body",
    "bibliography",     "csl",      "citation-abbreviations", "epub-embed-font",     "epub-metadata",
    "syntax-definition"};

/// Refuses, before Pandoc runs, a writer's option that would make it write no
/// book: one that prints and stops, or one whose value is missing (it would
/// take the export's own next argument as its value).
void check_writer_options(const WriterArguments& writer) {
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (option.option == nullptr) continue;  // Pandoc refuses it itself
      if (listed(kPrintingLong, option.option->long_names[0])) {
        throw AppError::invalid_input(argument.words[0] +
                                      " makes Pandoc print its own information and stop without a book: take it "
                                      "out of the extra options");
      }
      if (option.option->value == OptionValue::required && !option.value) {
        throw AppError::invalid_input(argument.words[0] + " needs a value after it in the extra options");
      }
    }
  }
}

/// Whether `name` is an address Pandoc fetches ("https://…"), not a file.
bool is_address(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'));
    if (!ok) return false;
  }
  return ascii_lower(name.substr(0, colon)) != "file";
}

/// How the book's writer reads the files the writer's options name: whether
/// it reads the cover an option names (an EPUB's does), and the style sheets
/// (an EPUB's, and a page's made self-contained, which holds them); the
/// extension Pandoc gives a template named without one (its writer's name).
struct FileReading {
  bool cover = false;
  bool styles = false;
  std::string template_extension;
};

/// The name of the file of the project's that the writer's `option` names
/// when named relatively, which the book is then made with a copy of (an
/// EPUB's cover and style sheets only where its writer reads them; a template
/// or a style named without an extension with the one Pandoc gives it): not
/// for an address, fonts given by a pattern, nor a highlighting style that
/// is one of Pandoc's own.
std::optional<std::string> project_file_name(const WriterOption& option, const FileReading& reading) {
  if (option.option == nullptr || !option.value || option.value->empty()) return std::nullopt;
  const std::string_view name = option.option->long_names[0];
  const std::string& value = *option.value;
  if (name == "highlight-style") {
    // Pandoc reads a style from a file only by a name ending in ".theme".
    if (!value.ends_with(".theme")) return std::nullopt;
  } else if (!listed(kWriterFilesLong, name) && !(reading.styles && name == "css") &&
             !(reading.cover && name == "epub-cover-image")) {
    return std::nullopt;
  }
  if (is_address(value)) return std::nullopt;
  if (name == "epub-embed-font" && value.find_first_of("*?[") != std::string::npos) return std::nullopt;
  const bool bare = !std::filesystem::path(value).has_extension();
  if (name == "csl" && bare) return value + ".csl";
  if (name == "template" && bare && !reading.template_extension.empty()) {
    return value + "." + reading.template_extension;
  }
  return value;
}

bool names_project_file(const WriterOption& option, const FileReading& reading) {
  return project_file_name(option, reading).has_value();
}

/// Where Pandoc looks for the files the writer's options name that are no
/// file beside the book, when the writer's own data folder holds them: the
/// folder below it for a template, a citation style, abbreviations for the
/// citations or a metadata file; empty for any other option.
std::string_view data_folder_for(const WriterOption& option) {
  if (is_option(option, {"template"})) return "templates";
  if (is_option(option, {"csl", "citation-abbreviations"})) return "csl";
  if (is_option(option, {"metadata-file"})) return "metadata";
  return {};
}

/// The writer's own Pandoc data folder: the last one their options name by
/// its full path, else Pandoc's default for the user; empty when none is known.
std::string user_data_folder(const WriterArguments& writer) {
  std::string named;
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (is_option(option, {"data-dir"}) && option.value) named = *option.value;
    }
  }
  if (!named.empty()) return named.starts_with('/') ? named : std::string();
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string data;
  if (xdg != nullptr && *xdg == '/') {
    data = std::string(xdg) + "/pandoc";
  } else if (home != nullptr && *home == '/') {
    data = std::string(home) + "/.local/share/pandoc";
  }
  struct stat info {};
  if ((data.empty() || ::stat(data.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) && home != nullptr && *home == '/') {
    const std::string old = std::string(home) + "/.pandoc";
    if (::stat(old.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return old;
  }
  return data;
}

/// The file of the writer's own data folder that Pandoc would take for
/// `name` (see data_folder_for), when it is a regular file there; empty
/// otherwise.
std::string in_user_data(const std::string& data, const WriterOption& option, const std::string& name) {
  const std::string_view below = data_folder_for(option);
  if (data.empty() || below.empty() || name.starts_with('/')) return {};
  const std::string path = data + "/" + std::string(below) + "/" + name;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

/// What a writer's option naming a file of the project's that is not there
/// says.
AppError not_in_project(const WriterOption& option) {
  return AppError::io_text(*option.value + ", which --" + std::string(option.option->long_names[0]) +
                           " names, is not in the project (a file outside it is named by its full path)");
}

/// The folder an output file lands in must be there and writable, and what
/// is at the output's name, when anything is, a file: Pandoc writes through a
/// link, and a device there (a link to /dev/null) would take the book and
/// leave nothing, a named pipe fail it late.
void check_output_folder(const std::string& output_path) {
  std::filesystem::path folder = std::filesystem::path(output_path).parent_path();
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    throw AppError::io_text("the output folder " + folder.string() + " cannot be used: " + os_error_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw AppError::io_text("the output folder " + folder.string() + " is not a folder");
  if (::access(folder.c_str(), W_OK) != 0) {
    throw AppError::io_text("cannot write to the output folder " + folder.string() + ": " + os_error_text(errno));
  }
  if (::stat(output_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) throw AppError::io_text("the output " + output_path + " is a folder");
    throw AppError::io_text(not_regular_text(output_path, info.st_mode));
  }
}

/// Where a "---" block that opens `text` ends (after its closing line): a
/// line "---" at the very start up to the next line "---" or "..." that
/// starts its line (an indented one is a value of the block, for Pandoc too);
/// 0 when the text does not open with a closed one.
std::size_t fenced_block_end(std::string_view text) {
  const auto fence = [](std::string_view line, bool closing) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line == "---" || (closing && line == "...");
  };
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
    if (fence(line, !first)) {
      if (!first) return next;
    } else if (first) {
      return 0;
    }
    first = false;
    at = next;
  }
  return 0;
}

/// The lines of `text`, each without its line feed and the carriage return
/// before it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

/// The text of the level-1 heading that `lines[i]` is: "# …" without its
/// closing "#"s, or a line underlined with "=" on the next one; trimmed.
std::optional<std::string> heading_at(const std::vector<std::string_view>& lines, std::size_t i) {
  const std::string_view line = lines[i];
  if (line == "#" || line.starts_with("# ") || line.starts_with("#\t")) {
    std::string_view text = line.substr(1);
    std::size_t end = text.find_last_not_of(" \t");
    text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    // A closing run of "#" counts when blanks stand before it, or it is all there is.
    const std::size_t hashes = text.find_last_not_of('#');
    if (hashes == std::string_view::npos) {
      text = {};
    } else if (hashes + 1 < text.size() && (text[hashes] == ' ' || text[hashes] == '\t')) {
      text = text.substr(0, hashes);
    }
    return utf8::trim_white_space(text);
  }
  if (i + 1 >= lines.size()) return std::nullopt;
  std::string_view next = lines[i + 1];
  while (!next.empty() && (next.back() == ' ' || next.back() == '\t')) next.remove_suffix(1);
  if (next.empty() || next.find_first_not_of('=') != std::string_view::npos) return std::nullopt;
  std::string text = utf8::trim_white_space(line);
  if (text.empty()) return std::nullopt;
  return text;
}

/// Whether `body` opens (after blank lines) with a level-1 heading: "# …"
/// or a line underlined with "=".
bool opens_with_heading(std::string_view body) {
  const std::vector<std::string_view> lines = lines_of(body);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_blank(lines[i])) return heading_at(lines, i).has_value();
  }
  return false;
}

/// Whether the first line of `text` that is not blank starts with a space
/// or a tab, or with a list item's mark ("-", "+", "*", or a number and "."
/// or ")", followed by white space or the line's end).
bool opens_indented_or_listed(std::string_view text) {
  for (const std::string_view line : lines_of(text)) {
    if (is_blank(line)) continue;
    if (line.front() == ' ' || line.front() == '\t') return true;
    std::size_t mark = line.front() == '-' || line.front() == '+' || line.front() == '*' ? 1 : 0;
    if (mark == 0) {
      mark = std::min(line.find_first_not_of("0123456789"), line.size());
      if (mark == 0 || mark > 9 || mark == line.size() || (line[mark] != '.' && line[mark] != ')')) return false;
      ++mark;
    }
    return mark == line.size() || line[mark] == ' ' || line[mark] == '\t';
  }
  return false;
}

using MarkdownTree = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

MarkdownTree markdown_tree(const std::string& text) {
  return {cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free};
}

/// Line `number` (from 1) of `text`, its lines ended as Markdown ends them:
/// by a line feed, a carriage return, or both.
std::string_view markdown_line(std::string_view text, int number) {
  for (int line = 1; line < number; ++line) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
  }
  return text.substr(0, text.find_first_of("\r\n"));
}

bool starts_with_ascii_case(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && ascii_lower(text.substr(0, lower.size())) == lower;
}

/// The line that ends `block` of `text`'s tree, which runs on to the end of
/// `text`: the code fence it opens with again, or what ends the HTML block it
/// is ("-->" for a comment). The block's containers go before it, list
/// markers as blanks, so it ends the block where it stands. Nothing for a
/// block that no line ends.
std::optional<std::string> closing_line(std::string_view text, cmark_node* block) {
  const std::string_view line = markdown_line(text, cmark_node_get_start_line(block));
  std::size_t at = std::min(line.size(), static_cast<std::size_t>(std::max(cmark_node_get_start_column(block), 1) - 1));
  while (at < line.size() && line[at] == ' ') ++at;
  std::string prefix(line.substr(0, at));
  for (char& c : prefix) c = c == '>' || c == '\t' ? c : ' ';
  const std::string_view opening = line.substr(at);
  if (cmark_node_get_type(block) == CMARK_NODE_CODE_BLOCK) {
    if (opening.empty() || (opening[0] != '`' && opening[0] != '~')) return std::nullopt;  // indented code
    const std::size_t length = std::min(opening.find_first_not_of(opening[0]), opening.size());
    return prefix + std::string(length, opening[0]);
  }
  for (const std::string_view tag : {"script", "pre", "style", "textarea"}) {
    if (opening.size() > 1 && opening[0] == '<' && starts_with_ascii_case(opening.substr(1), tag)) {
      return prefix + "</" + std::string(tag) + ">";
    }
  }
  if (opening.starts_with("<!--")) return prefix + "-->";
  if (opening.starts_with("<?")) return prefix + "?>";
  if (opening.starts_with("<![CDATA[")) return prefix + "]]>";
  if (opening.starts_with("<!")) return prefix + ">";
  return std::nullopt;
}

/// The innermost last block of `tree`: the one that would run on into what
/// follows the text.
cmark_node* innermost_last_block(cmark_node* tree) {
  cmark_node* block = nullptr;
  for (cmark_node* inner = cmark_node_last_child(tree); inner != nullptr; inner = cmark_node_last_child(inner)) {
    block = inner;
    const cmark_node_type type = cmark_node_get_type(inner);
    if (type != CMARK_NODE_BLOCK_QUOTE && type != CMARK_NODE_LIST && type != CMARK_NODE_ITEM) break;
  }
  return block;
}

/// `text` as it reads on its own, followed by other text: a code fence or an
/// HTML block (a comment, say) that it leaves open at its end, which would
/// hold what comes after it (in a list item, the blank lines after it; at the
/// top, every later chapter), is closed by the line that ends it. A text that
/// leaves nothing open is given back as it is.
std::string closed_at_end(std::string_view text) {
  const MarkdownTree tree = markdown_tree(std::string(text));
  cmark_node* block = innermost_last_block(tree.get());
  if (block == nullptr) return std::string(text);
  const cmark_node_type type = cmark_node_get_type(block);
  if (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK) return std::string(text);
  const std::optional<std::string> closing = closing_line(text, block);
  if (!closing) return std::string(text);
  std::string closed(text);
  if (!closed.empty() && closed.back() != '\n' && closed.back() != '\r') closed += '\n';
  // A line put where the block stands is taken into it while it is open,
  // and no longer once the closing line ends it (an indented code block
  // takes that line too, and is left as it is).
  const std::string line = closing->substr(0, closing->find_first_not_of(" \t>")) + "x\n";
  const auto takes_line = [&](const std::string& before) {
    const MarkdownTree probe = markdown_tree(before + line);
    cmark_node* last = innermost_last_block(probe.get());
    return last != nullptr && cmark_node_get_type(last) == type &&
           cmark_node_get_start_line(last) == cmark_node_get_start_line(block);
  };
  if (!takes_line(closed)) return std::string(text);
  closed += *closing + "\n";
  return takes_line(closed) ? std::string(text) : closed;
}

/// The elements that opening tags in `html`, a piece of a text's raw HTML
/// read in order, leave open, added to `open` (innermost last); a closing
/// tag ends the nearest open element of its name and those inside it, as a
/// browser does. Elements that close themselves (void ones, "<x/>") or that
/// the next block closes (a "<p>", a "<li>") are not kept; comments,
/// declarations and the text of a script or style are no tags. Past
/// kOpenLimit open elements, no more are kept (a browser nests no deeper
/// either), so a closing tag is looked for among that many at most.
void track_elements(std::string_view html, std::vector<std::string>& open) {
  static constexpr std::size_t kOpenLimit = 512;
  static constexpr std::string_view kNotKept[] = {
      "area",   "base",  "br",     "col",      "embed", "hr", "img",      "input",   "link", "meta", "param",
      "source", "track", "wbr",    "p",        "li",    "dt", "dd",       "tr",      "td",   "th",   "thead",
      "tbody",  "tfoot", "option", "optgroup", "rt",    "rp", "colgroup", "caption", "html", "head", "body"};
  const auto name_at = [&html](std::size_t at) {
    std::size_t end = at;
    while (end < html.size() && (std::isalnum(static_cast<unsigned char>(html[end])) != 0 || html[end] == '-')) ++end;
    return ascii_lower(html.substr(at, end - at));
  };
  // The end of the tag opening at `at`, quoted values read whole.
  const auto tag_end = [&html](std::size_t at) {
    char quote = '\0';
    for (std::size_t i = at; i < html.size(); ++i) {
      if (quote != '\0') {
        if (html[i] == quote) quote = '\0';
      } else if (html[i] == '"' || html[i] == '\'') {
        quote = html[i];
      } else if (html[i] == '>') {
        return i;
      }
    }
    return html.size();
  };
  for (std::size_t at = html.find('<'); at != std::string_view::npos && at + 1 < html.size();
       at = html.find('<', at + 1)) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return;
      at = end + 2;
    } else if (html[at + 1] == '!' || html[at + 1] == '?') {
      at = tag_end(at);
    } else if (html[at + 1] == '/') {
      const std::string name = name_at(at + 2);
      const auto found = std::find(open.rbegin(), open.rend(), name);
      if (!name.empty() && found != open.rend()) open.erase(std::prev(found.base()), open.end());
      at = tag_end(at);
    } else if (std::isalpha(static_cast<unsigned char>(html[at + 1])) != 0) {
      const std::string name = name_at(at + 1);
      const std::size_t end = tag_end(at);
      if (end == html.size()) return;
      const bool kept =
          html[end - 1] != '/' && std::find(std::begin(kNotKept), std::end(kNotKept), name) == std::end(kNotKept);
      at = end;
      if (name == "script" || name == "style" || name == "textarea" || name == "title") {
        // Its text up to its closing tag holds no tags.
        std::size_t close = at;
        for (close = html.find("</", close); close != std::string_view::npos; close = html.find("</", close + 2)) {
          if (name_at(close + 2) == name) break;
        }
        if (close == std::string_view::npos) {
          if (open.size() < kOpenLimit) open.push_back(name);
          return;
        }
        at = tag_end(close);
      } else if (kept && open.size() < kOpenLimit) {
        open.push_back(name);
      }
    }
  }
}

/// The raw HTML pieces of `block` (a paragraph or a heading) that Pandoc
/// reads as TeX math rather than as tags, as the reading of "$" math makes
/// it ("$<E>$", "$$a<b>c$$"): CommonMark has no math, and its tags are text
/// of the formula, which the book shows as such and no element of which is
/// open. Math, a code span and a tag are each read whole, the one that
/// starts first: inline math holds the text up to the next "$" and neither
/// opens nor ends with white space; display math ("$$") holds the text up
/// to the next "$", which "$$" must be. A "$" that opens neither is text.
/// (A "$" the writer escaped reads as one the block holds here: a tag after
/// such a "$", and before another one, is taken for math and not followed.)
void html_in_math(cmark_node* block, std::vector<cmark_node*>& in_math) {
  std::string flat;
  struct Piece {
    std::size_t begin;
    std::size_t end;
    cmark_node* html;  // nothing for a code span
  };
  std::vector<Piece> pieces;
  const std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> walk(cmark_iter_new(block), &cmark_iter_free);
  for (cmark_event_type event; (event = cmark_iter_next(walk.get())) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(walk.get());
    const char* literal = cmark_node_get_literal(node);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
        flat += literal != nullptr ? literal : "";
        break;
      case CMARK_NODE_CODE:
        pieces.push_back({flat.size(), 0, nullptr});
        flat += "`" + std::string(literal != nullptr ? literal : "") + "`";
        pieces.back().end = flat.size();
        break;
      case CMARK_NODE_HTML_INLINE:
        pieces.push_back({flat.size(), 0, node});
        flat += literal != nullptr ? literal : "";
        pieces.back().end = flat.size();
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        flat += '\n';
        break;
      default:
        break;
    }
  }
  const bool has_tags = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.html != nullptr; });
  if (!has_tags || flat.find('$') == std::string::npos) return;
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto piece = pieces.begin();
  for (std::size_t at = 0; at < flat.size();) {
    while (piece != pieces.end() && piece->end <= at) ++piece;
    if (piece != pieces.end() && piece->begin == at) {
      at = piece->end;  // a tag or a code span, read before any "$" in it
      continue;
    }
    if (flat[at] != '$') {
      ++at;
      continue;
    }
    const bool display = at + 1 < flat.size() && flat[at + 1] == '$';
    const std::size_t from = at + (display ? 2 : 1);
    const std::size_t to = std::min(flat.find('$', from), flat.size());
    const bool closed = to < flat.size() && (display ? to + 1 < flat.size() && flat[to + 1] == '$'
                                                     : to > from && !white(flat[from]) && !white(flat[to - 1]));
    if (!closed) {
      ++at;  // this "$" is text; the next may open math
      continue;
    }
    const std::size_t end = to + (display ? 2 : 1);
    for (auto inside = piece; inside != pieces.end() && inside->begin < end; ++inside) {
      if (inside->html != nullptr && inside->begin >= at) in_math.push_back(inside->html);
    }
    at = end;
  }
}

/// `text` with the HTML elements its raw HTML leaves open closed after it,
/// on lines of their own after a blank line: alone, a chapter's "<div>" or
/// "<details>" ends with the chapter, and so it does in the book rather
/// than hold every chapter after it (folded away, or styled as an aside).
std::string html_closed_at_end(std::string text) {
  if (text.find('<') == std::string::npos) return text;
  const MarkdownTree tree = markdown_tree(text);
  std::vector<std::string> open;
  std::vector<cmark_node*> in_math;
  const std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> walk(cmark_iter_new(tree.get()), &cmark_iter_free);
  for (cmark_event_type event; (event = cmark_iter_next(walk.get())) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(walk.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
      in_math.clear();
      html_in_math(node, in_math);
    }
    if (type != CMARK_NODE_HTML_BLOCK && type != CMARK_NODE_HTML_INLINE) continue;
    if (std::find(in_math.begin(), in_math.end(), node) != in_math.end()) continue;
    if (const char* literal = cmark_node_get_literal(node)) track_elements(literal, open);
  }
  if (open.empty()) return text;
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
  text += '\n';
  for (auto element = open.rbegin(); element != open.rend(); ++element) text += "</" + *element + ">\n";
  return text;
}

/// The chapters as one Markdown text, each followed by a blank line. Every
/// chapter is read on its own in the editor, where front matter is metadata
/// only at a file's start; joined, a later chapter's would become a rule and
/// a heading. So each chapter's front matter is taken out of its text, and the
/// first one found opens the joined text, where Pandoc reads it as the
/// book's metadata (the book's title is set over it: the project's name, or
/// the one the writer gave). Any other "---" block opening a chapter (a scene
/// break) is the chapter's own text, also where it opens the book: Pandoc
/// reads a block at the very start of its input as metadata whenever it can.
/// A chapter's own title stays its heading: a chapter whose front matter
/// names a title and whose text does not open with a heading opens with that
/// title as its level-1 heading. A byte-order mark, which the editor does not
/// show, goes too. A code fence or an HTML comment a chapter leaves open ends
/// with it, as it does in the editor, rather than taking in every chapter after,
/// and so does an HTML element its raw HTML leaves open. Each chapter keeps its own footnotes and link references (see
/// ChapterLabels). `parts` gets each chapter's part of the text, in order (see kChapterFilter).
std::string join_chapters(const std::vector<std::string>& texts, std::vector<std::string>& parts) {
  std::string metadata;
  std::string body;
  parts.clear();
  ChapterLabels labels(texts);
  for (std::string_view text : texts) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string_view own = without_front_matter(text);
    const std::size_t end = text.size() - own.size();
    if (end > 0 && metadata.empty()) {
      // Pandoc reads no block whose opening line is followed by a blank
      // one (it would print it as a rule and a heading); the editor does.
      const std::size_t opening = text.find('\n') + 1;
      std::string_view rest = text.substr(opening, end - opening);
      for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
        std::string_view line = rest.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_blank(line)) break;
        rest.remove_prefix(newline + 1);
      }
      metadata = std::string(text.substr(0, opening)) + std::string(rest);
      if (!metadata.ends_with('\n')) metadata += '\n';
      metadata += '\n';
    }
    const auto title = end > 0 && !opens_with_heading(own) ? front_matter_title(text) : std::nullopt;
    std::string part;
    if (title) {
      part += "# " + *title + "\n\n";
    } else if (!body.empty() && opens_indented_or_listed(own)) {
      // A chapter opening with an indented line would be read as more of a
      // list, a note or indented code the chapter before ends in, and one
      // opening with a list as more items of the list it ends in (numbered
      // on from it): a comment, printed nowhere, ends those first.
      part += "<!-- -->\n\n";
    }
    part += html_closed_at_end(closed_at_end(labels.own_labels(own)));
    part += "\n\n";
    body += part;
    parts.push_back(std::move(part));
  }
  if (metadata.empty() && body.starts_with("---")) return "\n" + body;
  return metadata + body;
}

/// A Pandoc filter that has each chapter of the joined book read as it reads
/// alone, where the joined text alone cannot say: Pandoc looks for a picture
/// in every chapter's folder in turn, so a chapter's "img/map.png" would show
/// the one of an earlier chapter's folder; it numbers headings of the same
/// text across the book, so a chapter's "(#notes)" would lead to an earlier
/// chapter's "Notes"; and a link to another chapter's file ("ch2.md",
/// "../part2/ch3.md#storm") leads to no file beside the book. Each chapter's
/// part of the book is read alone to tell its blocks and the identifiers its
/// headings have there; a picture found in its own folder is the one the book
/// shows there, and its links to a heading of its own or of a chapter of the
/// book (to that chapter's first heading when no heading is named) lead to
/// that heading in the book. Where the parts do not add up to the book (the
/// writer's own reader format reads it otherwise, say), its links go as they
/// are, and its pictures are each chapter's own where they follow one another
/// as the chapters' do; where they do not either, a name that is a different
/// picture in two chapters' folders ends the export rather than show one of
/// them in both.
/// Before that, it keeps every file outside the writer's folders out of the
/// book: Pandoc takes a picture's name ("../../x.png", a full path, a
/// "file:" address, percent-escaped or not, one opening "x:") as a file
/// wherever it leads, also in a front-matter value (a title, an abstract),
/// and for an EPUB also the files that raw HTML's pictures and the front
/// matter's cover and style sheets name. Any such file that is found and lies,
/// links followed, outside the open projects (and the folders of chapters
/// outside them) is left out: a picture as its description, a raw HTML piece
/// and a front-matter entry whole (a cover or style sheet the writer's own
/// metadata options name by full path is theirs, as one their options name
/// is). Where that cannot be told (the system would start no more programs or
/// open no more files), the export fails.
constexpr std::string_view kChapterFilter =
    R"lua(-- Each chapter of the joined book read as it reads alone. Beside this script:
-- "chapters", the reader's format then, for each chapter, its path and the
-- folder its pictures are looked for in (or nothing), each ended by a NUL;
-- and "N.chapter", chapter N's part of the book (from 0). The book's blocks are
-- cut into the chapters' by their counts alone; where they do not add up,
-- only its pictures are told apart, by their order. Also "roots", the folders (links resolved) whose
-- files the book may hold, each ended by a NUL; and "reader", the format the
-- book is read from (the writer's own, when they give one).
local folder = PANDOC_SCRIPT_FILE:match('^(.*)/[^/]*$') or '.'

-- Ends the run when a file could not be told inside the roots or not, or a
-- chapter's picture could not be read: the book then fails, saying why (the
-- export knows this line), rather than go with a picture left out, another
-- chapter's in its place, or one let in unchecked.
local function unchecked(why)
  error('kestrane-export: pictures unchecked: ' .. tostring(why), 0)
end

-- What keeps a file from being opened by its name whoever asks, and so from
-- being taken into the book by Pandoc too: there is none by that name, or
-- it cannot be read. Any other failure (no descriptor to spare) tells nothing.
local absent = {[2] = true, [13] = true, [20] = true, [36] = true, [40] = true}

-- The file's bytes; nil when it is absent (above).
local function slurp(path)
  local file, message, code = io.open(path, 'rb')
  if not file then
    if absent[code] then return nil end
    unchecked(message)
  end
  local text, failure = file:read('a')
  file:close()
  if text == nil then unchecked(failure) end
  return text
end

-- A file of this script's own folder, which is always there.
local function own_file(name)
  return slurp(folder .. '/' .. name) or unchecked('no file ' .. name)
end

local function decoded(text)
  return (text:gsub('%%(%x%x)', function(hex) return string.char(tonumber(hex, 16)) end))
end

-- `path` without "." and ".." steps and empty ones.
local function normal(path)
  local parts = {}
  for part in path:gmatch('[^/]+') do
    if part == '..' then
      if #parts > 0 then table.remove(parts) end
    elseif part ~= '.' then
      parts[#parts + 1] = part
    end
  end
  return '/' .. table.concat(parts, '/')
end

-- The folders the book's files may come from; a file that exists and
-- resolves elsewhere stays out of it.
local roots = {}
for root in own_file('roots'):gmatch('([^%z]+)%z') do roots[#roots + 1] = root end

-- The reader's format, then each chapter's path and the folder its pictures
-- are looked for in (see own_chapters).
local chapter_fields = {}
for field in own_file('chapters'):gmatch('([^%z]*)%z') do chapter_fields[#chapter_fields + 1] = field end

-- What each file looked at is: 'f' a regular file, 'e' something else
-- that is there (a folder, a named pipe, which opening would wait on), '-'
-- nothing (links followed); and where it leads, by its path. Told for many
-- files at once: a process for each picture of a big book would take far
-- longer than Pandoc's run. While `gathered` is a list, the names looked at
-- are only noted in it, and none leads out.
local kinds, resolved = {}, {}
local gathered = nil

-- Runs `program` with `arguments` and then the paths from `paths[first]` on,
-- as many as fit a batch; its output and the index of the last path given.
local function batch(program, arguments, paths, first)
  local given = {}
  for _, argument in ipairs(arguments) do given[#given + 1] = argument end
  local last, bytes = first - 1, 0
  while last < #paths and last - first < 199 and bytes < 65536 do
    last = last + 1
    given[#given + 1] = paths[last]
    bytes = bytes + #paths[last] + 1
  end
  local ok, out = pcall(pandoc.pipe, program, given, '')
  if not ok then unchecked(out) end
  return out, last
end

-- Tells what each of `paths` is, and where those there lead.
local function look_up(paths)
  local todo, seen = {}, {}
  for _, path in ipairs(paths) do
    if kinds[path] == nil and not seen[path] then
      seen[path] = true
      todo[#todo + 1] = path
    end
  end
  local there = {}
  local first = 1
  while first <= #todo do
    local out, last = batch('sh', {'-c', 'for p do if [ -f "$p" ]; then printf f; elif [ -e "$p" ]; ' ..
      'then printf e; else printf -- -; fi; done', 'sh'}, todo, first)
    if #out ~= last - first + 1 or out:find('[^fe-]') then
      unchecked('the kinds of ' .. (last - first + 1) .. ' files came back as ' .. #out .. ' answers')
    end
    for k = first, last do
      kinds[todo[k]] = out:sub(k - first + 1, k - first + 1)
      if kinds[todo[k]] ~= '-' then there[#there + 1] = todo[k] end
    end
    first = last + 1
  end
  first = 1
  while first <= #there do
    -- Each gives one answer, in order.
    local out, last = batch('realpath', {'-m', '-z', '--'}, there, first)
    local answers = {}
    for real in out:gmatch('([^%z]*)%z') do answers[#answers + 1] = real end
    if #answers ~= last - first + 1 or out:sub(-1) ~= '\0' then
      unchecked('realpath gave ' .. #answers .. ' answers for ' .. (last - first + 1) .. ' names')
    end
    for k = first, last do resolved[there[k]] = answers[k - first + 1] end
    first = last + 1
  end
end

local function kind(path)
  if kinds[path] == nil then look_up({path}) end
  return kinds[path]
end

local function within_roots(path)
  local real = resolved[path]
  if real == nil or real == '' then return false end
  for _, root in ipairs(roots) do
    if real == root or real:sub(1, #root + 1) == root .. '/' then return true end
  end
  return false
end

-- The ways Pandoc may read `name` (a picture's source, a cover) as a file's
-- path, and the one it reads it by; none for an address.
local function forms_of(name)
  if name == '' or name:sub(1, 1) == '#' then return {}, nil end
  -- Pandoc reads a name with a one-letter scheme ("x:/../a.png") as a path.
  local scheme = name:match('^(%a[%w+.-]+):')
  if scheme then
    if scheme:lower() ~= 'file' then return {}, nil end
    local path = name:sub(#scheme + 2):gsub('^//[^/]*', '')
    local read = decoded(path:gsub('[?#].*$', ''))
    return {decoded(path), read}, read
  end
  local read = decoded(name:gsub('[?#].*$', ''))
  return {name, decoded(name), read}, read
end

-- The files Pandoc could take for `name`: each way it reads the name,
-- against each folder it looks in, or as a full path.
local function candidates(name)
  local forms = forms_of(name)
  local found, seen = {}, {}
  for _, form in ipairs(forms) do
    local paths = {}
    if form:sub(1, 1) == '/' then
      paths = {form}
    else
      for _, dir in ipairs(PANDOC_STATE.resource_path or {'.'}) do paths[#paths + 1] = dir .. '/' .. form end
    end
    for _, path in ipairs(paths) do
      if not seen[path] then
        seen[path] = true
        found[#found + 1] = path
      end
    end
  end
  return found
end

-- Whether a file Pandoc could take for `name` is there and lies outside the roots.
local function leads_out(name)
  if gathered then
    gathered[#gathered + 1] = name
    return false
  end
  for _, path in ipairs(candidates(name)) do
    if kind(path) ~= '-' and not within_roots(path) then return true end
  end
  return false
end

-- The value with its character references decoded: as the HTML reader
-- decodes them (as the EPUB writer does: every named one, some without
-- ";"), each run without spaces alone so that the spaces stay as written;
-- and by their numbers and the commonest names alone.
local function readings(value)
  local read = value:gsub('[^%s]+', function(chunk)
    if not chunk:find('&', 1, true) then return chunk end
    local ok, parsed = pcall(pandoc.read, chunk, 'html')
    if ok then return pandoc.utils.stringify(parsed) end
  end)
  local ok, plain = pcall(function()
    local decoded = value:gsub('&#[xX](%x+);?', function(hex) return utf8.char(tonumber(hex, 16)) end)
    decoded = decoded:gsub('&#(%d+);?', function(n) return utf8.char(tonumber(n)) end)
    local named = {amp = '&', sol = '/', period = '.', colon = ':', lt = '<', gt = '>', quot = '"', apos = "'"}
    return (decoded:gsub('&(%a+);', function(word) return named[word:lower()] end))
  end)
  return {read, ok and plain or value}
end

-- A raw HTML piece naming a file outside the roots as a picture, video,
-- sound or poster (what an EPUB takes in, of each HTML format).
local html_formats = {html = true, html4 = true, html5 = true}
local function raw_leads_out(raw)
  if not html_formats[raw.format:lower()] then return false end
  local text = raw.text
  local function any_leads_out(value)
    for _, form in ipairs(readings(value)) do
      if leads_out(form) then return true end
    end
    return false
  end
  for _, attribute in ipairs({'[Ss][Rr][Cc]', '[Pp][Oo][Ss][Tt][Ee][Rr]'}) do
    for value in text:gmatch(attribute .. '%s*=%s*"([^"]*)"') do
      if any_leads_out(value) then return true end
    end
    for value in text:gmatch(attribute .. "%s*=%s*'([^']*)'") do
      if any_leads_out(value) then return true end
    end
    for value in text:gmatch(attribute .. '%s*=%s*([^%s"\'>]+)') do
      if any_leads_out(value) then return true end
    end
  end
  return false
end

-- The entries that name the files an EPUB's writer reads.
local file_keys = {'cover-image', 'stylesheet', 'css', 'epub-cover-image'}

-- The names the chapters give those entries, as the book (this run's first
-- input) reads with the reader the book is read with ("reader"): in its
-- front matter, or wherever that reader takes metadata from (a block in the
-- middle of a chapter, an HTML "meta"); nil when it cannot be read so.
local given = nil
local given_read = false
local function chapters_names()
  if given_read then return given end
  given_read = true
  local names = {}
  local function add_names(value)
    if type(value) == 'string' then
      names[value] = true
    elseif type(value) == 'table' and type(value[1]) == 'userdata' then
      names[pandoc.utils.stringify(value)] = true
    elseif type(value) == 'table' then
      for _, item in ipairs(value) do add_names(item) end
    end
  end
  local book = (PANDOC_STATE.input_files or {})[1]
  local text = book and slurp(book)
  if text == nil then return nil end
  local read, own = pcall(pandoc.read, text, own_file('reader'))
  if not read then return nil end
  for _, key in ipairs(file_keys) do add_names(own.meta[key]) end
  given = names
  return given
end

-- Whether the entry `name` is the chapters'; any other comes from the
-- writer's own metadata options ("-M cover-image=/…/x.png", a metadata
-- file). Each is taken for the chapters' when they cannot be read.
local function chapters_named(name)
  local names = chapters_names()
  return names == nil or names[name] == true
end

-- The pictures' names left out of the book (see own_chapters).
local left = {}

local function left_out(doc)
  -- A value as a whole and, for a list, each of its items.
  local function meta_leads_out(value)
    if value == nil then return false end
    if type(value) == 'table' then
      for _, item in ipairs(value) do
        if meta_leads_out(item) then return true end
      end
    end
    local name = pandoc.utils.stringify(value)
    -- Named relatively, the file is taken from inside alone (see handed_on).
    if name:sub(1, 1) ~= '/' and not name:match('^%a[%w+.-]*:') then return false end
    -- One the writer's metadata options name by full path is theirs, as one
    -- their options name is.
    return chapters_named(name) and leads_out(name)
  end
  for _, key in ipairs(file_keys) do
    if meta_leads_out(doc.meta[key]) then doc.meta[key] = nil end
  end
  -- The front matter's values (a title, an abstract) are walked too: their
  -- pictures go into a Word or EPUB book as the chapters' do.
  return doc:walk({
    Image = function(image)
      if leads_out(image.src) then
        left[image.src] = true
        -- Fetched already where the pictures are copied beside the book.
        pandoc.mediabag.delete(image.src)
        return image.caption
      end
    end,
    RawInline = function(raw)
      if raw_leads_out(raw) then return {} end
    end,
    RawBlock = function(raw)
      -- An empty block in its place, so that the chapters' blocks still add up.
      if raw_leads_out(raw) then return pandoc.Div({}) end
    end,
  })
end

local function confined(doc)
  -- Once to gather the names of files the book may take in, then to leave out those outside.
  gathered = {}
  left_out(doc)
  local paths = {}
  for _, name in ipairs(gathered) do
    for _, path in ipairs(candidates(name)) do paths[#paths + 1] = path end
  end
  gathered = nil
  look_up(paths)
  return left_out(doc)
end

local function headers(blocks)
  local ids = {}
  pandoc.walk_block(pandoc.Div(blocks), {Header = function(header) ids[#ids + 1] = header.identifier end})
  return ids
end

-- The bytes of the regular file at `path`; nil when it is none.
local function regular(path)
  if kind(path) ~= 'f' then return nil end
  return slurp(path)
end

-- The pictures' names among `blocks`, in order, but for those left out.
local function sources(blocks)
  local found = {}
  pandoc.walk_block(pandoc.Div(blocks), {
    Image = function(image)
      if not left[image.src] then found[#found + 1] = image.src end
    end,
  })
  return found
end

-- Whether `source` names a picture looked for in a chapter's own folder.
local function relative(source)
  return source ~= '' and not source:match('^%a[%w+.-]*:') and source:sub(1, 1) ~= '/'
end

-- The chapter's own picture for `image` (see own_chapters), or nil where the
-- one Pandoc holds under its name is the chapter's, or it has none.
-- The pictures held under a name of the chapter's own (see handed_on): the
-- name, and the file its picture was read from.
local held_own = {}

local function own_picture(chapter, image)
  local source = image.src
  if chapter.pictures == '' or not relative(source) then return nil end
  local from = chapter.pictures .. '/' .. source
  local own = regular(from)
  if own == nil then
    from = chapter.pictures .. '/' .. decoded(source)
    own = regular(from)
  end
  if own == nil then return nil end
  local mime, held = pandoc.mediabag.lookup(source)
  if held == own then return nil end
  if held == nil then
    pandoc.mediabag.insert(source, mime, own)
    held_own[#held_own + 1] = {source, from}
    return nil
  end
  local stem, extension = source:match('^(.-)(%.[^./]*)$')
  if stem == nil or stem == '' then stem, extension = source, '' end
  for n = 2, math.huge do
    local name = stem .. '-' .. n .. extension
    local _, other = pandoc.mediabag.lookup(name)
    if other == nil or other == own then
      pandoc.mediabag.insert(name, mime, own)
      held_own[#held_own + 1] = {name, from}
      image.src = name
      return image
    end
  end
end

-- Where the book's blocks do not add up to the chapters', its pictures are
-- still each chapter's own when they follow one another as the chapters'
-- do. Else a name that is a different picture in two chapters' folders
-- could show either: the run ends, naming it, rather than guess.
local function pictures_in_order(doc, chapters)
  local order = {}
  for _, chapter in ipairs(chapters) do
    for _, source in ipairs(chapter.sources) do order[#order + 1] = {chapter = chapter, source = source} end
  end
  local book = sources(doc.blocks)
  local same = #book == #order
  for k = 1, #book do
    if not same then break end
    same = book[k] == order[k].source
  end
  if same then
    local k = 0
    doc.blocks = pandoc.walk_block(pandoc.Div(doc.blocks), {
      Image = function(image)
        if left[image.src] then return nil end
        k = k + 1
        return own_picture(order[k].chapter, image)
      end,
    }).content
    return doc
  end
  local looked = {}
  for _, source in ipairs(book) do
    if relative(source) and not looked[source] then
      looked[source] = true
      local seen = nil
      for _, chapter in ipairs(chapters) do
        if chapter.pictures ~= '' then
          local own = regular(chapter.pictures .. '/' .. source) or regular(chapter.pictures .. '/' .. decoded(source))
          if own ~= nil and seen ~= nil and own ~= seen then
            error('kestrane-export: pictures mixed: ' .. source, 0)
          end
          seen = seen or own
        end
      end
    end
  end
  return doc
end

local function own_chapters(doc)
  local fields = chapter_fields
  -- Only pictures and links are made the chapters' own, and neither is
  -- written without a "[": a book with none (most novels) is not read again.
  local parts, any = {}, false
  for i = 2, #fields - 1, 2 do
    parts[#parts + 1] = own_file(#parts .. '.chapter')
    any = any or parts[#parts]:find('[', 1, true) ~= nil
  end
  if not any then return nil end
  local format = fields[1]
  local chapters, by_path, total = {}, {}, 0
  for i = 2, #fields - 1, 2 do
    local chapter = {path = fields[i], pictures = fields[i + 1]}
    -- After a blank line nothing opening it reads as metadata, as in the book.
    local alone = pandoc.read('\n' .. parts[#chapters + 1], format)
    chapter.count = #alone.blocks
    chapter.ids = headers(alone.blocks)
    chapter.sources = sources(alone.blocks)
    chapter.first = total + 1
    total = total + chapter.count
    chapters[#chapters + 1] = chapter
    if by_path[chapter.path] == nil then by_path[chapter.path] = chapter end
  end
  if total ~= #doc.blocks then return pictures_in_order(doc, chapters) end
  for _, chapter in ipairs(chapters) do
    local blocks = {}
    for k = chapter.first, chapter.first + chapter.count - 1 do blocks[#blocks + 1] = doc.blocks[k] end
    local book = headers(blocks)
    chapter.book = {}
    if #book == #chapter.ids then
      for j, id in ipairs(chapter.ids) do
        if chapter.book[id] == nil then chapter.book[id] = book[j] end
      end
      chapter.opening = book[1]
    end
  end
  for _, chapter in ipairs(chapters) do
    local here = chapter.path:match('^(.*)/[^/]*$') or ''
    local own = {
      -- Pandoc has fetched the pictures by then, each name once: where the
      -- one it holds under this name is not the chapter's own, the chapter's
      -- is held under a name of its own ("img/map-2.png").
      Image = function(image) return own_picture(chapter, image) end,
      Link = function(link)
        local target = link.target
        if target:sub(1, 1) == '#' then
          local id = chapter.book[decoded(target:sub(2))]
          if id then link.target = '#' .. id; return link end
          return nil
        end
        if target:match('^%a[%w+.-]*:') or target:sub(1, 2) == '//' then return nil end
        local path, fragment = target:match('^([^#?]*)[^#]*#?(.*)$')
        if path == '' then return nil end
        local other = by_path[normal(path:sub(1, 1) == '/' and decoded(path) or here .. '/' .. decoded(path))]
        if other == nil then return nil end
        local id = fragment == '' and other.opening or other.book[decoded(fragment)]
        if id then link.target = '#' .. id; return link end
      end,
    }
    for k = chapter.first, chapter.first + chapter.count - 1 do
      doc.blocks[k] = pandoc.walk_block(doc.blocks[k], own)
    end
  end
  return doc
end

-- `text` with every byte but letters, digits and "/._~-" percent-escaped, as
-- Pandoc reads a picture's name back.
local function escaped(text)
  return (text:gsub('[^%w/._~-]', function(c) return string.format('%%%02X', c:byte()) end))
end

local function write_own(name, text)
  local file, message = io.open(folder .. '/' .. name, 'wb')
  if not file then unchecked(message) end
  local ok, failure = file:write(text)
  if not ok then unchecked(failure) end
  if not file:close() then unchecked('cannot write ' .. name) end
end

-- Hands the book on to the run that makes it, which reads no picture but the
-- copies the export makes of those this one found inside the roots. Beside
-- this script: the book (named as its input, ".json"); "wanted", what to copy
-- where, each field ended by a NUL: "e" and each folder looked in, in order;
-- "o", a name the book holds a chapter's own picture under and the file it was
-- read from; "r", a folder's number (from 0) and a name to look for there;
-- "f", where below this folder a picture named by its full path goes and that
-- path. A full path (of a picture, a front-matter entry or raw HTML) is
-- renamed to its copy's; "renamed", each such copy's name and the name it
-- stands for, for a page that names them as written. The files the book's
-- writer reads by their names (an EPUB's cover and style sheets in the front
-- matter, the files the citations are made with, and "files", the names the
-- writer's own options give such files, each ended by a NUL: a template, a
-- header, a style sheet…) are read from the folder Pandoc runs in, not looked
-- for as a picture is: each found inside the roots (a relative name of the front
-- matter in "front", the folder of the chapter whose front matter is the
-- book's, when there is one, one of the writer's options in the folder Pandoc
-- runs in; then where pictures are looked for) is copied, under its own name,
-- and named by its copy's full path; in "copied", each of "files"' copy (or
-- nothing, for one not found so: a full path outside is the writer's own,
-- read as they named it; the export refuses a relative one).
-- A front-matter entry not found so is named by a copy that is not there:
-- Pandoc then fails, naming it as written, as it would for a file missing.
local function handed_on(doc)
  local dirs = PANDOC_STATE.resource_path or {'.'}
  local wanted, renamed, copies, count = {}, {}, {}, 0
  local function add(...)
    for _, field in ipairs({...}) do wanted[#wanted + 1] = field end
  end
  for _, dir in ipairs(dirs) do add('e', dir) end
  -- A name read with a NUL in it ("%00") names no file, and would cut the list short.
  local function names_file(read)
    return read ~= nil and not read:find('\0', 1, true)
  end
  for _, own in ipairs(held_own) do
    local _, read = forms_of(own[1])
    if names_file(read) then add('o', read, own[2]) end
  end
  local looked = {}
  -- The name the next run reads in place of `name`, or nil to keep it.
  local function handed(name)
    local _, read = forms_of(name)
    if not names_file(read) then return nil end
    if read:sub(1, 1) ~= '/' then
      if not looked[read] then
        looked[read] = true
        for i = 1, #dirs do add('r', tostring(i - 1), read) end
      end
      return nil
    end
    local copy = copies[read]
    if copy == nil then
      count = count + 1
      local at = 'm/a/' .. count .. (read:match('(%.%w+)$') or '')
      copy = escaped(folder .. '/' .. at)
      copies[read] = copy
      add('f', at, read)
    end
    renamed[copy] = renamed[copy] or name
    return copy
  end
  local front = own_file('front')
  local files = {}
  -- The name the next run reads the file `name` by, or nil to keep it (see above).
  local function file_handed(name, writers, data_below)
    if name == '' or name:find('\0', 1, true) then return nil end
    local source = nil
    if name:sub(1, 1) == '/' then
      if kind(name) == 'f' and within_roots(name) then source = name end
    else
      -- A page takes a style sheet from the folders looked in.
      handed(name)
      -- The writer's own options name a file as Pandoc reads it, from the
      -- folder it runs in, when that is inside; a chapter's, from its folder.
      local places = {}
      if writers then
        places[1] = '.'
      elseif front ~= '' then
        places[1] = front
      end
      for _, dir in ipairs(dirs) do places[#places + 1] = dir end
      for _, dir in ipairs(places) do
        local path = dir .. '/' .. name
        if kind(path) == 'f' and within_roots(path) then
          source = path
          break
        end
      end
    end
    if source == nil and writers then return nil end
    -- What the project lacks, Pandoc takes from the writer's own data folder
    -- where it looks there (a citation style), by its full path.
    local data = PANDOC_STATE.user_data_dir
    if source == nil and data_below and data and name:sub(1, 1) ~= '/' then
      local path = data .. '/' .. data_below .. '/' .. name
      if kind(path) == 'f' then
        renamed[path] = renamed[path] or name
        return path
      end
    end
    local key = source or ('\0' .. name)
    local copy = files[key]
    if copy == nil then
      count = count + 1
      local base = name:match('([^/]*)$')
      if base == '' or base == '.' or base == '..' or base:find('%', 1, true) then
        base = 'file' .. (name:match('(%.%w+)$') or '')
      end
      local at = 'm/c/' .. count .. '/' .. base
      copy = folder .. '/' .. at
      files[key] = copy
      if source then add('f', at, source) end
    end
    renamed[copy] = renamed[copy] or name
    return copy
  end
  -- A relative name is the project's whoever gives it; a full path the
  -- writer's metadata options give is theirs, as one their options give.
  local function file_named(name, key)
    -- A citation style named without an extension is read with ".csl" added,
    -- and looked for in the data folder's "csl" as the abbreviations are.
    if key == 'csl' and not name:match('([^/]*)$'):find('.', 1, true) then name = name .. '.csl' end
    local data_below = (key == 'csl' or key == 'citation-abbreviations') and 'csl' or nil
    return file_handed(name, name:sub(1, 1) == '/' and not chapters_named(name), data_below)
  end
  local function meta_handed(value, key)
    if type(value) == 'string' then
      local copy = file_named(value, key)
      return copy and pandoc.MetaString(copy)
    end
    if type(value) ~= 'table' then return nil end
    if type(value[1]) == 'userdata' then
      local copy = file_named(pandoc.utils.stringify(value), key)
      return copy and pandoc.MetaString(copy)
    end
    local changed = false
    for i, item in ipairs(value) do
      local new = meta_handed(item, key)
      if new then
        value[i] = new
        changed = true
      end
    end
    return changed and value or nil
  end
  for _, key in ipairs(file_keys) do
    local new = meta_handed(doc.meta[key])
    if new then doc.meta[key] = new end
  end
  -- The files the citations are made with, which Pandoc reads from the
  -- folder it runs in when its resource path lacks them: but an address
  -- (fetched from the network).
  for _, key in ipairs({'bibliography', 'csl', 'citation-abbreviations'}) do
    local value = doc.meta[key]
    local name = value and pandoc.utils.stringify(value) or ''
    local address = name:match('^%a[%w+.-]+:') and not name:match('^[Ff][Ii][Ll][Ee]:')
    if value and not address then
      local new = meta_handed(value, key)
      if new then doc.meta[key] = new end
    end
  end
  local copied = {}
  for name in own_file('files'):gmatch('([^%z]*)%z') do copied[#copied + 1] = file_handed(name, true) or '' end
  local function raw_handed(raw)
    if not html_formats[raw.format:lower()] then return nil end
    local function swap(value)
      for _, form in ipairs(readings(value)) do
        local copy = handed(form)
        if copy then return copy end
      end
    end
    local text = raw.text
    for _, attribute in ipairs({'[Ss][Rr][Cc]', '[Pp][Oo][Ss][Tt][Ee][Rr]'}) do
      for _, quote in ipairs({'"', "'"}) do
        text = text:gsub('(' .. attribute .. '%s*=%s*' .. quote .. ')([^' .. quote .. ']*)(' .. quote .. ')',
          function(before, value, after)
            local copy = swap(value)
            if copy then return before .. copy .. after end
          end)
      end
      text = text:gsub('(' .. attribute .. '%s*=%s*)([^%s"\'>]+)', function(before, value)
        local copy = swap(value)
        if copy then return before .. copy end
      end)
    end
    if text ~= raw.text then
      raw.text = text
      return raw
    end
  end
  doc = doc:walk({
    Image = function(image)
      local copy = handed(image.src)
      if copy then
        image.src = copy
        return image
      end
    end,
    RawInline = raw_handed,
    RawBlock = raw_handed,
  })
  local listed = {}
  for copy, name in pairs(renamed) do
    listed[#listed + 1] = copy
    listed[#listed + 1] = name
  end
  write_own('wanted', table.concat(wanted, '\0') .. (#wanted > 0 and '\0' or ''))
  write_own('renamed', table.concat(listed, '\0') .. (#listed > 0 and '\0' or ''))
  write_own('copied', table.concat(copied, '\0') .. (#copied > 0 and '\0' or ''))
  local input = (PANDOC_STATE.input_files or {})[1] or ''
  write_own((input:match('([^/]*)%.md$') or 'book') .. '.json', pandoc.write(doc, 'json'))
  return doc
end

return {{Pandoc = confined}, {Pandoc = own_chapters}, {Pandoc = handed_on}}
)lua";

/// A Pandoc filter for the run that makes the book the chapter filter handed
/// on: a picture named by its full path, which that filter renamed to its
/// copy, is held under its own name again, read from the copy, so that a book
/// that names its pictures (a Word book does) names it as written; a page
/// names it so in raw HTML too, which it does not hold. The front matter's
/// cover and style sheets are named as written again in every book but an
/// EPUB, whose writer reads them (a page links a style sheet, a Word book
/// keeps each entry among its properties); the files the citations were
/// made with, in every book.
constexpr std::string_view kNamesFilter =
    R"lua(-- Beside this script, "renamed": each copy's name and the name it stands
-- for, each ended by a NUL.
local folder = PANDOC_SCRIPT_FILE:match('^(.*)/[^/]*$') or '.'
local file = io.open(folder .. '/renamed', 'rb')
local listed = file and file:read('a') or ''
if file then file:close() end
local names, any = {}, false
for copy, name in listed:gmatch('([^%z]*)%z([^%z]*)%z') do
  names[copy] = name
  any = true
end
if not any then return {} end
local page = FORMAT:match('^html') ~= nil
local epub = FORMAT:match('^epub') ~= nil

local function named(text)
  for copy, name in pairs(names) do
    local from = 1
    while true do
      local at, last = text:find(copy, from, true)
      if not at then break end
      text = text:sub(1, at - 1) .. name .. text:sub(last + 1)
      from = at + #name
    end
  end
  return text
end

local function raw(element)
  local text = named(element.text)
  if text ~= element.text then
    element.text = text
    return element
  end
end

local function meta_named(value)
  if type(value) == 'string' then return names[value] and pandoc.MetaString(names[value]) end
  if type(value) ~= 'table' or type(value[1]) == 'userdata' then return nil end
  local changed = false
  for i, item in ipairs(value) do
    local new = meta_named(item)
    if new then
      value[i] = new
      changed = true
    end
  end
  return changed and value or nil
end

return {{Pandoc = function(doc)
  -- The citations are made by now (this runs after them).
  local keys = {'bibliography', 'csl', 'citation-abbreviations'}
  if not epub then
    for _, key in ipairs({'cover-image', 'stylesheet', 'css', 'epub-cover-image'}) do keys[#keys + 1] = key end
  end
  for _, key in ipairs(keys) do
    local new = meta_named(doc.meta[key])
    if new then doc.meta[key] = new end
  end
  return doc:walk({
    Image = function(image)
      local name = names[image.src]
      if name == nil then return nil end
      -- A page's pictures are held already, and named by their contents.
      local mime, held = pandoc.mediabag.lookup(image.src)
      if held ~= nil and page then return nil end
      if held == nil then
        local ok
        ok, mime, held = pcall(pandoc.mediabag.fetch, image.src)
        -- One not copied stays named by its copy, which is not there.
        if not ok or held == nil then return nil end
      end
      pandoc.mediabag.insert(name, mime, held)
      image.src = name
      return image
    end,
    RawInline = page and raw or nil,
    RawBlock = page and raw or nil,
  })
end}}
)lua";

/// What the chapter filter says, ending Pandoc's run, when it could not check
/// the book's pictures; the reason follows, on its line.
constexpr std::string_view kUncheckedMark = "kestrane-export: pictures unchecked: ";
static_assert(kChapterFilter.find(kUncheckedMark) != std::string_view::npos);
/// What it says when the book could not be cut back into its chapters and
/// two chapters show different pictures by one name, which it names.
constexpr std::string_view kMixedMark = "kestrane-export: pictures mixed: ";
static_assert(kChapterFilter.find(kMixedMark) != std::string_view::npos);

/// A new folder only this user can use, in the system's temporary folder,
/// removed with what was put in it when this goes. It is held open from its
/// making, and what goes in or out of it goes through that: should its name
/// come to lead elsewhere meanwhile (the folder renamed, a link in its
/// place), nothing there is made or removed.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::filesystem::path& parent) {
    remove_abandoned(parent);
    const FilePrimitives files;
    // Named with the process's number, so that a later export can tell one
    // whose process was killed (its copies of the pictures can take gigabytes).
    // Locked while it is in use: a program in another process namespace
    // sharing this temporary folder (a container) sees other numbers, and
    // must not take this for one whose process is gone. One removed by such
    // a program between its making and its lock is made anew.
    for (int attempt = 0;; ++attempt) {
      std::string pattern = (parent / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        throw AppError::io_text("cannot create the export's folder: " + os_error_text(errno));
      }
      path_ = pattern;
      folder_.reset(files.open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder_) {
        const int error = errno;
        files.rmdir(path_.c_str());
        throw AppError::io_text("cannot create the export's folder: " + os_error_text(error));
      }
      while (::flock(folder_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat held {};
      if (attempt < 2 && ::fstat(folder_.get(), &held) == 0 && held.st_nlink == 0) continue;
      return;
    }
  }
  /// Removed with whatever is in it: Pandoc's own temporary files and its PDF
  /// engine's, which a stopped run leaves. Its links go, not what they name.
  ~PrivateFolder() {
    const FilePrimitives files;
    // Removed by its name, with whatever Pandoc and its engine left in it,
    // only while the name still leads to it; else only what was made in it.
    struct stat held {};
    struct stat named {};
    if (::fstat(folder_.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      std::error_code ignored;
      files.remove_all(path_, ignored);
      return;
    }
    for (const std::string& made : made_) files.unlinkat(folder_.get(), made.c_str(), 0);
    // The copies of the book's pictures, through the held folder.
    std::error_code ignored;
    files.remove_all(std::filesystem::path("/proc/self/fd/" + std::to_string(folder_.get())) / "m", ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }

  /// Removes the private folders in `parent` that this user's exports left
  /// when their process ended before they did (killed, crashed): folders of
  /// this user named after a process that is no longer there.
  static void remove_abandoned(const std::filesystem::path& parent) {
    const FilePrimitives files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      const std::string_view rest = std::string_view(name).substr(kPrefix.size());
      const std::size_t dash = rest.find('-');
      if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
          rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
      struct stat info {};
      if (pid <= 0 || pid == ::getpid() || ::lstat(entry->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
          info.st_uid != ::geteuid()) {
        continue;
      }
      if (::kill(pid, 0) == 0 || errno != ESRCH) {
        // A process of that number that began after the folder last changed
        // is not the one that made it: the number came round again.
        std::string stat;
        std::string boot;
        if (files.read_whole_file("/proc/" + std::to_string(pid) + "/stat", stat, kProcLimit) ||
            files.read_whole_file("/proc/stat", boot, kProcLimit)) {
          continue;
        }
        const std::optional<std::time_t> began = began_at(stat, boot);
        if (!began || *began <= info.st_mtime + 2) continue;
      }
      // Still locked: in use by a program that numbers its processes
      // otherwise (in a container); it goes while the lock is held here.
      const UniqueFd folder(files.open(entry->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() ||
          ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        continue;
      }
      std::error_code ignored;
      files.remove_all(entry->path(), ignored);
    }
  }

  /// When a process began, from its line in /proc (`stat`) and the
  /// system's (`boot`, which says when the system started); nothing when
  /// they do not say.
  static std::optional<std::time_t> began_at(std::string_view stat, std::string_view boot) {
    // Its name sits in parentheses and may itself hold spaces and
    // parentheses; the start, in clock ticks after the boot, is the 22nd field.
    const std::size_t close = stat.rfind(')');
    const std::size_t booted = boot.find("\nbtime ");
    const long ticks_a_second = ::sysconf(_SC_CLK_TCK);
    if (close == std::string_view::npos || booted == std::string_view::npos || ticks_a_second <= 0) return std::nullopt;
    std::istringstream fields{std::string(stat.substr(close + 1))};
    std::string field;
    for (int number = 3; number <= 22; ++number) {
      if (!(fields >> field)) return std::nullopt;
    }
    try {
      const auto boot_time = static_cast<std::time_t>(std::stoll(std::string(boot.substr(booted + 7, 20))));
      return boot_time + static_cast<std::time_t>(std::stoull(field) / static_cast<unsigned long>(ticks_a_second));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  /// A new file `name` holding `content`; its path.
  std::string write(const std::string& name, const std::string& content) {
    const FilePrimitives files;
    const int fd =
        files.openat(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw AppError::io_text("cannot create the export's input file: " + os_error_text(errno));
    made_.push_back(name);
    const int error = write_all(fd, content);
    if (::close(fd) != 0 && error == 0) {
      throw AppError::io_text("cannot write the export's input file: " + os_error_text(errno));
    }
    if (error != 0) throw AppError::io_text("cannot write the export's input file: " + os_error_text(error));
    return path_ + "/" + name;
  }

  /// Takes the file `name`, which Pandoc makes in the folder, for one of its own.
  void adopt(const std::string& name) { made_.push_back(name); }

  /// The bytes of the file `name` the folder holds, at most `limit` of them.
  std::string read(const std::string& name, std::size_t limit) const {
    const FilePrimitives files;
    const UniqueFd file(files.openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw AppError::io_text("cannot read the export's file " + name + ": " + os_error_text(errno));
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw AppError::io_text("cannot read the export's file " + name + ": " + os_error_text(errno));
      if (got == 0) return bytes;
      if (bytes.size() + static_cast<std::size_t>(got) > limit) {
        throw AppError::io_text("the export's file " + name + " is over " + std::to_string(limit) + " bytes");
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

  /// The folder `path` names below the private folder, held open, its
  /// folders made where `make` says; "." steps go nowhere and ".." steps up
  /// but never above the first `floor` folders. An empty one when it cannot
  /// be (something other than a folder is on the way, or the system is short
  /// of descriptors: errno says).
  UniqueFd folder_below(std::string_view path, std::size_t floor, bool make) {
    const FilePrimitives files;
    std::vector<UniqueFd> held;
    const auto top = [&] { return held.empty() ? folder_.get() : held.back().get(); };
    for (std::size_t at = 0; at <= path.size();) {
      std::size_t end = path.find('/', at);
      if (end == std::string_view::npos) end = path.size();
      const std::string step(path.substr(at, end - at));
      at = end + 1;
      if (step.empty() || step == ".") continue;
      if (step == "..") {
        if (held.size() <= floor) {
          errno = ENOENT;
          return {};
        }
        held.pop_back();
        continue;
      }
      if (make && ::mkdirat(top(), step.c_str(), 0700) != 0 && errno != EEXIST) return {};
      UniqueFd next(files.openat(top(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return {};
      held.push_back(std::move(next));
    }
    if (held.empty()) return UniqueFd(files.openat(folder_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return std::move(held.back());
  }

  /// A new file `name` in the folder open as `in`, for writing; -1 and errno when it cannot be made.
  UniqueFd new_file(int in, const std::string& name) {
    const FilePrimitives files;
    return UniqueFd(files.openat(in, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  }

  /// Links the file at `from` (a path below this folder) as `name` in the
  /// folder open as `in`; whether it was linked, or something is there already.
  bool linked(const std::string& from, int in, const std::string& name) {
    const FilePrimitives files;
    return files.linkat(AT_FDCWD, from.c_str(), in, name.c_str(), 0) == 0 || errno == EEXIST;
  }

  /// A link to `target` named by a number; its path.
  std::string link(const std::string& target) {
    const std::string name = std::to_string(made_.size());
    const FilePrimitives files;
    if (files.symlinkat(target.c_str(), folder_.get(), name.c_str()) != 0) {
      throw AppError::io_text("cannot prepare the export's picture folders: " + os_error_text(errno));
    }
    made_.push_back(name);
    return path_ + "/" + name;
  }

 private:
  static constexpr std::string_view kPrefix = "kestrane-export-";
  // A process's line in /proc, and the system's, are far shorter.
  static constexpr std::uint64_t kProcLimit = 1 << 20;

  std::string path_;
  UniqueFd folder_;
  std::vector<std::string> made_;  // names in the folder
};

/// The file the output names: where the links at its name lead, also to a
/// file not made yet (Pandoc, writing the output itself, made it there).
std::filesystem::path file_named(const std::filesystem::path& output) {
  namespace fs = std::filesystem;
  fs::path at = output;
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) break;
    const fs::path next = fs::read_symlink(at, error);
    if (error) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(at, error);
  return error ? at : resolved;
}

/// Where Pandoc writes the book before it takes the place of the output: a
/// new hidden file beside it (beside the file a link there names), with the
/// output's extension, by which Pandoc tells a PDF. Only a finished export
/// is renamed over the output; a stopped or failed one is removed, so a file
/// already there stays as it was and none is left where there was none.
class StagedOutput {
 public:
  explicit StagedOutput(const std::filesystem::path& output) {
    target_ = file_named(output);
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) throw AppError::io_text(output.string() + " is a folder");
      // A file the writer may not write stays theirs, as it did when Pandoc
      // opened it itself.
      if (::access(target_.c_str(), W_OK) != 0) {
        throw AppError::io_text("cannot write " + output.string() + ": " + os_error_text(errno));
      }
      mode_ = info.st_mode & 07777;
    }
    std::string extension = target_.extension().string();
    if (extension.size() > 32) extension.clear();
    const std::string folder = target_.parent_path().string();
    const FilePrimitives files;
    std::random_device random;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = ".kestrane-export-";
      for (int i = 0; i < 8; ++i) name += kLetters[random() % kLetters.size()];
      const std::string path = folder + "/" + name + extension;
      // Made as Pandoc would make the output: its mode as the umask allows.
      const int fd = files.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) throw AppError::io_text("cannot write to the output folder " + folder + ": " + os_error_text(errno));
      ::close(fd);
      path_ = path;
      return;
    }
    throw AppError::io_text("cannot write to the output folder " + folder + ": " + os_error_text(EEXIST));
  }
  ~StagedOutput() {
    if (path_.empty()) return;
    const FilePrimitives files;
    files.unlink(path_.c_str());
  }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  const std::string& path() const { return path_; }

  /// Puts the finished book in the output's place, with the output's mode
  /// when there was one.
  void keep(const std::string& shown) {
    if (mode_) ::chmod(path_.c_str(), *mode_);
    const FilePrimitives files;
    if (files.rename(path_.c_str(), target_.c_str()) != 0) {
      throw AppError::io_text("cannot put the export in place at " + shown + ": " + os_error_text(errno));
    }
    path_.clear();
  }

 private:
  std::filesystem::path target_;
  std::string path_;
  std::optional<mode_t> mode_;
};

/// `text` with its "%XX" escapes decoded, as Pandoc reads a picture's name.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto digit = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// Whether a failure to open a file says the system is short of descriptors
/// or memory, which tells nothing of the file.
bool short_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

/// Copies of the book's pictures in the export's private folder, which the
/// run that makes the book reads instead of the pictures themselves: each is
/// read through the owner of the project (or outside chapter's folder) it
/// lies in, confined there, a regular file, so a folder on its way swapped
/// for a link meanwhile brings nothing from outside; one that is no longer
/// there, or no longer inside, is left out as a picture not found is.
class PictureCopies {
 public:
  PictureCopies(PrivateFolder& folder, std::vector<std::string> roots, std::filesystem::path cwd, std::size_t max_files,
                std::uint64_t max_bytes, const child_process::Cancel* cancel)
      : folder_(folder),
        roots_(std::move(roots)),
        cwd_(std::move(cwd)),
        max_files_(max_files),
        max_bytes_(max_bytes),
        cancel_(cancel) {}

  /// Makes the copies `wanted` asks for (see kChapterFilter's handed_on);
  /// the resource path the book is then made with: the folder of the
  /// chapters' own pictures, then a copy of each folder looked in, in order.
  std::string make(std::string_view wanted) {
    std::vector<std::string_view> fields;
    while (!wanted.empty()) {
      const std::size_t end = wanted.find('\0');
      if (end == std::string_view::npos) break;
      fields.push_back(wanted.substr(0, end));
      wanted.remove_prefix(end + 1);
    }
    struct Wanted {
      std::string base;  // the copied folder below the private folder
      std::string_view name;
      std::string source;
    };
    std::vector<std::string> dirs;
    std::vector<Wanted> copies;
    std::size_t depth = 0;  // the most ".." steps a name takes
    const auto steps_up = [](std::string_view name) {
      std::size_t count = 0;
      for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(at, end - at) == "..") ++count;
        at = end + 1;
      }
      return count;
    };
    for (std::size_t i = 0; i < fields.size();) {
      const std::string_view kind = fields[i];
      if (kind == "e" && i + 1 < fields.size()) {
        dirs.emplace_back(fields[i + 1]);
        i += 2;
      } else if (kind == "o" && i + 2 < fields.size()) {
        copies.push_back({"o", fields[i + 1], std::string(fields[i + 2])});
        depth = std::max(depth, steps_up(fields[i + 1]));
        i += 3;
      } else if (kind == "r" && i + 2 < fields.size()) {
        const std::size_t index = std::strtoul(std::string(fields[i + 1]).c_str(), nullptr, 10);
        if (index < dirs.size()) {
          copies.push_back({std::to_string(index), fields[i + 2], dirs[index] + "/" + std::string(fields[i + 2])});
        }
        depth = std::max(depth, steps_up(fields[i + 2]));
        i += 3;
      } else if (kind == "f" && i + 2 < fields.size()) {
        copies.push_back({"", fields[i + 1], std::string(fields[i + 2])});
        i += 3;
      } else {
        throw AppError::other(std::string(kPicturesUnchecked) + "the list of pictures to copy is cut short");
      }
    }
    // Each copied folder lies as many folders down as a name climbs, so that
    // none leads out of it: "../../x.png" is looked for there too.
    depth = std::min<std::size_t>(depth, kMostSteps);
    std::string padding;
    for (std::size_t i = 0; i < depth; ++i) padding += "/_";
    std::string resource_path = folder_.path() + "/m/o" + padding;
    for (std::size_t i = 0; i < dirs.size(); ++i)
      resource_path += ":" + folder_.path() + "/m/" + std::to_string(i) + padding;
    make_folder("m/o" + padding);
    for (std::size_t i = 0; i < dirs.size(); ++i) make_folder("m/" + std::to_string(i) + padding);
    for (const Wanted& copy : copies) {
      stop_when_asked();
      if (copy.base.empty()) {
        place(std::string(copy.name), copy.source, 0);
      } else {
        place("m/" + copy.base + padding + "/" + std::string(copy.name), copy.source, 2);
      }
    }
    return resource_path;
  }

 private:
  /// Below this, ".." steps lead nowhere: the name is longer than a path may be.
  static constexpr std::size_t kMostSteps = 1400;

  /// Ends the copying once the export is stopped: a stop (or the window's
  /// close) ends it at once, as it ends Pandoc.
  void stop_when_asked() const {
    if (cancel_ != nullptr && cancel_->fired()) throw AppError::other(std::string(kExportStopped));
  }

  /// Makes the folders of `path` (below the private folder) that are missing.
  void make_folder(const std::string& path) {
    UniqueFd at = folder_.folder_below(path, 0, true);
    if (!at) throw AppError::io_text("cannot prepare the export's picture folders: " + os_error_text(errno));
  }

  /// The owner of the root `real` lies in, and its path below it; nothing
  /// when it lies in none.
  std::optional<std::pair<const project_files::ProjectFiles*, std::string>> owner_of(const std::string& real) {
    for (const std::string& root : roots_) {
      if (!is_strictly_below(real, root)) continue;
      auto found = owners_.find(root);
      if (found == owners_.end()) {
        try {
          found = owners_.emplace(root, project_files::ProjectFiles(root)).first;
        } catch (const AppError&) {
          continue;
        }
      }
      return std::pair<const project_files::ProjectFiles*, std::string>(&found->second, real.substr(root.size() + 1));
    }
    return std::nullopt;
  }

  /// Copies the picture at `source` to `at` below the private folder (its
  /// first `floor` folders never left), when it is a regular file inside a
  /// root; else leaves nothing there.
  void place(const std::string& at, const std::string& source, std::size_t floor) {
    const std::string path = source.starts_with('/') ? source : (cwd_ / source).string();
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
      if (short_of_resources(errno)) throw unchecked(errno);
      return;
    }
    const auto owner = owner_of(real.get());
    if (!owner) return;
    const std::size_t slash = at.rfind('/');
    const std::string leaf = at.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return;
    const UniqueFd into =
        folder_.folder_below(std::string_view(at).substr(0, slash == std::string::npos ? 0 : slash), floor, true);
    if (!into) {
      // Short of descriptors, the picture is not left out of the book unsaid.
      if (short_of_resources(errno)) throw unchecked(errno);
      return;
    }
    // A picture looked for by more than one name is copied once.
    if (const auto copied = copied_.find(real.get()); copied != copied_.end()) {
      if (folder_.linked(copied->second, into.get(), leaf)) return;
    }
    project_files::OpenFile file;
    try {
      file = owner->first->open(owner->second, std::numeric_limits<std::uint64_t>::max());
    } catch (const AppError& error) {
      for (const int shortage : {EMFILE, ENFILE, ENOMEM}) {
        if (std::string_view(error.what()).find(os_error_text(shortage)) != std::string_view::npos) {
          throw unchecked(shortage);
        }
      }
      return;  // gone, no longer inside, or no regular file
    }
    const UniqueFd copy = folder_.new_file(into.get(), leaf);
    if (!copy) {
      if (errno == EEXIST) return;  // copied already, by another of its names
      throw AppError::io_text("cannot copy the book's pictures: " + os_error_text(errno));
    }
    if (++files_ > max_files_) throw too_many(path);
    char buffer[1 << 16];
    for (;;) {
      stop_when_asked();
      const ssize_t got = ::read(file.file.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw unchecked(errno);
      if (got == 0) break;
      bytes_ += static_cast<std::uint64_t>(got);
      if (bytes_ > max_bytes_) throw too_many(path);
      if (const int error = write_all(copy.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
        throw AppError::io_text("cannot copy the book's pictures: " + os_error_text(error));
      }
    }
    copied_.emplace(real.get(), folder_.path() + "/" + at);
  }

  static AppError unchecked(int error) {
    return AppError::other(std::string(kPicturesUnchecked) + os_error_text(error));
  }
  static AppError too_many(const std::string& path) { return AppError::other(std::string(kPicturesTooMany) + path); }

  PrivateFolder& folder_;
  std::vector<std::string> roots_;
  std::filesystem::path cwd_;
  std::size_t max_files_;
  std::uint64_t max_bytes_;
  const child_process::Cancel* cancel_;
  std::size_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::map<std::string, project_files::ProjectFiles> owners_;
  std::map<std::string, std::string> copied_;  // a picture's real path → its first copy
};

/// The open project that `folder` (resolved) is or lies in, among `roots`
/// (resolved); empty when none.
std::string project_of(const std::string& folder, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (folder == root || is_strictly_below(folder, root)) return root;
  }
  return {};
}

/// Where Pandoc looks for the pictures the chapters name, by the rule the
/// editor shows them by (files/pictureLinks on the page): each chapter's own
/// folder, in order (kChapterFilter names a picture found there in its own
/// chapter's), then the project folder that holds it, where links written by
/// earlier versions start. Only folders of the projects open in the windows
/// are taken, as the windows may read nothing else. `own` gets each chapter's
/// folder among them, or "" for a chapter outside the open projects.
std::vector<std::string> picture_folders(const std::vector<std::string>& chapters,
                                         const std::vector<std::string>& projects, std::vector<std::string>& own) {
  std::vector<std::string> roots;
  for (const std::string& project : projects) {
    if (std::string real = read_scope::resolved(project); !real.empty()) roots.push_back(std::move(real));
  }
  std::vector<std::string> folders;
  std::vector<std::string> holding;
  const auto add = [](std::vector<std::string>& list, const std::string& folder) {
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
  };
  own.clear();
  for (const std::string& chapter : chapters) {
    const std::string folder = read_scope::resolved(std::filesystem::path(chapter).parent_path().string());
    const std::string root = folder.empty() ? std::string() : project_of(folder, roots);
    own.push_back(root.empty() ? std::string() : folder);
    if (root.empty()) continue;
    add(folders, folder);
    add(holding, root);
  }
  for (const std::string& root : holding) add(folders, root);
  return folders;
}

/// The length of a quoted scalar that opens `text` ("…" with its escapes, or
/// '…' with '' for a quote), its quotes with it; 0 when it is not closed on
/// the line.
std::size_t quoted_length(std::string_view text) {
  const char quote = text.empty() ? '\0' : text[0];
  if (quote != '"' && quote != '\'') return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (quote == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return 0;
}

/// The length of the key that opens `line`: a quoted one, or one word of
/// letters (of any script), marks, digits, "_" and "-", opening with a
/// letter or "_"; 0 when it opens with none. YAML (and so Pandoc) would also
/// take words between blanks as a key ("date created"), but so would it a
/// line of prose ("She said: wait."): such a block stays the chapter's text,
/// printed as written rather than taken out of the book.
std::size_t key_length(std::string_view line) {
  if (const std::size_t quoted = quoted_length(line)) return quoted;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  std::int32_t at = 0;
  while (at < length) {
    std::int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0) break;
    const std::uint32_t category = U_GET_GC_MASK(c);
    const bool letter = (category & U_GC_L_MASK) != 0;
    // Marks go on a letter: Devanagari or Thai words, or a decomposed "é".
    const bool more = (category & (U_GC_N_MASK | U_GC_M_MASK)) != 0 || c == '-';
    if (!(letter || c == '_' || (at > 0 && more))) break;
    at = next;
  }
  return static_cast<std::size_t>(at);
}

/// Whether `value`, what follows a key's colon on its line, is one YAML (and
/// so Pandoc) reads there: not a second "key: value" in a plain value, nor
/// words after a closed quoted one, nor a character YAML reserves or reads
/// otherwise opening it. Pandoc refuses the whole block for such a line.
bool readable_value(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (value.empty()) return true;
  // Reserved, an alias ("*wait*" after a colon reads as one), a directive,
  // a closing bracket or a comma; an entry of a list or mapping; a block
  // scalar's indicator with words after it.
  if (std::string_view("@`*%]},").find(value.front()) != std::string_view::npos) return false;
  const auto blank_or_end = [&value](std::size_t at) {
    return at >= value.size() || value[at] == ' ' || value[at] == '\t';
  };
  if (std::string_view("-?:").find(value.front()) != std::string_view::npos && blank_or_end(1)) return false;
  if (value.front() == '|' || value.front() == '>') {
    std::size_t at = 1;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    if (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    return blank_or_end(at);
  }
  std::size_t after = 0;
  if (value.front() == '"' || value.front() == '\'') {
    after = quoted_length(value);
    if (after == 0) return true;  // it goes on over the next lines
  }
  for (std::size_t i = after; i < value.size(); ++i) {
    const char c = value[i];
    const bool blank_before = i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t';
    if (c == '#' && blank_before) return true;  // a comment
    if (after > 0 && c != ' ' && c != '\t') return false;
    if (c == ':' && (i + 1 == value.size() || value[i + 1] == ' ' || value[i + 1] == '\t')) return false;
  }
  return true;
}

/// Whether the lines of a front-matter block (after its opening fence, up to
/// and with its closing one) are metadata: "key: value" lines with their
/// indented or listed values, comments and blank lines, and at least one key
/// unless there is no comment either. Anything else (a line of prose) makes
/// it the chapter's own text, such as a scene break, whose "title:" is none.
bool holds_metadata(std::string_view block) {
  int keys = 0;
  int comments = 0;
  while (!block.empty()) {
    const std::size_t newline = block.find('\n');
    std::string_view line = block.substr(0, newline);
    block.remove_prefix(newline == std::string_view::npos ? block.size() : newline + 1);
    if (block.empty()) break;  // the closing fence
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = key_length(line);
    std::size_t colon = at;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    const bool key = at > 0 && colon < line.size() && line[colon] == ':' &&
                     (colon + 1 == line.size() || line[colon + 1] == ' ' || line[colon + 1] == '\t') &&
                     readable_value(line.substr(colon + 1));
    const std::size_t first = line.find_first_not_of(" \t");
    if (key) {
      ++keys;
    } else if (first != std::string_view::npos && line[first] == '#') {
      ++comments;
    } else if (first == std::string_view::npos) {
      continue;
    } else if (keys > 0 && (first > 0 || (line[0] == '-' && (line.size() == 1 || line[1] == ' ' || line[1] == '\t')))) {
      continue;
    } else {
      return false;
    }
  }
  return keys > 0 || comments == 0;
}

/// Where the front matter that opens `text` ends, when it is metadata by the
/// rule above; 0 when the text opens with none.
std::size_t metadata_end(std::string_view text) {
  const std::size_t end = fenced_block_end(text);
  if (end == 0) return 0;
  std::string_view block = text.substr(0, end);
  block.remove_prefix(std::min(block.size(), block.find('\n') + 1));  // the opening fence
  return holds_metadata(block) ? end : 0;
}

/// The chapter whose front matter opens the joined book (see join_chapters):
/// its place among the chapters, the block as the book holds it, and how
/// many blank lines after its opening fence the book leaves out.
struct BookFrontMatter {
  std::size_t chapter;
  std::string block;
  std::size_t dropped;
};

std::optional<BookFrontMatter> book_front_matter(const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i];
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t end = metadata_end(text);
    if (end == 0) continue;
    const std::size_t opening = text.find('\n') + 1;
    std::string_view rest = text.substr(opening, end - opening);
    std::size_t dropped = 0;
    for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
      std::string_view line = rest.substr(0, newline);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!is_blank(line)) break;
      rest.remove_prefix(newline + 1);
      ++dropped;
    }
    return BookFrontMatter{i, std::string(text.substr(0, opening)) + std::string(rest), dropped};
  }
  return std::nullopt;
}

/// What the export says when Pandoc refused the front matter of `chapter`
/// (`front`), which it told as `said`: the chapter and its own line (where
/// Pandoc told the line of the book's), then the rest of Pandoc's words.
std::string front_matter_refused(const std::string& chapter, const BookFrontMatter& front, std::string said) {
  if (said.starts_with("pandoc: ")) said.erase(0, 8);
  static const std::regex kAt(R"(^YAML parse exception at line (\d+), column \d+[,:]\s*)");
  std::smatch at;
  if (std::regex_search(said, at, kAt)) {
    // Pandoc counts the lines of the block from its opening fence, from 0.
    std::size_t line = std::stoul(at[1].str());
    line += line > 0 ? front.dropped + 1 : 1;
    std::string words = said.substr(static_cast<std::size_t>(at.length(0)));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return "Pandoc error: the front matter of " + chapter + " cannot be read, at its line " + std::to_string(line) +
           ": " + utf8::lossy(words);
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return "Pandoc error: the front matter of " + chapter + " cannot be read: " + utf8::lossy(said);
}

}  // namespace

std::string_view without_front_matter(std::string_view text) { return text.substr(metadata_end(text)); }

std::optional<std::string> front_matter_title(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t end = metadata_end(text);
  if (end == 0) return std::nullopt;
  std::string_view block = text.substr(0, end);
  block.remove_prefix(std::min(block.size(), block.find('\n') + 1));  // the opening fence
  while (!block.empty()) {
    const std::size_t newline = block.find('\n');
    std::string_view line = block.substr(0, newline);
    block.remove_prefix(newline == std::string_view::npos ? block.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("title")) continue;
    std::string_view rest = line.substr(5);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != ':') continue;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') continue;
    const auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    rest = trim(rest);
    std::string title;
    if (!rest.empty() && rest.front() == '"') {
      for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < rest.size()) {
          const char next = rest[++i];
          title += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
          title += c;
        }
      }
    } else if (!rest.empty() && rest.front() == '\'') {
      for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '\'') {
          if (i + 1 >= rest.size() || rest[i + 1] != '\'') break;
          ++i;
        }
        title += rest[i];
      }
    } else {
      // A plain value; a comment after it goes.
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '#' && i > 0 && (rest[i - 1] == ' ' || rest[i - 1] == '\t')) {
          rest = rest.substr(0, i);
          break;
        }
      }
      title = std::string(trim(rest));
    }
    std::string trimmed = utf8::trim_white_space(title);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> first_heading(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = lines_of(text.substr(metadata_end(text)));
  std::string_view fence;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view lead = lines[i];
    while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t')) lead.remove_prefix(1);
    if (!fence.empty()) {
      if (lead.starts_with(fence)) fence = {};
      continue;
    }
    if (lead.starts_with("```") || lead.starts_with("~~~")) {
      fence = lead.substr(0, 3);
      continue;
    }
    if (lines[i].starts_with("    ")) continue;
    if (auto heading = heading_at(lines, i)) return heading;
  }
  return std::nullopt;
}

std::string chapter_title(std::string_view text) {
  if (auto title = front_matter_title(text)) return std::move(*title);
  return first_heading(text).value_or("");
}

std::span<const PandocOption> pandoc_options() { return kPandocOptions; }

std::optional<std::string> first_refused_argument(const std::vector<std::string>& extra) {
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const std::optional<std::string_view> next =
        i + 1 < extra.size() ? std::optional<std::string_view>(extra[i + 1]) : std::nullopt;
    if (refused(extra[i], next)) return extra[i];
  }
  return std::nullopt;
}

std::string export_files(const ExportJob& job, const std::function<std::optional<Found>()>& resolve,
                         const std::filesystem::path& temp_folder, std::chrono::milliseconds limit,
                         child_process::Cancel* cancel) {
  // Pandoc runs in the output's folder, so every path it is given must hold
  // from anywhere.
  const std::filesystem::path output = as_app_errors([&] { return std::filesystem::absolute(job.output_path); });
  std::vector<std::string> format_arguments;
  if (job.format == "html") {
    // The pictures are copied into a folder named after the file, beside it,
    // and the page names them there: the page and its folder work wherever
    // they are put together. A picture Pandoc cannot find is left as its
    // description rather than ending the export.
    // Formulas are written as MathML, which the page shows without fetching
    // a script from the network.
    format_arguments = {"-t", "html5", "--standalone", "--mathml",
                        "--extract-media=" + output.stem().string() + "_files"};
  } else if (job.format == "docx") {
    format_arguments = {"-t", "docx"};
  } else if (job.format == "epub") {
    format_arguments = {"-t", "epub"};
  } else if (job.format != "pdf") {
    throw AppError::invalid_input("Unsupported export format: " + job.format +
                                  ". Allowed: [\"html\", \"pdf\", \"docx\", \"epub\"]");
  }
  if (const auto argument = first_refused_argument(job.extra_args)) {
    throw AppError::invalid_input("Forbidden argument in extra_args: " + *argument);
  }
  WriterArguments writer = read_writer_arguments(job.extra_args);
  check_writer_options(writer);
  // An EPUB's writer reads the files the writer's cover and style sheet
  // options name itself, by those names; a page links a style sheet, unless
  // it is made self-contained. Pandoc reads a format's name in any case.
  std::string written_as = format_arguments.size() > 1 ? format_arguments[1] : std::string("latex");
  bool self_contained = false;
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (is_option(option, {"to"}) && option.value) written_as = ascii_lower(*option.value);
      self_contained = self_contained || is_option(option, {"self-contained"});
    }
  }
  written_as = written_as.substr(0, written_as.find_first_of("+-"));
  FileReading reads_files;
  reads_files.cover = written_as.starts_with("epub");
  reads_files.styles = reads_files.cover || (self_contained && written_as.starts_with("html"));
  reads_files.template_extension = written_as;
  std::vector<std::string> texts;
  std::vector<std::string> chapters;
  for (const std::string& input : job.input_files) {
    // A kept copy of another version is no part of the book.
    if (copies::is_copy_name(std::filesystem::path(input).filename().native())) continue;
    std::string bytes;
    try {
      bytes = project_files::project_holding(input, job.projects).read(input).bytes;
    } catch (const AppError& error) {
      // A chapter that is not there (nor its folder) cannot be read; what the
      // owner refuses is said in its own words.
      if (error.kind() != AppError::Kind::file_not_found && error.kind() != AppError::Kind::not_a_directory) throw;
      struct stat info {};
      throw AppError::io_text("cannot read " + input + ": " +
                              os_error_text(::stat(input.c_str(), &info) != 0 ? errno : ENOENT));
    }
    if (!utf8::is_valid(bytes)) throw AppError::io_text(input + " is not UTF-8 text");
    texts.push_back(std::move(bytes));
    chapters.push_back(input);
  }
  check_output_folder(job.output_path);
  PrivateFolder folder(std::filesystem::absolute(temp_folder));
  // Pandoc names a page that has no title after its input file: the book's file.
  const std::string stem = output.stem().string();
  std::vector<std::string> parts;
  const std::string input = folder.write((stem.empty() ? "book" : stem) + ".md", join_chapters(texts, parts));
  // Each picture folder by a link of the private folder, since Pandoc's list
  // of them is split at ":", which a folder's name may hold.
  std::string resource_path;
  std::vector<std::string> own_folders;
  std::map<std::string, std::string> linked;  // a picture folder → its link
  const std::vector<std::string> pictures_in = picture_folders(chapters, job.projects, own_folders);
  for (const std::string& pictures : pictures_in) {
    linked[pictures] = folder.link(pictures);
    resource_path += (resource_path.empty() ? "" : ":") + linked[pictures];
  }
  // What the chapter filter reads: the reader's format, then each chapter's
  // path (as its links name it) and its picture folder's link, each ended by
  // a NUL; each chapter's part of the book; none of them named as the book's
  // input is (".md").
  std::string chapter_list = std::string(kEditorMarkdown) + '\0';
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const std::string path =
        as_app_errors([&] { return std::filesystem::absolute(chapters[i]).lexically_normal().string(); });
    chapter_list += path + '\0' + (own_folders[i].empty() ? std::string() : linked[own_folders[i]]) + '\0';
    folder.write(std::to_string(i) + ".chapter", parts[i]);
  }
  folder.write("chapters", chapter_list);
  // The format the book is read from, the writer's own (the last) when they give one.
  std::string reader(kEditorMarkdown);
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (is_option(option, {"from"}) && option.value) reader = *option.value;
    }
  }
  folder.write("reader", reader);
  // The folders whose files the book may hold: the open projects, and the
  // folder of each chapter outside them.
  std::vector<std::string> roots;
  for (const std::string& project : job.projects) {
    if (std::string real = read_scope::resolved(project); !real.empty()) roots.push_back(std::move(real));
  }
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (!own_folders[i].empty()) continue;
    std::string real = read_scope::resolved(std::filesystem::path(chapters[i]).parent_path().string());
    if (!real.empty()) roots.push_back(std::move(real));
  }
  // A data folder named relatively is the project's, as the files the
  // options name are: Pandoc takes templates from it and runs the Lua it
  // starts with ("init.lua"), never a stranger's beside the book. It is
  // named to Pandoc by its full path.
  for (WriterArgument& argument : writer.options) {
    for (WriterOption& option : argument.options) {
      if (!is_option(option, {"data-dir"}) || !option.value || option.value->empty() ||
          option.value->starts_with('/')) {
        continue;
      }
      std::vector<std::string> places = {(output.parent_path() / *option.value).string()};
      for (const std::string& pictures : pictures_in) places.push_back(pictures + "/" + *option.value);
      std::string found;
      for (const std::string& place : places) {
        const std::string real = read_scope::resolved(place);
        struct stat info {};
        if (real.empty() || ::stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (std::any_of(roots.begin(), roots.end(),
                        [&](const std::string& root) { return real == root || is_strictly_below(real, root); })) {
          found = real;
          break;
        }
      }
      if (found.empty()) throw not_in_project(option);
      option.value = found;
      argument.words = {"--data-dir=" + found};
    }
  }
  std::string listed_roots;
  for (const std::string& root : roots) listed_roots += root + '\0';
  folder.write("roots", listed_roots);
  // The folder of the chapter whose front matter is the book's, where the
  // files it names are looked for first.
  const std::optional<BookFrontMatter> front = book_front_matter(texts);
  folder.write("front", front && !own_folders[front->chapter].empty() ? linked[own_folders[front->chapter]] : "");
  std::string named_files;
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (const auto name = project_file_name(option, reads_files)) named_files += *name + '\0';
    }
  }
  folder.write("files", named_files);
  const std::string filter = folder.write("chapters.lua", std::string(kChapterFilter));
  const auto found = resolve();
  if (!found) throw AppError::other(std::string(kNotFound));
  child_process::Options options;
  options.search_path = true;
  options.own_group = true;  // a PDF engine it starts ends with it
  options.cwd = output.parent_path().string();
  // What Pandoc and its PDF engine put in the temporary folder goes with the
  // private folder, also when the run is stopped. A chapter's formulas reach
  // the TeX engine as written: it opens no file by a full path outside its
  // own run folder nor by a ".." step, writes none there either, and runs no
  // program (the writer's own "--pdf-engine-opt" still can turn that on). Its
  // own packages and fonts, found by name, are read as ever.
  options.environment = {"TMPDIR=" + folder.path(), "openin_any=p", "openout_any=p", "shell_escape=f"};
  // The engine takes a value named for it ("openin_any_pdflatex",
  // "shell_escape.xelatex") before these, and the folder full paths may be
  // read below likewise before the one Pandoc gives it: the writer's such
  // values stay out.
  options.withheld = {"openin_any.",   "openin_any_",   "openout_any.", "openout_any_",
                      "shell_escape.", "shell_escape_", "TEXMFOUTPUT.", "TEXMFOUTPUT_"};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A copy's path in what Pandoc says → the name it stands for.
  std::vector<std::pair<std::string, std::string>> renamed;
  PictureCopies copies(folder, roots, output.parent_path(), job.picture_files, job.picture_bytes, cancel);
  // The abbreviations the chapters are read with, named relatively, are the
  // project's, as the files the book is written with are (see handed_on):
  // looked for in the output's folder when it is inside, then where the
  // pictures are, and read from a copy. A name → its copy ("" for a file
  // outside the project named by its full path: the writer's own).
  // A metadata file is read so too, or from the writer's own data folder
  // where Pandoc looks for one the folder it runs in lacks.
  std::map<std::string, std::string> reader_files;
  const std::string user_data = user_data_folder(writer);
  // The copy of the file `name` names (see above), made once; "" when there is none.
  const auto copy_of = [&](const std::string& name) -> const std::string& {
    if (const auto known = reader_files.find(name); known != reader_files.end()) return known->second;
    std::vector<std::string> places;
    if (name.starts_with('/')) {
      places.push_back(name);
    } else {
      places.push_back((output.parent_path() / name).string());
      for (const std::string& pictures : pictures_in) places.push_back(pictures + "/" + name);
    }
    std::string base = std::filesystem::path(name).filename().string();
    if (base.empty() || base == "." || base == "..") base = "file";
    const std::string at = "m/b/" + std::to_string(reader_files.size()) + "/" + base;
    std::string& copy = reader_files[name];
    for (const std::string& place : places) {
      copies.make(std::string("f") + '\0' + at + '\0' + place + '\0');
      struct stat info {};
      if (::lstat((folder.path() + "/" + at).c_str(), &info) == 0) {
        copy = folder.path() + "/" + at;
        renamed.emplace_back(copy, name);
        break;
      }
    }
    return copy;
  };
  for (const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (!is_option(option, {"abbreviations", "metadata-file"}) || !option.value || option.value->empty()) continue;
      const std::string& name = *option.value;
      if (is_address(name) || !copy_of(name).empty() || name.starts_with('/')) continue;
      reader_files[name] = in_user_data(user_data, option, name);
      if (reader_files[name].empty()) throw not_in_project(option);
    }
  }
  // The writer's own input files likewise: one named relatively is the
  // project's, never a stranger's beside the book. Standard input ("-") and
  // an address stay as given.
  std::vector<std::string> writer_inputs;
  for (const std::string& name : writer.inputs) {
    if (name.empty() || name == "-" || name.starts_with('/') || is_address(name)) {
      writer_inputs.push_back(name);
      continue;
    }
    const std::string& copy = copy_of(name);
    if (copy.empty()) {
      throw AppError::io_text(name +
                              ", which the extra options add to the book, is not in the project (a file outside it is "
                              "named by its full path)");
    }
    writer_inputs.push_back(copy);
  }
  const auto run = [&](const std::vector<std::string>& arguments, std::string* told = nullptr) {
    const auto left =
        std::max(std::chrono::milliseconds(1),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    // Its output goes to a file; what it says on standard output is dropped.
    const auto outcome = child_process::run(found->path, arguments, options, {}, {left, 0, 1 << 20}, cancel);
    if (outcome.stopped) throw AppError::other(std::string(kExportStopped));
    if (outcome.spawn_error != 0) throw AppError::io_errno(outcome.spawn_error);
    if (outcome.timed_out) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      throw AppError::other(
          "Pandoc error: stopped after " +
          (seconds % 60 == 0 ? std::to_string(seconds / 60) + " min" : std::to_string(seconds) + " s") +
          " without finishing");
    }
    if (!outcome.exited || outcome.exit_code != 0) {
      // A picture not found names itself as the chapter did.
      std::string said = outcome.err;
      for (const auto& [copy, name] : renamed) {
        for (std::size_t at = said.find(copy); at != std::string::npos; at = said.find(copy, at + name.size())) {
          said.replace(at, copy.size(), name);
        }
      }
      if (told != nullptr) *told = said;
      if (const std::size_t mark = said.find(kUncheckedMark); mark != std::string::npos) {
        const std::size_t from = mark + kUncheckedMark.size();
        throw AppError::other(std::string(kPicturesUnchecked) +
                              utf8::lossy(said.substr(from, said.find('\n', from) - from)));
      }
      if (const std::size_t mark = said.find(kMixedMark); mark != std::string::npos) {
        const std::size_t from = mark + kMixedMark.size();
        throw AppError::other(std::string(kPicturesMixed) +
                              utf8::lossy(said.substr(from, said.find('\n', from) - from)));
      }
      throw AppError::other("Pandoc error: " + utf8::lossy(said));
    }
  };
  // A first run reads the chapters as the editor reads them, and reads no
  // picture: the chapter filter leaves out what lies outside, makes each
  // chapter's pictures its own and hands the book on, with the names of the
  // pictures it may show. The writer's own options come after ours, so a
  // resource path of theirs wins; the book is read, not written, and headings
  // are shifted by the run that writes it. The writer's own input files (a
  // "meta.yaml" given among the options) are read after the chapters, as
  // Pandoc reads every input after the first.
  std::vector<std::string> first = {
      input, "-f", std::string(kEditorMarkdown), "-o", folder.path() + "/first", "--lua-filter=" + filter};
  if (!resource_path.empty()) first.push_back("--resource-path=" + resource_path);
  // Not the options only the run that writes the book needs: the files it is
  // written with would be read here by name from the output's folder, and the
  // citations made here would go unused (the book is handed on before them).
  for (const WriterArgument& argument : writer.options) {
    bool as_given = true;
    std::vector<std::string> words;
    for (const WriterOption& option : argument.options) {
      if (option.option != nullptr && (listed(kWriterFilesLong, option.option->long_names[0]) ||
                                       is_option(option, {"citeproc", "highlight-style"}))) {
        as_given = false;
        continue;
      }
      std::optional<std::string> value = option.value;
      if (is_option(option, {"abbreviations", "metadata-file"}) && value) {
        if (const auto copy = reader_files.find(*value); copy != reader_files.end() && !copy->second.empty()) {
          value = copy->second;
          as_given = false;
        }
      }
      if (option.option == nullptr) {
        words.push_back(argument.words[0]);  // Pandoc refuses it, naming it
        continue;
      }
      words.push_back("--" + std::string(option.option->long_names[0]) + (value ? "=" + *value : ""));
    }
    if (as_given) {
      first.insert(first.end(), argument.words.begin(), argument.words.end());
    } else {
      first.insert(first.end(), words.begin(), words.end());
    }
  }
  first.insert(first.end(), {"-t", "json", "--shift-heading-level-by=0"});
  if (!writer_inputs.empty()) {
    first.emplace_back("--");
    first.insert(first.end(), writer_inputs.begin(), writer_inputs.end());
  }
  const std::string handed = folder.path() + "/" + (stem.empty() ? "book" : stem) + ".json";
  for (const std::string& name : {std::string("first"), std::string("wanted"), std::string("renamed"),
                                  std::string("copied"), (stem.empty() ? std::string("book") : stem) + ".json"}) {
    folder.adopt(name);
  }
  std::string first_said;
  try {
    run(first, &first_said);
  } catch (const AppError&) {
    // Pandoc names a line of the joined book when the front matter that
    // opens it is not YAML it reads: read alone, that block says whether it
    // was the one, and its chapter's own line.
    if (!front || first_said.empty() || (cancel != nullptr && cancel->fired())) throw;
    std::vector<std::string> alone = {folder.write("front.md", front->block), "-f", std::string(kEditorMarkdown)};
    for (const WriterArgument& argument : writer.options) {
      for (const WriterOption& option : argument.options) {
        if (is_option(option, {"from"}) && option.value) alone.push_back("--from=" + *option.value);
      }
    }
    alone.insert(alone.end(), {"-t", "json", "-o", folder.path() + "/front.json"});
    folder.adopt("front.json");
    std::string alone_said;
    try {
      run(alone, &alone_said);
    } catch (const AppError&) {
      if (cancel != nullptr && cancel->fired()) throw;
    }
    if (!alone_said.empty() && first_said.find(alone_said) != std::string::npos) {
      throw AppError::other(front_matter_refused(chapters[front->chapter], *front, alone_said));
    }
    throw;
  }
  // The pictures found inside are copied, and the book is made reading
  // those copies alone.
  const std::string wanted = folder.read("wanted", kWantedLimit);
  const std::string copied = copies.make(wanted);
  const std::string names = folder.read("renamed", kWantedLimit);
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t middle = names.find('\0', at);
    const std::size_t end = middle == std::string::npos ? middle : names.find('\0', middle + 1);
    if (end == std::string::npos) break;
    renamed.emplace_back(percent_decoded(names.substr(at, middle - at)), names.substr(middle + 1, end - middle - 1));
    at = end + 1;
  }
  // The copies of the files the writer's own options name.
  std::vector<std::string> file_copies;
  if (!named_files.empty()) {
    const std::string listed = folder.read("copied", kWantedLimit);
    for (std::size_t at = 0; at < listed.size();) {
      const std::size_t end = listed.find('\0', at);
      if (end == std::string::npos) break;
      file_copies.push_back(listed.substr(at, end - at));
      at = end + 1;
    }
  }
  // A file named relatively that the project does not hold is not taken from
  // the output's folder: it is the one of the writer's own Pandoc data folder
  // where Pandoc looks there (a template, a citation style), else the export
  // fails, naming it.
  for (std::size_t listed_at = 0; const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      const auto name = project_file_name(option, reads_files);
      if (!name) continue;
      if (file_copies.size() <= listed_at) file_copies.resize(listed_at + 1);
      std::string& copy = file_copies[listed_at++];
      if (!copy.empty() || option.value->starts_with('/')) continue;
      copy = in_user_data(user_data, option, *name);
      if (copy.empty()) throw not_in_project(option);
    }
  }
  // A template's partials ("${ header() }") are read from the folder it lies
  // in: those its copy names are copied beside it from beside the template,
  // and those they name in turn.
  for (std::size_t listed_at = 0; const WriterArgument& argument : writer.options) {
    for (const WriterOption& option : argument.options) {
      if (!project_file_name(option, reads_files)) continue;
      const std::string& copy = file_copies[listed_at++];
      if (!is_option(option, {"template"}) || !copy.starts_with(folder.path() + "/m/c/")) continue;
      const std::string at = copy.substr(folder.path().size() + 1);
      // Where it was copied from: the "f" entry of the list of copies that made it.
      std::string source;
      for (std::size_t from = 0; from < wanted.size();) {
        const std::size_t end = wanted.find('\0', from);
        if (end == std::string::npos) break;
        if (std::string_view(wanted).substr(from, end - from) == "f" &&
            wanted.compare(end + 1, at.size() + 1, at + '\0') == 0) {
          const std::size_t begin = end + at.size() + 2;
          source = wanted.substr(begin, wanted.find('\0', begin) - begin);
          break;
        }
        from = end + 1;
      }
      if (source.empty()) continue;
      const std::string beside = std::filesystem::path(source).parent_path().string();
      const std::string copy_folder = std::filesystem::path(at).parent_path().string();
      const std::string extension = std::filesystem::path(at).extension().string();
      static const std::regex partial(R"(([A-Za-z0-9_][A-Za-z0-9_.-]*)\(\))");
      std::vector<std::string> todo = {at};
      std::set<std::string> seen;
      for (std::size_t i = 0; i < todo.size() && i < 64; ++i) {
        std::string text;
        try {
          text = folder.read(todo[i], kWantedLimit);
        } catch (const AppError&) {
          continue;  // not copied: Pandoc says it is missing
        }
        for (std::sregex_iterator match(text.begin(), text.end(), partial), done; match != done; ++match) {
          std::string name = (*match)[1];
          if (std::filesystem::path(name).extension().empty()) name += extension;
          if (name == std::filesystem::path(at).filename().string() || !seen.insert(name).second) continue;
          copies.make(std::string("f") + '\0' + copy_folder + "/" + name + '\0' + beside + "/" + name + '\0');
          todo.push_back(copy_folder + "/" + name);
        }
      }
    }
  }
  StagedOutput staged(output);
  std::vector<std::string> arguments = {handed, "-f", "json", "-o", staged.path()};
  arguments.insert(arguments.end(), format_arguments.begin(), format_arguments.end());
  // The writer's options but those that only tell how the chapters are read
  // (what was read is in the book handed on): their reader, their
  // abbreviations, and their metadata, which the first run set and its filter
  // may have changed since (a picture's name made its copy's, one leading
  // out left out). Their input files are in that book too.
  std::size_t next_copy = 0;
  for (const WriterArgument& argument : writer.options) {
    bool as_given = true;
    std::vector<std::string> words;
    for (const WriterOption& option : argument.options) {
      if (is_option(option, {"from", "metadata", "metadata-file", "abbreviations"})) {
        as_given = false;
        continue;
      }
      if (option.option == nullptr) continue;  // refused by the first run already
      std::optional<std::string> value = option.value;
      if (names_project_file(option, reads_files)) {
        const std::string& copy = next_copy < file_copies.size() ? file_copies[next_copy] : std::string();
        ++next_copy;
        if (!copy.empty()) {
          value = copy;
          as_given = false;
        }
      }
      words.push_back("--" + std::string(option.option->long_names[0]) + (value ? "=" + *value : ""));
    }
    if (as_given) {
      arguments.insert(arguments.end(), argument.words.begin(), argument.words.end());
    } else {
      arguments.insert(arguments.end(), words.begin(), words.end());
    }
  }
  // After the writer's options: the citations are made with the copies.
  arguments.push_back("--lua-filter=" + folder.write("names.lua", std::string(kNamesFilter)));
  arguments.insert(arguments.end(), {"-f", "json", "--resource-path=" + copied});
  run(arguments);
  staged.keep(job.output_path);
  return "Export complete: " + job.output_path;
}

}  // namespace kestrane::pandoc
