#include "services/files/draft_notes.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "services/files/project_files.hpp"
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

// The name of the note of the path `parts` below the project: the parts
// joined by "__" when that reads back as them, else kEscaped and the path
// escaped, so that no two paths share one. The project folder itself has
// the name "".
std::string own_name(const std::vector<std::string>& parts) {
  std::string name = joined(parts, "__");
  if (!parts.empty() && split_from_left(name) != parts) name = std::string(kEscaped) + escaped(parts);
  return fitting(std::move(name)) + std::string(kNoteEnd);
}

// The drafts folder below the project's root, and a name in it.
std::string in_drafts(std::string_view name) {
  std::string path(kNotesParent);
  path.append("/").append(kNotesFolder).append("/").append(name);
  return path;
}

bool is_file_there(const project_files::ProjectFiles& files, const std::string& path) {
  try {
    return files.is_file(path);
  } catch (const AppError&) {
    return false;
  }
}

// Gives each file that shared the note named `joined_name` (its path's parts
// joined by "__", as every note was named once) a note of its own: see
// settle_shared_notes.
void settle_joined(const project_files::ProjectFiles& files, const std::string& joined_name) {
  const std::string shared = in_drafts(fitting(joined_name) + std::string(kNoteEnd));
  if (!is_file_there(files, shared)) return;
  bool kept = false;
  std::vector<std::string> wanting;
  for (const std::string& reading : earlier_readings(joined_name)) {
    if (!is_file_there(files, reading)) continue;
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
      const std::size_t end = reading.find('/', start);
      parts.push_back(reading.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    const std::string own = in_drafts(own_name(parts));
    if (own == shared) {
      kept = true;
    } else if (!is_file_there(files, own)) {
      wanting.push_back(own);
    }
  }
  for (std::size_t i = 0; i < wanting.size(); ++i) {
    try {
      if (i + 1 == wanting.size() && !kept) {
        files.rename(shared, wanting[i]);
      } else {
        project_files::WriteOptions options;
        options.create_only = true;
        options.system_text = true;
        files.write(wanting[i], files.read(shared).bytes, options);
      }
    } catch (const AppError&) {
      // Written meanwhile (another window settled it), or not to be written: left as it is.
    }
  }
}

}  // namespace

bool lies_in(std::string_view project, std::string_view file) {
  return lies_under(components_of(file), components_of(project));
}

std::string note_file_name(std::string_view project, std::string_view file) {
  if (const auto parts = parts_below(project, file)) return own_name(*parts);
  return fitting(outside_name(components_of(file))) + std::string(kNoteEnd);
}

std::vector<std::string> earlier_readings(std::string_view name, std::size_t limit) {
  std::vector<std::string> readings;
  if (name.starts_with(kEscaped) || limit == 0) return readings;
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

void settle_shared_notes(const project_files::ProjectFiles& files) {
  const std::string mark = in_drafts(kOwnNamesMark);
  try {
    if (files.is_file(mark)) return;
    files.list(std::string(kNotesParent) + "/" + std::string(kNotesFolder));
  } catch (const AppError&) {
    return;  // no drafts folder (nothing to settle), or none to look at
  }
  // The hidden folders (the program's own, another program's) hold no chapters.
  const auto enter = [](std::string_view folder) {
    const std::size_t slash = folder.rfind('/');
    return !folder.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
  };
  // A project whose mark cannot be written (a folder the writer may not
  // write to) is walked once in a run, not at each note.
  static std::mutex walked_lock;
  static std::set<std::string> walked;
  {
    const std::lock_guard guard(walked_lock);
    if (walked.contains(files.real_root())) return;
  }
  std::set<std::string> settled;
  try {
    for (const project_files::WalkedEntry& entry : files.files(enter)) {
      if (entry.relative.find('/') == std::string::npos && entry.relative.find("__") == std::string::npos) continue;
      std::string name = entry.relative;
      for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 2))
        name.replace(at, 1, "__");
      if (settled.insert(name).second) settle_joined(files, name);
    }
    {
      const std::lock_guard guard(walked_lock);
      walked.insert(files.real_root());
    }
    project_files::WriteOptions own_file;
    own_file.system_text = true;
    own_file.create_only = true;
    files.write(mark, "", own_file);
  } catch (const AppError&) {
    // Looked at again next time.
  }
}

void follow_moves(const project_files::ProjectFiles& files, std::string_view project,
                  const std::vector<std::pair<std::string, std::string>>& moves) {
  for (const auto& [from, to] : moves) {
    if (!lies_in(project, from) || !lies_in(project, to)) continue;
    const std::string old_note = in_drafts(note_file_name(project, from));
    const std::string new_note = in_drafts(note_file_name(project, to));
    if (old_note == new_note) continue;
    // A note under the new name is of no chapter there now (none was): it
    // takes the old name, which no chapter has now either, so nothing is
    // lost and a move back puts both where they were. That one is set aside
    // first: a stop half-way may hide it, never the chapter's own.
    const std::string aside = in_drafts(".moving-" + to_hex(blake3_digest(new_note)).substr(0, 16) + ".kestrane-aside");
    // Nothing there to move (file_not_found), or not to be moved: left as it is.
    const auto renamed = [&](const std::string& source, const std::string& target) {
      try {
        return files.rename(source, target);
      } catch (const AppError&) {
        return false;
      }
    };
    const bool set_aside = renamed(new_note, aside);
    renamed(old_note, new_note);
    if (set_aside) renamed(aside, old_note);
  }
}

std::string note_path(std::string_view project, std::string_view file) {
  std::string path(project);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path.append(kNotesParent).append("/").append(kNotesFolder).append("/");
  return path + note_file_name(project, file);
}

}  // namespace kestrane::draft_notes
