#include "services/files/recovery_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "lib/dispatch/app_error.hpp"
#include "services/files/draft_notes.hpp"
#include "services/files/project_files.hpp"
#include "util/random_token.hpp"

namespace kestrane::recovery_copies {
namespace {

using project_files::ProjectFiles;

constexpr std::string_view kFirstKey = ".~recovery";
constexpr std::string_view kSecondKey = ".~recovery-2";
constexpr std::string_view kNoteEnd = ".draft.md";
// The lock of the copies written before owners existed, taken while they
// are being taken, so two windows never share one file's copies out.
constexpr std::string_view kLegacyLock = "legacy.lock";

std::string drafts_folder() {
  return std::string(draft_notes::kNotesParent) + "/" + std::string(draft_notes::kNotesFolder);
}
std::string owners_folder() { return drafts_folder() + "/" + std::string(kOwnersFolder); }
std::string own_folder(const std::string& id) { return owners_folder() + "/" + id; }
std::string lock_of(const std::string& folder) { return folder + "/" + std::string(kLockName); }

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

// The copies in the folder `folder` of the project (none when it is not there).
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

// The names of the copies of `files` in the project.
std::set<std::string> names_of(const std::string& project, const std::vector<std::string>& files) {
  std::set<std::string> names;
  for (const std::string& file : files) {
    for (const std::string_view key : {kFirstKey, kSecondKey}) {
      names.insert(draft_notes::note_file_name(project, file + std::string(key)));
    }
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

void Owners::hold(Owner& owner, const ProjectFiles& project) {
  const std::string folder = own_folder(owner.id);
  const std::string lock = lock_of(folder);
  if (const auto held = owner.locks.find(project.real_root()); held != owner.locks.end()) {
    // Still the lock file of the folder (nobody removed the drafts folder meanwhile).
    if (project.is_entry(lock, held->second.get())) return;
    owner.locks.erase(held);
  }
  for (int attempt = 0; attempt < 200; ++attempt) {
    project.make_folders(folder);
    try {
      if (std::optional<UniqueFd> taken = project.lock(lock, true)) {
        owner.locks.insert_or_assign(project.real_root(), std::move(*taken));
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

void Owners::release_if_empty(Owner& owner, const ProjectFiles& project) {
  const auto held = owner.locks.find(project.real_root());
  if (held == owner.locks.end()) return;
  const std::string folder = own_folder(owner.id);
  try {
    if (!copy_names(project, folder).empty()) return;
    if (project.is_entry(lock_of(folder), held->second.get())) project.remove(folder);
  } catch (const AppError&) {
    // Left as it is; another window removes it once this one is gone.
  }
  owner.locks.erase(held);
}

std::optional<std::string> Owners::read(const std::string& window, const std::string& project_dir,
                                        std::string_view file) {
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return std::nullopt;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::string path = own_folder(owner->id) + "/" + draft_notes::note_file_name(project_dir, file);
  try {
    return project->read(path).bytes;
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::file_not_found) return std::nullopt;
    throw;
  }
}

bool Owners::has(const std::string& window, const std::string& project_dir, std::string_view file) {
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return false;
  const std::shared_ptr<Owner> owner = owner_of(window);
  try {
    return project->is_file(own_folder(owner->id) + "/" + draft_notes::note_file_name(project_dir, file));
  } catch (const AppError&) {
    return false;
  }
}

std::pair<std::string, std::string> Owners::write(const std::string& window, const std::string& project_dir,
                                                  std::string_view file, std::string_view content) {
  const ProjectFiles project = project_files::project_made(project_dir);
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  hold(*owner, project);
  const std::string path = own_folder(owner->id) + "/" + draft_notes::note_file_name(project_dir, file);
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  std::string version = project.write(path, content, own_file);
  return {project.path_of(path), std::move(version)};
}

std::optional<std::string> Owners::remove(const std::string& window, const std::string& project_dir,
                                          std::string_view file) {
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return std::nullopt;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  const std::string path = own_folder(owner->id) + "/" + draft_notes::note_file_name(project_dir, file);
  const bool removed = project->remove_file(path);
  release_if_empty(*owner, *project);
  if (!removed) return std::nullopt;
  return project->path_of(path);
}

std::vector<std::string> Owners::take_locked(Owner& owner, const ProjectFiles& project,
                                             const std::optional<std::set<std::string>>& wanted) {
  const std::string own = own_folder(owner.id);
  const auto own_copies = [&] {
    std::vector<std::string> names = copy_names(project, own);
    if (wanted) std::erase_if(names, [&](const std::string& name) { return !wanted->contains(name); });
    return names;
  };
  std::set<std::string, std::less<>> own_bases;
  for (const std::string& name : copy_names(project, own)) own_bases.emplace(base_of(name));

  struct Source {
    std::string folder;
    std::string lock;
    bool legacy = false;
  };
  std::vector<Source> sources{{drafts_folder(), owners_folder() + "/" + std::string(kLegacyLock), true}};
  try {
    for (const project_files::ListedEntry& entry : project.list(owners_folder())) {
      if (entry.is_dir && is_owner_id(entry.name) && entry.name != owner.id) {
        const std::string folder = owners_folder() + "/" + entry.name;
        sources.push_back({folder, lock_of(folder)});
      }
    }
  } catch (const AppError&) {
    // No window has had copies here yet.
  }

  for (const Source& source : sources) {
    const std::vector<std::string> names = copy_names(project, source.folder);
    std::vector<std::string> chosen;
    for (const std::string& name : names) {
      if ((!wanted || wanted->contains(name)) && !own_bases.contains(base_of(name))) chosen.push_back(name);
    }
    // The folder of a window that is gone, with no copy left in it, goes.
    const bool sweep = !source.legacy && !wanted && names.empty();
    if (chosen.empty() && !sweep) continue;
    std::optional<UniqueFd> theirs;
    try {
      if (source.legacy) project.make_folders(owners_folder());
      theirs = project.lock(source.lock, source.legacy);
    } catch (const AppError&) {
      continue;  // not to be tested (no lock file, out of descriptors): left alone
    }
    if (!theirs) continue;  // its window is alive
    if (!chosen.empty()) {
      try {
        hold(owner, project);
      } catch (const AppError&) {
        return own_copies();  // this window could hold none of its own: nothing is taken
      }
      for (const std::string& name : chosen) {
        try {
          if (project.rename(source.folder + "/" + name, own + "/" + name)) own_bases.emplace(base_of(name));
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

std::vector<std::string> Owners::take(const std::string& window, const std::string& project_dir,
                                      const std::optional<std::vector<std::string>>& files) {
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return {};
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  std::optional<std::set<std::string>> wanted;
  if (files) wanted = names_of(project_dir, *files);
  std::vector<std::string> taken = take_locked(*owner, *project, wanted);
  // Taking nothing leaves no lock held without a copy.
  release_if_empty(*owner, *project);
  return taken;
}

void Owners::forget(const std::string& window, const std::string& project_dir, const std::vector<std::string>& files) {
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project || files.empty()) return;
  const std::shared_ptr<Owner> owner = owner_of(window);
  const std::lock_guard work(owner->work);
  const std::set<std::string> wanted = names_of(project_dir, files);
  // Each round removes the window's copies of the files, so that a gone
  // window's copy of one of them, left where it was beside the window's
  // own, is taken and removed in the next.
  for (int round = 0; round < 8; ++round) {
    bool removed = false;
    for (const std::string& name : take_locked(*owner, *project, wanted)) {
      try {
        removed = project->remove_file(own_folder(owner->id) + "/" + name) || removed;
      } catch (const AppError&) {
        // A folder in its place: left as it is.
      }
    }
    if (!removed) break;
  }
  release_if_empty(*owner, *project);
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
