#include "services/files/draft_notes.hpp"

#include <climits>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "services/files/project_files.hpp"
#include "util/blake3_digest.hpp"
#include "util/random_token.hpp"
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

// Whether a regular file is at `path`. A path that leads out of the project
// or cannot be a path there is none; one the system cannot tell about (out
// of descriptors) fails, so that a settling cut short is done again rather
// than taken for done.
bool is_file_there(const project_files::ProjectFiles& files, const std::string& path) {
  try {
    return files.is_file_told(path);
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::path_not_allowed) return false;
    throw;
  }
}

// The most bytes the copies of one shared note take together: a note made
// large on purpose would otherwise fill the disk once for each chapter that
// shared it.
constexpr std::uint64_t kCopiesLimit = std::uint64_t{64} << 20;

// Gives each file that shared the note named `joined_name` (its path's parts
// joined by "__", as every note was named once) a note of its own: see
// settle_shared_notes. Fails when a file that wants one could not be given it.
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
  // Every copy holds the same bytes, read once. A note whose copies would
  // pass kCopiesLimit gets none: it stays whole with the file that keeps its
  // name (or the last of the others), and the others start without one.
  const std::size_t copies = kept ? wanting.size() : wanting.size() - std::min<std::size_t>(1, wanting.size());
  std::optional<std::string> bytes;
  bool too_large = false;
  for (std::size_t i = 0; i < wanting.size(); ++i) {
    try {
      if (i + 1 == wanting.size() && !kept) {
        files.rename(shared, wanting[i]);
      } else if (!too_large) {
        if (!bytes) {
          const std::uint64_t each = kCopiesLimit / copies;
          too_large = files.open(shared, std::numeric_limits<std::uint64_t>::max()).size > each;
          if (too_large) continue;
          bytes = files.read(shared, each).bytes;
        }
        project_files::WriteOptions options;
        options.create_only = true;
        options.system_text = true;
        files.write(wanting[i], *bytes, options);
      }
    } catch (const AppError& error) {
      // Gone meanwhile: another window settled it, moving the note last.
      if (error.kind() == AppError::Kind::file_not_found) return;
      // Written meanwhile (another window settled it), or no note to copy
      // (a pipe, a link out): left as it is. Anything else is tried again.
      if (!is_file_there(files, wanting[i]) && is_file_there(files, shared)) throw;
    }
  }
}

// The name under which a note that lay at `to` waits while the note that
// follows a file takes its place.
std::string aside_of(const std::string& to) {
  return ".moving-" + to_hex(blake3_digest(in_drafts(to))).substr(0, 16) + ".kestrane-aside";
}

std::string in_moving(std::string_view name) { return in_drafts(kMovingFolder) + "/" + std::string(name); }

// The names in the drafts folder now.
std::set<std::string> drafts_names(const project_files::ProjectFiles& files) {
  std::set<std::string> names;
  for (const project_files::ListedEntry& entry :
       files.list(std::string(kNotesParent) + "/" + std::string(kNotesFolder)))
    names.insert(entry.name);
  return names;
}

// The version of the note `name`, "" when it cannot be read (a pipe).
std::string version_of(const project_files::ProjectFiles& files, const std::string& name) {
  try {
    return files.version(in_drafts(name));
  } catch (const AppError&) {
    return {};
  }
}

// Renames the note `from` to `to` (both in the drafts folder) unless
// something is there; keeps `names` up to date. Nothing at `from` is no
// failure; what the system refuses is.
bool rename_note(const project_files::ProjectFiles& files, std::set<std::string>& names, const std::string& from,
                 const std::string& to) {
  if (!names.contains(from) || names.contains(to)) return false;
  bool renamed = false;
  try {
    renamed = files.rename(in_drafts(from), in_drafts(to));
  } catch (const AppError& error) {
    if (error.kind() != AppError::Kind::file_not_found) throw;
  }
  if (renamed) {
    names.erase(from);
    names.insert(to);
  }
  return renamed;
}

