/*
 * Manages Markdown templates that start with a front-matter header. Bundled templates are read
 * from the resource folder, and project templates are stored as "<id>.md" under
 * ".kestrane/templates". parse_front_matter and template_summary_from_front_matter turn a file's
 * text into a summary and body, and format_template_file together with quote_front_matter_value
 * writes text that parses back to the same fields and body. Project files are reached through
 * ProjectFiles, while bundled files are read by plain path. The window-bound command variants run
 * the plain operation first and then announce the written, renamed or removed path, so other
 * windows hear of it.
 */
#include "commands/template_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "commands/catalog/templates.hpp"
#include "commands/file_ops.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "services/files/collision_names.hpp"
#include "services/resource_dir.hpp"
#include "util/debug_quote.hpp"
#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace fs = std::filesystem;
using models::TemplateFileSummary;
using models::TemplateMode;
using models::TemplateSource;

namespace {

// Counted in bytes, not characters, by validate_template_file_id.
constexpr std::size_t max_id_bytes = 64;

// Whether anything is at `path`, links followed.
bool present(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Decodes the code point at `text[at]` (well-formed UTF-8 assumed, else one byte).
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  // A length of 0 means the bytes at at are no well-formed sequence; one byte is then consumed and
  // returned as its own value, so callers always advance.
  const std::size_t n = utf8::leading_sequence_length(text.substr(at));
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  length = n == 0 ? 1 : n;
  switch (n) {
    case 2:
      // Example: "é" is C3 A9, and (0x03 << 6) | 0x29 gives U+00E9.
      return static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    case 3:
      return static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
    case 4:
      return static_cast<char32_t>(((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                   (byte(3) & 0x3F));
    default:
      return byte(0);
  }
}

bool is_white_space(char32_t c) {
  // Covers tab through carriage return, space, NEL, no-break space and the wider Unicode spaces
  // and separators up to the ideographic space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text) {
  // Skips leading spaces one whole code point at a time, so a multi-byte space such as U+3000 is
  // removed entirely.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  // end trails the last non-space code point, so the trailing spaces are dropped. Example: "  ab
  // " gives begin 2 and end 4, which is "ab". Text made only of spaces yields an empty view.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    std::size_t length = 0;
    const bool space = is_white_space(decode_at(text, at, length));
    at += length;
    if (!space) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The character of an id as the message shows it: in single quotes, escaped.
std::string quoted_char(char32_t c) {
  std::string out = "'";
  switch (c) {
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case 0:
      out += "\\0";
      break;
    default:
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
        out += hex;
      } else {
        utf8::append(out, c);
      }
  }
  out += '\'';
  return out;
}

std::string decode_quoted(std::string_view inner) {
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // A lone trailing backslash is kept as-is.
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char next = inner[i + 1];
    switch (next) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      // An unknown escape keeps both characters: "a\qb" stays "a\qb". This inverts exactly the
      // escapes quote_front_matter_value writes.
      default:
        out += '\\';
        out += next;
    }
    ++i;
  }
  return out;
}

std::string read_text(const fs::path& path) {
  std::string bytes;
  const FilePrimitives files;
  // Plain-path read for bundled templates; its failure text becomes an io error, and text that is
  // not UTF-8 is refused.
  if (const auto failure = files.read_whole_file(path.string(), bytes)) throw AppError::io_text(failure->text);
  if (!utf8::is_valid(bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

// The project's templates folder, below the project's root.
constexpr std::string_view kTemplatesFolder = ".kestrane/templates";

// How a template is written: its failures read as the system says them.
project_files::WriteOptions own_file() {
  project_files::WriteOptions options;
  // system_text makes a failed write report the system's own error text.
  options.system_text = true;
  return options;
}

std::string template_entry(const std::string& id) { return std::string(kTemplatesFolder) + "/" + id + ".md"; }

// A project template's text, read through the project's owner: a link out of
// the project, a folder, device or pipe is refused.
std::string read_text(const project_files::ProjectFiles& project, const std::string& relative) {
  // Unlike the path overload, this read goes through ProjectFiles, so its refusals surface as
  // AppErrors from project.read.
  std::string bytes = project.read(relative).bytes;
  if (!utf8::is_valid(bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

// The id a file name gives, or none when it is no ".md" file.
std::optional<std::string> id_of_file_name(const std::string& file_name) {
  // Uses the last dot and compares case-sensitively: "intro.md" gives "intro", "x.tar.md" gives
  // "x.tar" (later rejected as an id), while ".md" and "a.MD" give no id.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || file_name.substr(dot + 1) != "md") return std::nullopt;
  return utf8::lossy(file_name.substr(0, dot));
}

void sort_by_name(std::vector<TemplateFileSummary>& found) {
  // A stable sort keeps the directory order of templates that share a name.
  std::stable_sort(found.begin(), found.end(),
                   [](const TemplateFileSummary& a, const TemplateFileSummary& b) { return a.name < b.name; });
}

std::vector<TemplateFileSummary> scan_template_dir(const fs::path& folder, TemplateSource source) {
  std::vector<TemplateFileSummary> found;
  // A bundled folder that is missing simply contributes no templates.
  if (!present(folder)) return found;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) throw AppError::io(error);
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    // An error while advancing stops the loop and is thrown after it, so a partial listing is
    // never returned as complete.
    if (error) break;
    const fs::path& path = it->path();
    struct stat info {};
    // stat follows links, so a link to a regular file counts and a link to a folder or a dangling
    // link is skipped.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::optional<std::string> id = id_of_file_name(path.filename().string());
    if (!id) continue;
    try {
      // An invalid id, missing fences or a bad mode all throw AppError and only drop that one
      // file.
      validate_template_file_id(*id);
      const FrontMatter parsed = parse_front_matter(read_text(path));
      found.push_back(template_summary_from_front_matter(*id, source, parsed.values));
    } catch (const AppError&) {
      // A file that is not a template is left out of the list.
    }
  }
  if (error) throw AppError::io(error);
  sort_by_name(found);
  return found;
}

// The templates saved in the project, read through its owner. A templates
// folder that is missing or leads out of the project holds none; a file that
// is not a template (or no regular file inside the project) is left out.
std::vector<TemplateFileSummary> scan_project_templates(const project_files::ProjectFiles& project) {
  std::vector<TemplateFileSummary> found;
  std::vector<project_files::ListedEntry> entries;
  try {
    entries = project.list(kTemplatesFolder);
  } catch (const AppError& error) {
    // io errors still propagate; the other kinds end the scan with an empty list.
    if (error.kind() == AppError::Kind::io) throw;
    return found;
  }
  for (const project_files::ListedEntry& entry : entries) {
    if (entry.is_dir) continue;
    const std::optional<std::string> id = id_of_file_name(entry.name);
    if (!id) continue;
    try {
      validate_template_file_id(*id);
      const FrontMatter parsed = parse_front_matter(read_text(project, template_entry(*id)));
      found.push_back(template_summary_from_front_matter(*id, TemplateSource::project, parsed.values));
    } catch (const AppError&) {
      // A file that is not a template is left out of the list.
    }
  }
  sort_by_name(found);
  return found;
}

// True when the value is absent or is only white space.
bool blank(const std::optional<std::string>& value) { return !value || trim(*value).empty(); }

}  // namespace

void validate_template_file_id(std::string_view id) {
  const std::string text(id);
  // The length is checked in bytes before any decoding.
  if (id.empty() || id.size() > max_id_bytes) {
    throw AppError::invalid_input("template id must be 1..=" + std::to_string(max_id_bytes) + " chars: " + text);
  }
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The first byte must be ASCII a-z or 0-9, so a leading "-" or an uppercase letter is refused
  // here.
  if (!lower_or_digit(id[0])) {
    throw AppError::invalid_input("template id must start with lowercase letter or digit: " + text);
  }
  // The rest is decoded by code point so the message can show a whole non-ASCII character.
  // Example: "ab_c" fails with illegal character '_'.
  for (std::size_t at = 1; at < id.size();) {
    std::size_t length = 0;
    const char32_t c = decode_at(id, at, length);
    if (!(c < 0x80 && (lower_or_digit(static_cast<char>(c)) || c == '-'))) {
      throw AppError::invalid_input("template id: illegal character " + quoted_char(c) + " in " + text);
    }
    at += length;
  }
}

fs::path project_templates_dir(const std::string& project_dir) {
  return fs::path(project_dir) / ".kestrane" / "templates";
}

void require_project_dir(const std::string& project_dir) {
  if (project_dir.find('\0') != std::string::npos)
    throw AppError::io_text("file name contained an unexpected NUL byte");
  struct stat info {};
  // stat follows links, so a link to a folder is accepted as a project folder.
  if (::stat(project_dir.c_str(), &info) != 0) {
    throw AppError::file_not_found("project dir does not exist: " + project_dir);
  }
  if (!S_ISDIR(info.st_mode)) throw AppError::not_a_directory(project_dir);
}

fs::path bundled_templates_dir() {
  try {
    // Any standard exception from locating the resource folder is reported as AppError::other.
    return resource_dir() / "bundled-templates";
  } catch (const std::exception& error) {
    throw AppError::other(std::string("resource_dir: ") + error.what());
  }
}

FrontMatter parse_front_matter(std::string_view text) {
  // A leading UTF-8 byte order mark is dropped before checking for the fence.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) throw AppError::invalid_input("template is empty (no front-matter)");
  std::size_t consumed = 0;
  // Each call returns the next line with its newline and moves consumed past it; the last line may
  // have no newline.
  const auto next_line = [&]() {
    const std::size_t end = text.find('\n', consumed);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(consumed, stop - consumed);
    consumed = stop;
    return line;
  };
  // Only the line ending is trimmed, so "--- " with a trailing space is not accepted as the
  // opening fence.
  if (trim_line_end(next_line()) != "---") {
    throw AppError::invalid_input("template must start with --- (YAML front-matter fence)");
  }
  FrontMatter result;
  while (consumed < text.size()) {
    const std::string_view line = trim_line_end(next_line());
    if (line == "---") {
      // The body is everything after the closing fence's line, taken byte for byte; for example
      // "---\nmode: insert\n---\nHi" gives the body "Hi".
      result.body = std::string(text.substr(consumed));
      return result;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon, including comments or list items, are ignored rather than refused.
    if (line.empty() || colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view raw = trim(line.substr(colon + 1));
    std::string value;
    if (raw.starts_with('"')) {
      // A value made of a single quote mark, or with no closing quote, fails the whole parse.
      if (raw.size() < 2 || !raw.ends_with('"')) {
        throw AppError::invalid_input("front-matter string not terminated: " + std::string(raw));
      }
      value = decode_quoted(raw.substr(1, raw.size() - 2));
    } else {
      value = std::string(raw);
    }
    // The value is decoded before this check, so an unterminated quote still throws even when the
    // key is empty.
    if (key.empty()) continue;
    // A repeated key keeps its last value.
    result.values[std::string(key)] = std::move(value);
  }
  throw AppError::invalid_input("template is missing the closing --- fence");
}

TemplateFileSummary template_summary_from_front_matter(const std::string& id, TemplateSource source,
                                                       const std::map<std::string, std::string>& values) {
  const auto get = [&](const char* key) -> std::optional<std::string> {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
  TemplateFileSummary summary;
  summary.id = id;
  summary.source = source;
  // With no name key, the id doubles as the display name.
  summary.name = get("name").value_or(id);
  // The mode is required and must match exactly; a missing key yields "" and so fails below.
  const std::string mode = get("mode").value_or("");
  if (mode == "insert") {
    summary.mode = TemplateMode::insert;
  } else if (mode == "new-file") {
    summary.mode = TemplateMode::new_file;
  } else {
    throw AppError::invalid_input("template " + id + ": unknown mode " + debug_quoted(mode) +
                                  " (expected 'insert' or 'new-file')");
  }
  const auto non_empty = [&](const char* key) -> std::optional<std::string> {
    auto value = get(key);
    // An empty value counts as absent; a value of only spaces is kept as given.
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  summary.description = non_empty("description");
  summary.default_filename = non_empty("defaultFilename");
  // Example: mode "new-file" with "defaultFilename:" left empty is refused.
  if (summary.mode == TemplateMode::new_file && !summary.default_filename) {
    throw AppError::invalid_input("template " + id + ": mode new-file requires a defaultFilename");
  }
  return summary;
}

std::string quote_front_matter_value(std::string_view value) {
  // Quoting is needed when the value is empty, starts with a space or one of " ' # - & *, ends
  // with a space, or holds a newline, colon or double quote. Example: "Scene: 1" is written as
  // "\"Scene: 1\"", while "Chapter" stays bare.
  const bool quote = value.empty() || std::string_view(" \"'#-&*").find(value.front()) != std::string_view::npos ||
                     value.back() == ' ' || value.find_first_of("\n:\"") != std::string_view::npos;
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      // Only backslash, quote and newline are escaped, the three that decode_quoted turns back.
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string format_template_file(std::string_view name, TemplateMode mode,
                                 const std::optional<std::string>& description,
                                 const std::optional<std::string>& default_filename, std::string_view body) {
  std::string text = "---\n";
  text += "name: " + quote_front_matter_value(name) + "\n";
  text += std::string("mode: ") + (mode == TemplateMode::insert ? "insert" : "new-file") + "\n";
  // Empty optional fields are left out, which reads back as absent in
  // template_summary_from_front_matter.
  if (description && !description->empty()) text += "description: " + quote_front_matter_value(*description) + "\n";
  if (default_filename && !default_filename->empty()) {
    text += "defaultFilename: " + quote_front_matter_value(*default_filename) + "\n";
  }
  text += "---\n";
  // The body follows the closing fence directly, so parse_front_matter returns it unchanged.
  text += body;
  return text;
}

std::vector<TemplateFileSummary> list_template_files_in(const fs::path& bundled,
                                                        const std::optional<std::string>& project_dir) {
  std::vector<TemplateFileSummary> builtins = scan_template_dir(bundled, TemplateSource::bundled);
  std::vector<TemplateFileSummary> own;
  struct stat info {};
  // A project path with NUL, a missing path or a non-folder just yields bundled templates only.
  if (project_dir && project_dir->find('\0') == std::string::npos && ::stat(project_dir->c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    own = scan_project_templates(project_files::ProjectFiles(*project_dir));
  }
  std::vector<TemplateFileSummary> result;
  for (TemplateFileSummary& entry : builtins) {
    // A project template whose id matches a bundled one replaces it in the list. Bundled entries
    // come first, then project ones, each group sorted by name.
    const bool hidden = std::any_of(own.begin(), own.end(), [&](const auto& o) { return o.id == entry.id; });
    if (!hidden) result.push_back(std::move(entry));
  }
  for (TemplateFileSummary& entry : own) result.push_back(std::move(entry));
  return result;
}

models::TemplateFile read_template_file_in(const fs::path& bundled, TemplateSource source, const std::string& id,
                                           const std::optional<std::string>& project_dir) {
  validate_template_file_id(id);
  fs::path file;
  if (source == TemplateSource::bundled) {
    file = bundled / (id + ".md");
    // The presence check follows links; a missing file is reported with the id, not the path.
    if (!present(file)) throw AppError::file_not_found("bundled template " + id);
  } else {
    if (!project_dir) throw AppError::invalid_input("project_dir required for project templates");
    require_project_dir(*project_dir);
    const project_files::ProjectFiles project(*project_dir);
    project_files::FileRead read;
    try {
      read = project.read(template_entry(id));
    } catch (const AppError& error) {
      // Only not-found is reworded; other refusals from the project read pass through.
      if (error.kind() != AppError::Kind::file_not_found) throw;
      throw AppError::file_not_found("project template " + id + ".md");
    }
    if (!utf8::is_valid(read.bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
    const FrontMatter parsed = parse_front_matter(read.bytes);
    // Project templates carry the version from the read; bundled ones carry none.
    return models::TemplateFile{template_summary_from_front_matter(id, source, parsed.values), parsed.body,
                                std::move(read.version)};
  }
  const FrontMatter parsed = parse_front_matter(read_text(file));
  return models::TemplateFile{template_summary_from_front_matter(id, source, parsed.values), parsed.body, std::nullopt};
}

namespace {

// Whether anything is at `relative` in the project, the entry itself not
// followed (a link counts, wherever it leads).
bool present_in(const project_files::ProjectFiles& project, const std::string& relative) {
  try {
    // Only the last path component is compared, and only against the templates folder's listing,
    // so relative must name an entry directly inside that folder, as template_entry's results do.
    const std::string name = relative.substr(relative.rfind('/') + 1);
    for (const project_files::ListedEntry& entry : project.list(kTemplatesFolder)) {
      if (entry.name == name) return true;
    }
    return false;
  } catch (const AppError& error) {
    // A missing or non-folder templates folder holds nothing; other errors propagate.
    if (error.kind() == AppError::Kind::not_a_directory) return false;
    throw;
  }
}

TemplateFileSummary summary_of_text(const std::string& id, std::string_view text) {
  // The summary is parsed back from the exact text written, so it matches what a later read
  // returns.
  return template_summary_from_front_matter(id, TemplateSource::project, parse_front_matter(text).values);
}

}  // namespace

namespace {

// A template a command wrote: its summary, and the file as the other windows
// hear of it (the project folder as sent, joined) with its new version.
struct WrittenTemplate {
  TemplateFileSummary summary;
  std::string path;
  std::string version;
};

WrittenTemplate write_template(const std::string& project_dir, const std::string& id,
                               const models::TemplateFrontMatterInput& front_matter, const std::string& body,
                               const std::optional<std::string>& expected_version) {
  validate_template_file_id(id);
  require_project_dir(project_dir);
  // A name made only of white space is refused here, though the parser would accept it.
  if (trim(front_matter.name).empty()) throw AppError::invalid_input("template name must not be empty");
  // Stricter than the parser: a defaultFilename of only spaces is refused for new-file templates.
  if (front_matter.mode == TemplateMode::new_file && blank(front_matter.default_filename)) {
    throw AppError::invalid_input("new-file mode requires a non-empty defaultFilename");
  }
  const project_files::ProjectFiles project(project_dir);
  // Creates the templates folder before the write so the first template of a project has somewhere
  // to go.
  project.make_folders(kTemplatesFolder);
  const std::string text = format_template_file(front_matter.name, front_matter.mode, front_matter.description,
                                                front_matter.default_filename, body);
  const std::string entry = template_entry(id);
  project_files::WriteOptions options = own_file();
  // The caller's expected version is passed with the write, alongside own_file's options.
  options.expected_version = expected_version;
  std::string version = project.write(entry, text, options);
  return {summary_of_text(id, text), project.path_of(entry), std::move(version)};
}

WrittenTemplate duplicate_bundled(const fs::path& bundled, const std::string& project_dir,
                                  const std::string& bundled_id, const std::optional<std::string>& new_id) {
  validate_template_file_id(bundled_id);
  require_project_dir(project_dir);
  const fs::path source = bundled / (bundled_id + ".md");
  if (!present(source)) throw AppError::file_not_found("bundled template " + bundled_id);
  const std::string text = read_text(source);
  // The result is discarded; this only makes a malformed bundled file throw before anything is
  // written.
  parse_front_matter(text);
  const project_files::ProjectFiles project(project_dir);
  project.make_folders(kTemplatesFolder);
  std::string chosen;
  if (new_id) {
    validate_template_file_id(*new_id);
    // An explicit new id must be free; it is never numbered automatically.
    if (present_in(project, template_entry(*new_id)))
      throw AppError::invalid_input("template " + *new_id + ".md already exists");
    chosen = *new_id;
  } else {
    // Tries the bundled id, then "-2", "-3" up to "-998". Example: with "outline" and "outline-2"
    // taken, "outline-3" is chosen.
    for (unsigned n = 1; n <= 998 && chosen.empty(); ++n) {
      std::string candidate = n == 1 ? bundled_id : bundled_id + "-" + std::to_string(n);
      if (!present_in(project, template_entry(candidate))) chosen = std::move(candidate);
    }
    if (chosen.empty()) throw AppError::other("too many existing copies of this template");
  }
  const std::string entry = template_entry(chosen);
  std::string version = project.write(entry, text, own_file());
  return {summary_of_text(chosen, text), project.path_of(entry), std::move(version)};
}

// The other windows hear of a template written as of any change on disk.
TemplateFileSummary announced(const command::CallingWindow& window, WrittenTemplate written, AppHandle& app) {
  // Announced under the calling window's label, with the path and version from the write.
  file_watcher::announce_write(app, window.label, written.path, written.version);
  return std::move(written.summary);
}

}  // namespace

TemplateFileSummary write_template_file(const std::string& project_dir, const std::string& id,
                                        const models::TemplateFrontMatterInput& front_matter, const std::string& body,
                                        const std::optional<std::string>& expected_version) {
  // Writes without announcing; the window-bound variant below is what the command table binds.
  return write_template(project_dir, id, front_matter, body, expected_version).summary;
}

TemplateFileSummary write_template_file_for(const command::CallingWindow& window, const std::string& project_dir,
                                            const std::string& id, const models::TemplateFrontMatterInput& front_matter,
                                            const std::string& body, const std::optional<std::string>& expected_version,
                                            AppHandle& app) {
  return announced(window, write_template(project_dir, id, front_matter, body, expected_version), app);
}

TemplateFileSummary rename_template_file(const std::string& project_dir, const std::string& old_id,
                                         const std::string& new_id) {
  validate_template_file_id(old_id);
  validate_template_file_id(new_id);
  // Renaming to the same id is refused rather than treated as a no-op.
  if (old_id == new_id) throw AppError::invalid_input("new id equals old id; nothing to rename");
  require_project_dir(project_dir);
  const project_files::ProjectFiles project(project_dir);
  const std::string from = template_entry(old_id);
  const std::string to = template_entry(new_id);
  // present_in also counts a link, so a link named like the template can be renamed.
  if (!present_in(project, from)) throw AppError::file_not_found("template " + old_id + ".md");
  // A false return means the target name is taken, reported as invalid input.
  if (!project.rename(from, to)) throw AppError::invalid_input("template " + new_id + ".md already exists");
  // The summary is read back from the file under its new name.
  return summary_of_text(new_id, read_text(project, to));
}

TemplateFileSummary rename_template_file_for(const command::CallingWindow& window, const std::string& project_dir,
                                             const std::string& old_id, const std::string& new_id, AppHandle& app) {
  TemplateFileSummary summary = rename_template_file(project_dir, old_id, new_id);
  const project_files::ProjectFiles project(project_dir);
  // Both paths are built from the project folder as sent, the same way the write path is.
  announce_rename(app, window.label, project.path_of(template_entry(old_id)), project.path_of(template_entry(new_id)));
  return summary;
}

void delete_template_file(const std::string& project_dir, const std::string& id) {
  validate_template_file_id(id);
  require_project_dir(project_dir);
  const project_files::ProjectFiles project(project_dir);
  const std::string file = template_entry(id);
  // Checked through the folder listing first, so a missing template is reported as not found
  // before any removal.
  if (!present_in(project, file)) throw AppError::file_not_found("template " + id + ".md");
  project.remove(file);
}

void delete_template_file_for(const command::CallingWindow& window, const std::string& project_dir,
                              const std::string& id, AppHandle& app) {
  delete_template_file(project_dir, id);
  file_watcher::announce_removal(app, window.label,
                                 project_files::ProjectFiles(project_dir).path_of(template_entry(id)));
}

TemplateFileSummary duplicate_bundled_template_in(const fs::path& bundled, const std::string& project_dir,
                                                  const std::string& bundled_id,
                                                  const std::optional<std::string>& new_id) {
  // Same copy as the window variant below, without the announcement.
  return duplicate_bundled(bundled, project_dir, bundled_id, new_id).summary;
}

TemplateFileSummary duplicate_bundled_template_for(const command::CallingWindow& window, const fs::path& bundled,
                                                   const std::string& project_dir, const std::string& bundled_id,
                                                   const std::optional<std::string>& new_id, AppHandle& app) {
  return announced(window, duplicate_bundled(bundled, project_dir, bundled_id, new_id), app);
}

std::string create_file_with_body(const std::string& dir, const std::string& filename, const std::string& body,
                                  read_scope::ReadScope& scope) {
  // Refuses separators, NUL, any "..", and names made only of white space.
  if (filename.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      filename.find("..") != std::string::npos || trim(filename).empty()) {
    throw AppError::invalid_input("bad filename: " + filename);
  }
  check_name_length(filename);
  validate_path(dir);
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) throw AppError::file_not_found("parent dir does not exist: " + dir);
  if (!S_ISDIR(info.st_mode)) throw AppError::not_a_directory(dir);
  const NameParts parts = split_name(filename);
  // The folder is found in the project open in a window, as the file tree
  // finds it: a folder that leads out of the project is refused there.
  const project_files::FolderPlace folder = project_files::folder_holding(dir, scope.projects());
  project_files::WriteOptions only_new;
  only_new.create_only = true;
  std::string chosen = filename;
  // The first pass tries filename itself; after that, pass n tries "stem (n-1).ext". Example: with
  // "Notes.md" taken, "Notes 2.md" is tried next, then "Notes 3.md".
  for (unsigned n = 2;; ++n) {
    const fs::path candidate = fs::path(dir) / chosen;
    // present follows links, so a dangling link looks free; the create-only write then fails,
    // lstat finds the entry, and the loop moves on.
    if (!present(candidate)) {
      try {
        folder.project.write(folder.entry(chosen), body, only_new);
        return candidate.string();
      } catch (const AppError&) {
        // Taken meanwhile: the next name.
        struct stat entry {};
        // If nothing is at the name, the write failed for another reason and that error is
        // rethrown.
        if (::lstat(candidate.c_str(), &entry) != 0) throw;
      }
    }
    // The last name tried is "stem 9998.ext"; after that the loop stops.
    if (n > 9998) throw AppError::other("collision counter overflowed");
    chosen = utf8::lossy(parts.stem) + " " + std::to_string(n) + parts.extension;
  }
}

std::vector<TemplateFileSummary> list_template_files(const std::optional<std::string>& project_dir) {
  return list_template_files_in(bundled_templates_dir(), project_dir);
}

models::TemplateFile read_template_file(TemplateSource source, const std::string& id,
                                        const std::optional<std::string>& project_dir) {
  if (source == TemplateSource::bundled) validate_template_file_id(id);
  // The bundled folder is looked up only for bundled reads; project reads pass an empty path that
  // is never used.
  return read_template_file_in(source == TemplateSource::bundled ? bundled_templates_dir() : fs::path(), source, id,
                               project_dir);
}

TemplateFileSummary duplicate_bundled_template(command::CallingWindow window, const std::string& project_dir,
                                               const std::string& bundled_id, const std::optional<std::string>& new_id,
                                               AppHandle& app) {
  // The inputs are checked before the resource folder is located, so a bad id or project folder
  // reports its own error first.
  validate_template_file_id(bundled_id);
  require_project_dir(project_dir);
  return duplicate_bundled_template_for(window, bundled_templates_dir(), project_dir, bundled_id, new_id, app);
}

void bind_template_file_commands(command::CommandTable& table) {
  table.bind(catalog::list_template_files, &list_template_files);
  table.bind(catalog::read_template_file, &read_template_file);
  // Write, rename and delete are bound through their window-bound variants so other windows are
  // told; list, read and new-file creation announce nothing here.
  table.bind(catalog::write_template_file, &write_template_file_for);
  table.bind(catalog::rename_template_file, &rename_template_file_for);
  table.bind(catalog::delete_template_file, &delete_template_file_for);
  table.bind(catalog::duplicate_bundled_template, &duplicate_bundled_template);
  table.bind(catalog::create_file_with_body, &create_file_with_body);
}

}  // namespace kestrane::commands
