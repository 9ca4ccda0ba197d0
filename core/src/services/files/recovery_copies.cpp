#include "services/files/recovery_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "services/files/draft_notes.hpp"
#include "services/files/project_files.hpp"
#include "services/files/stored_file.hpp"
#include "util/blake3_digest.hpp"
#include "util/random_token.hpp"

namespace kestrane::recovery_copies {
namespace {

using project_files::ProjectFiles;

constexpr std::string_view kFirstKey = ".~recovery";
constexpr std::string_view kSecondKey = ".~recovery-2";
constexpr std::string_view kNoteEnd = ".draft.md";
// The longest path a copy in the data root holds before its NUL byte.
constexpr std::size_t kPathBytes = PATH_MAX;
// The lock of the copies written before owners existed, taken while they
// are being taken, so two windows never share one file's copies out.
constexpr std::string_view kLegacyLock = "legacy.lock";

std::string drafts_folder() {
  return std::string(draft_notes::kNotesParent) + "/" + std::string(draft_notes::kNotesFolder);
}
std::string lock_of(const std::string& folder) { return folder + "/" + std::string(kLockName); }
// Beside the lock of a window whose copies are named one file's each: the
// folders without it were written before, and their names are read as such.
constexpr std::string_view kOwnNamesMark = "names";
std::string mark_of(const std::string& folder) { return folder + "/" + std::string(kOwnNamesMark); }

// A copy key's file path and its kind (".~recovery" or ".~recovery-2").
std::pair<std::string_view, std::string_view> split_key(std::string_view key) {
  const std::string_view kind = key.ends_with(kSecondKey) ? kSecondKey : kFirstKey;
  key.remove_suffix(kind.size());
  return {key, kind};
}

// A copy's name without its kind and ending: what the first and the second
// copy of one file share.
std::string_view base_of(std::string_view name) {
  name.remove_suffix(kNoteEnd.size());
  name.remove_suffix(name.ends_with(kSecondKey) ? kSecondKey.size() : kFirstKey.size());
  return name;
}

// A window's id, as random_token makes it: nothing else in the owners'
// folder is a window's.
bool is_owner_id(std::string_view name) {
  if (name.size() != 32) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// A project's drafts, or the data root's copies of files outside every project.
struct Place {
  ProjectFiles files;
  // The folder below the root that holds the windows' folders.
  std::string owners;
  // The folder as given, and whether it is the data root.
  std::string folder;
  bool in_data_root = false;

  std::string own_folder(const std::string& id) const { return owners + "/" + id; }
  // The windows' locks are told apart by the real path of the owners' folder.
  std::string lock_key() const { return files.real_root() + "/" + owners; }

  // The name of the copy `key` (a file's path followed by its kind): in a
  // project as the drafts folder names its notes; in the data root by a
  // digest of the file's whole path, which no other file shares.
  std::string name_of(std::string_view key) const {
    if (!in_data_root) return draft_notes::note_file_name(folder, key);
    const auto [path, kind] = split_key(key);
    return to_hex(blake3_digest(path)).substr(0, 32) + std::string(kind) + std::string(kNoteEnd);
  }

  // The name the copy `name` of a window that is gone has now. Copies were
  // once named as notes are, so that "a/b.md" and "a__b.md" shared one: such
  // a name stays the copy of the file its leftmost reading names when that
  // file is there (the file that keeps the name), else it is the copy of the
  // first other file of the project it reads as, and takes that file's name.
  std::string current_name(const std::string& name) const {
    if (in_data_root || !is_copy_name(name)) return name;
    const std::string_view base = base_of(name);
    if (base.find("__") == std::string_view::npos) return name;
    const std::vector<std::string> readings = draft_notes::earlier_readings(base);
    const std::string_view kind =
        std::string_view(name).substr(base.size(), name.size() - base.size() - kNoteEnd.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
      bool there = false;
      try {
        there = files.is_file(readings[i]);
      } catch (const AppError&) {
        there = false;
      }
      if (!there) continue;
      std::string key = files.path_of(readings[i]);
      key += kind;
      return name_of(key);
    }
    return name;
  }

  // Makes a folder below the root: the data root's through the stored files' owner.
  void make_folders(const std::string& relative) const {
    if (!in_data_root) return files.make_folders(relative);
    as_app_errors([&] { stored_file::create_folders(std::filesystem::path(folder) / relative); });
  }

  // What a copy holds on disk: in the data root, the file's path and a NUL
  // byte before the text.
  std::string stored(std::string_view key, std::string_view text) const {
    if (!in_data_root) return std::string(text);
    std::string bytes(split_key(key).first);
    bytes += '\0';
    bytes += text;
    return bytes;
  }
  // The key of the copy `name` in the window `id`'s folder, read from the
  // path it holds (its first bytes only, whatever its size), or none when it
  // holds no path whose copy has that name (or cannot be read: a pipe, a folder).
  std::optional<std::string> key_of(const std::string& id, const std::string& name) const {
    std::string start;
    try {
      start = files.read_start(own_folder(id) + "/" + name, kPathBytes + 1);
    } catch (const AppError&) {
      return std::nullopt;
    }
    const std::size_t end = start.find('\0');
    if (end == std::string::npos) return std::nullopt;
    std::string key = start.substr(0, end);
    key += name.ends_with(std::string(kSecondKey) + std::string(kNoteEnd)) ? kSecondKey : kFirstKey;
    if (name_of(key) != name) return std::nullopt;
    return key;
  }
  // The text of what a copy holds, or none when it is another file's.
  std::optional<std::string> text_of(std::string_view key, std::string bytes) const {
    if (!in_data_root) return bytes;
    const std::string_view path = split_key(key).first;
    if (bytes.size() <= path.size() || bytes.compare(0, path.size(), path) != 0 || bytes[path.size()] != '\0')
      return std::nullopt;
    return bytes.substr(path.size() + 1);
  }
};

namespace {

// The place of `where`, or none when its folder is not there (it holds no copy).
std::optional<Place> place_at(const Where& where) {
  std::optional<ProjectFiles> files = project_files::project_at(where.folder);
  if (!files) return std::nullopt;
  std::string owners =
      where.in_data_root ? std::string(kDataRootFolder) : drafts_folder() + "/" + std::string(kOwnersFolder);
  return Place{std::move(*files), std::move(owners), where.folder, where.in_data_root};
}

// The place of `where` to write into. A project folder that is not there
// (removed or moved away by the writer) is not made again: the write fails,
// and the window keeps the copy in the data root. The data root's folder of
// copies is made private.
Place place_made(const Where& where) {
  if (!where.in_data_root) {
    return Place{ProjectFiles(where.folder), drafts_folder() + "/" + std::string(kOwnersFolder), where.folder, false};
  }
  as_app_errors(
      [&] { stored_file::create_folders(std::filesystem::path(where.folder) / std::string(kDataRootFolder)); });
  return Place{ProjectFiles(where.folder), std::string(kDataRootFolder), where.folder, true};
}

// The copies in the folder `folder` of the place (none when it is not there).
std::vector<std::string> copy_names(const ProjectFiles& project, const std::string& folder) {
  std::vector<std::string> names;
  try {
    for (project_files::ListedEntry& entry : project.list(folder)) {
      if (!entry.is_dir && is_copy_name(entry.name)) names.push_back(std::move(entry.name));
    }
  } catch (const AppError& error) {
    if (error.kind() != AppError::Kind::not_a_directory && error.kind() != AppError::Kind::file_not_found) throw;
  }
  return names;
}

// The names of the copies of `files` in the place.
std::set<std::string> names_of(const Place& place, const std::vector<std::string>& files) {
  std::set<std::string> names;
  for (const std::string& file : files) {
    for (const std::string_view key : {kFirstKey, kSecondKey}) names.insert(place.name_of(file + std::string(key)));
  }
  return names;
}

}  // namespace

bool is_copy_key(std::string_view file) { return file.ends_with(kFirstKey) || file.ends_with(kSecondKey); }

bool is_copy_name(std::string_view name) {
  if (!name.ends_with(kNoteEnd)) return false;
  name.remove_suffix(kNoteEnd.size());
  return is_copy_key(name);
}

std::shared_ptr<Owners::Owner> Owners::owner_of(const std::string& window) {
  const std::lock_guard guard(lock_);
  std::shared_ptr<Owner>& owner = owners_[window];
  if (!owner) {
    owner = std::make_shared<Owner>();
    owner->id = random_token();
  }
  return owner;
}

std::string Owners::id_of(const std::string& window) { return owner_of(window)->id; }

void Owners::hold(Owner& owner, const Place& place) {
  const ProjectFiles& project = place.files;
  const std::string folder = place.own_folder(owner.id);
  const std::string lock = lock_of(folder);
  if (const auto held = owner.locks.find(place.lock_key()); held != owner.locks.end()) {
    // Still the lock file of the folder (nobody removed the drafts folder meanwhile).
    if (project.is_entry(lock, held->second.get())) return;
    owner.locks.erase(held);
  }
  for (int attempt = 0; attempt < 200; ++attempt) {
    place.make_folders(folder);
    try {
      if (std::optional<UniqueFd> taken = project.lock(lock, true)) {
        if (!place.in_data_root && !project.is_file(mark_of(folder))) {
          project_files::WriteOptions own_file;
          own_file.system_text = true;
          project.write(mark_of(folder), "", own_file);
        }
        owner.locks.insert_or_assign(place.lock_key(), std::move(*taken));
        return;
      }
    } catch (const AppError& error) {
      // The folder went between its making and the lock: made again.
      if (error.kind() != AppError::Kind::file_not_found) throw;
      continue;
    }
    // Another window, which found the folder with no copy in it before this
    // window locked it, is removing it: made again once it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw AppError::io_errno(EBUSY);
}

void Owners::release_if_empty(Owner& owner, const Place& place) {
  const auto held = owner.locks.find(place.lock_key());
  if (held == owner.locks.end()) return;
  const std::string folder = place.own_folder(owner.id);
  try {
    if (!copy_names(place.files, folder).empty()) return;
    if (place.files.is_entry(lock_of(folder), held->second.get())) place.files.remove(folder);
  } catch (const AppError&) {
    // Left as it is; another window removes it once this one is gone.
  }
  owner.locks.erase(held);
}

std::optional<std::string> Owners::read(const std::string& window, const Where& where, std::string_view file) {
  const std::optional<Place> place = place_at(where);
  if (!place) return std::nullopt;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::string path = place->own_folder(owner->id) + "/" + place->name_of(file);
  try {
    return place->text_of(file, place->files.read(path).bytes);
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::file_not_found) return std::nullopt;
    throw;
  }
}

bool Owners::has(const std::string& window, const Where& where, std::string_view file) {
  try {
    if (where.in_data_root) return read(window, where, file).has_value();
    const std::optional<Place> place = place_at(where);
    if (!place) return false;
    return place->files.is_file(place->own_folder(owner_of(window)->id) + "/" + place->name_of(file));
  } catch (const AppError&) {
    return false;
  }
}

std::pair<std::string, std::string> Owners::write(const std::string& window, const Where& where, std::string_view file,
                                                  std::string_view content) {
  const Place place = place_made(where);
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  hold(*owner, place);
  const std::string path = place.own_folder(owner->id) + "/" + place.name_of(file);
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  std::string version = place.files.write(path, place.stored(file, content), own_file);
  return {place.files.path_of(path), std::move(version)};
}

std::optional<std::string> Owners::remove(const std::string& window, const Where& where, std::string_view file) {
  const std::optional<Place> place = place_at(where);
  if (!place) return std::nullopt;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  const std::string path = place->own_folder(owner->id) + "/" + place->name_of(file);
  const bool removed = place->files.remove_file(path);
  release_if_empty(*owner, *place);
  if (!removed) return std::nullopt;
  return place->files.path_of(path);
}

namespace {

// The places of copies other than the window `id`'s own: the folders of the
// other windows, and the drafts folder itself, where a project's copies
// written before owners existed lie.
struct Source {
  std::string folder;
  std::string lock;
  bool legacy = false;
  // Its copies were named before names were one file's each.
  bool earlier_names = false;
};

std::vector<Source> others_of(const Place& place, const std::string& id) {
  std::vector<Source> sources;
  if (!place.in_data_root)
    sources.push_back({drafts_folder(), place.owners + "/" + std::string(kLegacyLock), true, true});
  try {
    for (const project_files::ListedEntry& entry : place.files.list(place.owners)) {
      if (entry.is_dir && is_owner_id(entry.name) && entry.name != id) {
        const std::string folder = place.own_folder(entry.name);
        bool earlier = false;
        try {
          earlier = !place.in_data_root && !place.files.is_file(mark_of(folder));
        } catch (const AppError&) {
          earlier = false;
        }
        sources.push_back({folder, lock_of(folder), false, earlier});
      }
    }
  } catch (const AppError&) {
    // No window has had copies here yet.
  }
  return sources;
}

// The lock of a place of copies whose window is gone, taken; none while its
// window is alive, or when it cannot be tested (no lock file, out of descriptors).
std::optional<UniqueFd> lock_of_gone(const Place& place, const Source& source) {
  try {
    if (source.legacy) place.make_folders(place.owners);
    return place.files.lock(source.lock, source.legacy);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> Owners::take_locked(Owner& owner, const Place& place,
                                             const std::optional<std::set<std::string>>& wanted) {
  const ProjectFiles& project = place.files;
  const std::string own = place.own_folder(owner.id);
  const auto own_copies = [&] {
    std::vector<std::string> names = copy_names(project, own);
    if (wanted) std::erase_if(names, [&](const std::string& name) { return !wanted->contains(name); });
    return names;
  };
  std::set<std::string, std::less<>> own_bases;
  for (const std::string& name : copy_names(project, own)) own_bases.emplace(base_of(name));

  for (const Source& source : others_of(place, owner.id)) {
    const std::vector<std::string> names = copy_names(project, source.folder);
    // Each copy chosen, and the name it takes in the window's folder.
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const std::string& name : names) {
      std::string now = source.earlier_names ? place.current_name(name) : name;
      if ((!wanted || wanted->contains(now)) && !own_bases.contains(base_of(now)))
        chosen.emplace_back(name, std::move(now));
    }
    // The folder of a window that is gone, with no copy left in it, goes.
    const bool sweep = !source.legacy && !wanted && names.empty();
    if (chosen.empty() && !sweep) continue;
    // A window alive, or a lock not to be tested: left alone. Held while
    // the copies are taken, so no other window shares them out meanwhile.
    const std::optional<UniqueFd> theirs = lock_of_gone(place, source);
    if (!theirs) continue;
    if (!chosen.empty()) {
      try {
        hold(owner, place);
      } catch (const AppError&) {
        return own_copies();  // this window could hold none of its own: nothing is taken
      }
      for (const auto& [name, now] : chosen) {
        try {
          if (project.rename(source.folder + "/" + name, own + "/" + now)) own_bases.emplace(base_of(now));
        } catch (const AppError&) {
          // Gone meanwhile, or not to be moved: left as it is.
        }
      }
    }
    if (!source.legacy) {
      try {
        if (copy_names(project, source.folder).empty()) project.remove(source.folder);
      } catch (const AppError&) {
        // Left for a later look.
      }
    }
  }
  return own_copies();
}

std::vector<std::string> Owners::take(const std::string& window, const Where& where,
                                      const std::optional<std::vector<std::string>>& files) {
  const std::optional<Place> place = place_at(where);
  if (!place) return {};
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  std::optional<std::set<std::string>> wanted;
  if (files) wanted = names_of(*place, *files);
  std::vector<std::string> taken = take_locked(*owner, *place, wanted);
  // Taking nothing leaves no lock held without a copy.
  release_if_empty(*owner, *place);
  if (!place->in_data_root) return taken;
  // A digest tells the page nothing: the data root answers the copies' keys,
  // each file's path as its copy holds it, followed by the copy's kind.
  std::vector<std::string> keys;
  for (const std::string& name : taken) {
    if (std::optional<std::string> key = place->key_of(owner->id, name)) keys.push_back(std::move(*key));
  }
  return keys;
}

void Owners::forget(const std::string& window, const Where& where, const std::vector<std::string>& files) {
  const std::optional<Place> place = place_at(where);
  if (!place || files.empty()) return;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  const std::set<std::string> wanted = names_of(*place, files);
  // Each round removes the window's copies of the files, so that a gone
  // window's copy of one of them, left where it was beside the window's
  // own, is taken and removed in the next.
  for (int round = 0; round < 8; ++round) {
    bool removed = false;
    for (const std::string& name : take_locked(*owner, *place, wanted)) {
      try {
        removed = place->files.remove_file(place->own_folder(owner->id) + "/" + name) || removed;
      } catch (const AppError&) {
        // A folder in its place: left as it is.
      }
    }
    if (!removed) break;
  }
  release_if_empty(*owner, *place);
}

void Owners::follow(const std::string& window, const Where& where,
                    const std::vector<std::pair<std::string, std::string>>& moves) {
  const std::optional<Place> place = place_at(where);
  if (!place || moves.empty()) return;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  // The name of each copy of an old path, to the name of the new path's.
  std::map<std::string, std::string> renamed;
  std::set<std::string> wanted;
  for (const auto& [from, to] : moves) {
    for (const std::string_view key : {kFirstKey, kSecondKey}) {
      std::string name = place->name_of(from + std::string(key));
      wanted.insert(name);
      renamed.emplace(std::move(name), place->name_of(to + std::string(key)));
    }
  }
  const std::string own = place->own_folder(owner->id);
  for (const std::string& name : take_locked(*owner, *place, wanted)) {
    const auto to = renamed.find(name);
    if (to == renamed.end() || to->second == name) continue;
    try {
      // A copy the window kept of a file gone from the new name is no text of the chapter there now.
      if (!place->files.rename(own + "/" + name, own + "/" + to->second) &&
          place->files.remove_file(own + "/" + to->second))
        place->files.rename(own + "/" + name, own + "/" + to->second);
    } catch (const AppError&) {
      // Gone meanwhile, or a folder in the way: left as it is.
    }
  }
  // What windows that are gone left: a copy of a file moved that stayed
  // where it was, beside the window's own of the same file, takes the new
  // name there (to be offered once the window's own is answered); one left
  // under a new name, of a file that was not there, goes, so it is never
  // offered as the text of the chapter that has that name now.
  std::set<std::string> arriving;
  for (const auto& [from, to] : renamed) arriving.insert(to);
  for (const Source& source : others_of(*place, owner->id)) {
    const std::vector<std::string> names = copy_names(place->files, source.folder);
    const auto concerned = [&](const std::string& name) { return wanted.contains(name) || arriving.contains(name); };
    if (std::ranges::none_of(names, concerned)) continue;
    const std::optional<UniqueFd> theirs = lock_of_gone(*place, source);
    if (!theirs) continue;
    try {
      for (const std::string& name : names) {
        if (arriving.contains(name) && !wanted.contains(name)) place->files.remove_file(source.folder + "/" + name);
      }
      for (const std::string& name : names) {
        const auto to = renamed.find(name);
        if (to != renamed.end() && to->second != name)
          place->files.rename(source.folder + "/" + name, source.folder + "/" + to->second);
      }
    } catch (const AppError&) {
      // Gone meanwhile, or a folder in the way: left as it is.
    }
  }
  release_if_empty(*owner, *place);
}

void Owners::keep_windows(const std::vector<std::string>& open, const std::string& caller) {
  std::vector<std::shared_ptr<Owner>> gone;
  {
    const std::lock_guard guard(lock_);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->first == caller || std::ranges::find(open, it->first) != open.end()) {
        ++it;
      } else {
        gone.push_back(std::move(it->second));
        it = owners_.erase(it);
      }
    }
  }
}

Owners& owners() {
  static Owners instance;
  return instance;
}

}  // namespace kestrane::recovery_copies