// Has the note of one file follow it. `resumed`: a stopped program may have
// done some of it, or all (told by the version of the file's note).
void follow_one(const project_files::ProjectFiles& files, std::set<std::string>& names,
                const NotesFollowing::Move& move, bool resumed) {
  const std::string aside = aside_of(move.to);
  if (!move.displaced) {
    rename_note(files, names, move.from, move.to);
    return;
  }
  if (!move.own) {
    if (!rename_note(files, names, aside, move.from)) rename_note(files, names, move.to, move.from);
    return;
  }
  // The note under the new name is set aside first: a stop half-way leaves
  // it aside, found there at the next look, never the file's own.
  if (!names.contains(aside)) {
    if (resumed) {
      if (move.version.empty()) return;  // which is which cannot be told: left as it is
      const std::string now = version_of(files, move.to);
      if (now == move.version) return;                           // done (or the two notes are alike)
      if (version_of(files, move.from) != move.version) return;  // written since: left as it is
    }
    if (!rename_note(files, names, move.to, aside)) {
      rename_note(files, names, move.from, move.to);
      return;
    }
  }
  rename_note(files, names, move.from, move.to);
  rename_note(files, names, aside, move.from);
}

constexpr std::string_view kRecordStart = "kestrane note moves 1";

// The most a record of moves holds: its chapter's two paths and, for each
// note that follows, two names and a version, so the notes of many thousands
// of chapters fit. A larger file among the records is no record of this
// program's (a project copied from elsewhere holds what it may) and is
// dropped unread; a rename whose record would be larger goes without one.
constexpr std::uint64_t kRecordLimit = std::uint64_t{16} << 20;

std::string record_of(std::string_view from, std::string_view to, const std::vector<NotesFollowing::Move>& moves) {
  std::string text(kRecordStart);
  const auto field = [&text](std::string_view value) { text.append(value).push_back('\0'); };
  text.push_back('\0');
  field(from);
  field(to);
  for (const NotesFollowing::Move& move : moves) {
    field(move.from);
    field(move.to);
    field(std::string(move.own ? "o" : "") + (move.displaced ? "d" : ""));
    field(move.version);
  }
  return text;
}

struct Record {
  std::string from;
  std::string to;
  std::vector<NotesFollowing::Move> moves;
};

// A note's name as a record gives it: never a path, nor a name of the
// folder's own.
bool is_note_name(std::string_view name) {
  return name.ends_with(kNoteEnd) && name.find('/') == std::string_view::npos;
}

// The record in `text`, or nothing when it is none: read field by field, so
// that what is no record fails at its first wrong field.
std::optional<Record> read_record(std::string_view text) {
  std::size_t start = 0;
  const auto next = [&]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(start, end - start);
    start = end + 1;
    return field;
  };
  const auto head = next();
  const auto from = next();
  const auto to = next();
  if (!head || *head != kRecordStart || !from || !to) return std::nullopt;
  Record record{std::string(*from), std::string(*to), {}};
  while (start < text.size()) {
    const auto note_from = next();
    const auto note_to = next();
    const auto flags = next();
    const auto version = next();
    if (!version || !is_note_name(*note_from) || !is_note_name(*note_to)) return std::nullopt;
    record.moves.push_back({std::string(*note_from), std::string(*note_to), flags->find('o') != std::string_view::npos,
                            flags->find('d') != std::string_view::npos, std::string(*version)});
  }
  return record;
}

// Whether an entry is at `relative`; fails when the system cannot tell.
bool entry_there(const project_files::ProjectFiles& files, const std::string& relative) {
  // A name longer than the system takes names nothing: no entry is there.
  if (relative.size() >= PATH_MAX) return false;
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  try {
    files.open_handle(relative);
    return true;
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::file_not_found) return false;
    if (error.kind() == AppError::Kind::path_not_allowed) return true;  // a link out, still an entry
    throw;
  }
}

