#include "services/files/draft_notes.hpp"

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

std::string note_name(std::string_view project, std::string_view file) {
  const Components file_parts = components_of(file);
  const Components project_parts = components_of(project);
  if (lies_under(file_parts, project_parts)) {
    std::string name;
    for (std::size_t i = project_parts.parts.size(); i < file_parts.parts.size(); ++i) {
      if (i > project_parts.parts.size()) name += "__";
      name += utf8::lossy(file_parts.parts[i]);
    }
    return name;
  }
  if (file_parts.parts.empty()) return "unknown";
  const std::string_view last = file_parts.parts.back();
  if (last == "." || last == "..") return "unknown";
  return utf8::lossy(last);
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

std::string note_path(std::string_view project, std::string_view file) {
  std::string path(project);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path.append(kNotesParent).append("/").append(kNotesFolder).append("/");
  return path + note_file_name(project, file);
}

}  // namespace kestrane::draft_notes
