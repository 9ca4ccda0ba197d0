#include "services/files/draft_notes.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "util/blake3_digest.hpp"
#include "util/utf8.hpp"

namespace kestrane::draft_notes {
namespace {

// A path's components below its root: repeated and trailing "/" and inner
// "." are dropped; a leading "." of a relative path is kept.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

Components components_of(std::string_view path) {
  Components result;
  result.absolute = path.starts_with('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    const bool leading_dot = part == "." && start == 0;
    if (!part.empty() && (part != "." || leading_dot)) result.parts.push_back(part);
    start = end + 1;
  }
  return result;
}

bool lies_under(const Components& file, const Components& project) {
  if (file.absolute != project.absolute || file.parts.size() < project.parts.size()) return false;
  for (std::size_t i = 0; i < project.parts.size(); ++i) {
    if (file.parts[i] != project.parts[i]) return false;
  }
  return true;
}

// The name of a file outside the project: its last component, or "unknown".
std::string outside_name(const Components& file_parts) {
  if (file_parts.parts.empty()) return "unknown";
  const std::string_view last = file_parts.parts.back();
  if (last == "." || last == "..") return "unknown";
  return utf8::lossy(last);
}

// The components of `file` below `project`, or none when it lies outside.
std::optional<std::vector<std::string>> parts_below(std::string_view project, std::string_view file) {
  const Components file_parts = components_of(file);
  const Components project_parts = components_of(project);
  if (!lies_under(file_parts, project_parts)) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t i = project_parts.parts.size(); i < file_parts.parts.size(); ++i)
    parts.push_back(utf8::lossy(file_parts.parts[i]));
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += between;
    text += parts[i];
  }
  return text;
}

// `name` split at each "__" from the left, as a name is read back into folders.
std::vector<std::string> split_from_left(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = name.find("__"); at != std::string_view::npos; at = name.find("__", start)) {
    parts.emplace_back(name.substr(start, at - start));
    start = at + 2;
  }
  parts.emplace_back(name.substr(start));
  return parts;
}

std::string note_name(std::string_view project, std::string_view file) {
  if (const auto parts = parts_below(project, file)) return joined(*parts, "__");
  return outside_name(components_of(file));
}

// A path below the project whose "/" and "%" are written "%2F" and "%25".
std::string escaped(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += "%2F";
    for (const char c : parts[i]) {
      if (c == '%')
        text += "%25";
      else
        text += c;
    }
  }
  return text;
}

// Whether a part read from a name can be a component of a path the page sends.
bool is_component(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// Every way of reading `name` from `start` as components joined by "__",
// added to `readings` (as paths, "/" between the components) until `limit`.
void read_from(std::string_view name, std::size_t start, std::string& path, std::vector<std::string>& readings,
               std::size_t limit) {
  for (std::size_t at = name.find("__", start); at != std::string_view::npos && readings.size() < limit;
       at = name.find("__", at + 1)) {
    const std::string_view part = name.substr(start, at - start);
    if (!is_component(part)) continue;
    const std::size_t kept = path.size();
    path.append(part).append("/");
    read_from(name, at + 2, path, readings, limit);
    path.resize(kept);
  }
  const std::string_view last = name.substr(start);
  if (readings.size() < limit && is_component(last)) readings.push_back(path + std::string(last));
}

// The end of every note's name, and the system's limit on a name, in bytes.
constexpr std::string_view kNoteEnd = ".draft.md";
constexpr std::size_t kNameMax = 255;

// The name itself when the note's name fits the system's limit. A longer one
// (a chapter named near the limit, or deep in folders) keeps its head, then
// "~" and a digest of the whole name, so two such names stay apart, then its
// last extension (".md", ".~recovery-2"), so what kind of note it is shows.
std::string fitting(std::string name) {
  if (name.size() + kNoteEnd.size() <= kNameMax) return name;
  const std::string digest = to_hex(blake3_digest(name)).substr(0, 16);
  const std::size_t dot = name.rfind('.');
  const std::string tail = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
  std::size_t cut = kNameMax - kNoteEnd.size() - tail.size() - digest.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "~" + digest + tail;
}

}  // namespace

bool lies_in(std::string_view project, std::string_view file) {
  return lies_under(components_of(file), components_of(project));
}

std::string note_file_name(std::string_view project, std::string_view file) {
  return fitting(note_name(project, file)) + std::string(kNoteEnd);
}

std::string copy_file_name(std::string_view project, std::string_view key) {
  const auto parts = parts_below(project, key);
  if (!parts) return note_file_name(project, key);
  std::string name = joined(*parts, "__");
  if (split_from_left(name) != *parts) name = std::string(kEscapedCopy) + escaped(*parts);
  return fitting(std::move(name)) + std::string(kNoteEnd);
}

std::vector<std::string> earlier_readings(std::string_view name, std::size_t limit) {
  std::vector<std::string> readings;
  if (name.starts_with(kEscapedCopy) || limit == 0) return readings;
  const std::vector<std::string> left = split_from_left(name);
  if (std::ranges::all_of(left, is_component)) readings.push_back(joined(left, "/"));
  std::vector<std::string> others;
  std::string path;
  read_from(name, 0, path, others, limit + 1);
  for (std::string& other : others) {
    if (readings.size() >= limit) break;
    if (readings.empty() || other != readings.front()) readings.push_back(std::move(other));
  }
  return readings;
}

std::string note_path(std::string_view project, std::string_view file) {
  std::string path(project);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path.append(kNotesParent).append("/").append(kNotesFolder).append("/");
  return path + note_file_name(project, file);
}

}  // namespace kestrane::draft_notes