// Finishes the moves of notes that a program stopped before they were done.
void finish_moves(const project_files::ProjectFiles& files) {
  std::vector<project_files::ListedEntry> entries;
  try {
    entries = files.list(in_drafts(kMovingFolder));
  } catch (const AppError&) {
    return;  // none under way, or none to look at
  }
  constexpr std::string_view kLock = ".lock";
  for (const project_files::ListedEntry& entry : entries) {
    const bool is_lock = entry.name.ends_with(kLock);
    const std::string record = is_lock ? entry.name.substr(0, entry.name.size() - kLock.size()) : entry.name;
    if (is_lock && std::ranges::any_of(entries, [&](const auto& other) { return other.name == record; })) continue;
    try {
      const std::optional<UniqueFd> held = files.lock(in_moving(record + std::string(kLock)), !is_lock);
      if (!held) continue;  // a live program's, under way
      if (!is_lock) {
        std::optional<Record> found;
        try {
          // One too large to be a record is dropped unread.
          if (files.open(in_moving(record), std::numeric_limits<std::uint64_t>::max()).size <= kRecordLimit)
            found = read_record(files.read(in_moving(record), kRecordLimit).bytes);
        } catch (const AppError& error) {
          if (error.kind() != AppError::Kind::file_not_found) throw;  // gone meanwhile: done
        }
        if (found && !entry_there(files, found->from) && entry_there(files, found->to)) {
          std::set<std::string> names = drafts_names(files);
          for (const NotesFollowing::Move& move : found->moves) follow_one(files, names, move, true);
        }
        files.remove_file(in_moving(record));
      }
      files.remove_file(in_moving(record + std::string(kLock)));
    } catch (const AppError&) {
      // Looked at again next time.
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
  finish_moves(files);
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

NotesFollowing::NotesFollowing(const project_files::ProjectFiles& files, std::string_view project,
                               std::string_view from, std::string_view to,
                               const std::vector<std::pair<std::string, std::string>>& moves)
    : files_(files) {
  std::set<std::string> names;
  try {
    names = drafts_names(files_);
  } catch (const AppError&) {
    return;  // no drafts folder: no note to move
  }
  for (const auto& [old_path, new_path] : moves) {
    if (!lies_in(project, old_path) || !lies_in(project, new_path)) continue;
    Move move;
    move.from = note_file_name(project, old_path);
    move.to = note_file_name(project, new_path);
    move.own = names.contains(move.from);
    move.displaced = names.contains(move.to);
    if (move.from == move.to || (!move.own && !move.displaced)) continue;
    if (move.own && move.displaced) move.version = version_of(files_, move.from);
    moves_.push_back(std::move(move));
  }
  if (moves_.empty() || !lies_in(project, from) || !lies_in(project, to)) return;
  try {
    const std::string record = record_of(files_.relative(from), files_.relative(to), moves_);
    if (record.size() > kRecordLimit) return;  // as when none can be written
    files_.make_folders(in_drafts(kMovingFolder));
    const std::string name = random_token();
    std::optional<UniqueFd> held = files_.lock(in_moving(name + ".lock"), true);
    if (!held) return;
    lock_ = std::move(*held);
    project_files::WriteOptions own_file;
    own_file.system_text = true;
    own_file.create_only = true;
    try {
      files_.write(in_moving(name), record, own_file);
    } catch (const AppError&) {
      files_.remove_file(in_moving(name + ".lock"));
      lock_.reset();
      throw;
    }
    record_ = name;
  } catch (const std::exception&) {
    // No record: the notes still follow, unless the program stops first.
  }
}

NotesFollowing::~NotesFollowing() {
  if (record_.empty() || followed_) return;
  try {
    files_.remove_file(in_moving(record_));
    files_.remove_file(in_moving(record_ + ".lock"));
  } catch (const AppError&) {
    // Left for the next look, which finds the entry where it was and drops it.
  }
}

void NotesFollowing::follow() {
  followed_ = true;
  bool whole = true;
  std::set<std::string> names;
  try {
    names = drafts_names(files_);
  } catch (const AppError&) {
    whole = false;
  }
  if (whole) {
    for (const Move& move : moves_) {
      try {
        follow_one(files_, names, move, false);
      } catch (const AppError&) {
        whole = false;  // finished at a later look, from the record
      }
    }
  }
  if (record_.empty() || !whole) return;
  try {
    files_.remove_file(in_moving(record_));
    files_.remove_file(in_moving(record_ + ".lock"));
  } catch (const AppError&) {
    // A record of moves done: done again at the next look, which changes nothing.
  }
}

std::string note_path(std::string_view project, std::string_view file) {
  std::string path(project);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path.append(kNotesParent).append("/").append(kNotesFolder).append("/");
  return path + note_file_name(project, file);
}

}  // namespace kestrane::draft_notes
