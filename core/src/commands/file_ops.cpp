#include "commands/file_ops.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/app_errors.hpp"
#include "services/encoding/base64.hpp"
#include "services/child_process.hpp"
#include "services/files/collision_names.hpp"
#include "services/files/copies.hpp"
#include "services/files/draft_notes.hpp"
#include "services/files/file_paths.hpp"
#include "services/files/folder_listing.hpp"
#include "services/watch/file_watcher_renames.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "services/files/recovery_copies.hpp"
#include "util/file_types.hpp"
#include "util/media_type.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace fs = std::filesystem;

namespace {

void require_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty() && !exists_following(parent)) {
    throw AppError::file_not_found("Parent directory does not exist: " + path_text(parent));
  }
}

// The folder that holds the entry `ends` names, and the project it lies in.
project_files::FolderPlace place_of(const PathEnds& ends, read_scope::ReadScope& scope) {
  return project_files::folder_holding(ends.parent->empty() ? "." : ends.parent->native(), scope.projects());
}

// Refuses the entry `ends` names when it is the folder of a project open in
// a window, or a folder that holds one: deleting, renaming or moving it would
// take the whole project away from under the window. A link to such a folder
// is only a link.
void refuse_open_project(const PathEnds& ends, const std::string& shown, read_scope::ReadScope& scope) {
  const fs::path entry = *ends.parent / ends.name;
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const std::string real = read_scope::resolved(entry.native());
  if (real.empty()) return;
  for (const std::string& project : scope.projects()) {
    if (starts_with_components(project, real)) {
      throw AppError::path_not_allowed(shown + " is or holds a project open in a window");
    }
  }
}

// A folder `parent_dir` that is there, as a new entry's place; the system's
// error when it is not.
project_files::FolderPlace existing_folder(const std::string& parent_dir, read_scope::ReadScope& scope) {
  struct stat parent {};
  if (::stat(parent_dir.c_str(), &parent) != 0) throw AppError::io_errno(errno);
  if (!S_ISDIR(parent.st_mode)) throw AppError::io_errno(ENOTDIR);
  return project_files::folder_holding(parent_dir, scope.projects());
}

// Whether an entry is at `path`, a link not followed; never throws.
bool present_entry(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<fs::path> cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home) / ".cache";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir) / ".cache";
  }
  return std::nullopt;
}

}  // namespace

std::vector<models::FileEntry> list_directory(command::CallingWindow window, std::string path,
                                              std::optional<bool> show_hidden, std::optional<bool> in_tree,
                                              read_scope::ReadScope& scope, file_watcher::ListedFolders& listed,
                                              AppHandle& app) {
  const bool hidden = show_hidden.value_or(false);
  std::vector<models::FileEntry> entries = folder_listing::list_folder(path, hidden, scope.projects());
  // Only what the tree shows is looked at again: a walk of the whole project
  // (an export's) or a look into the program's own folders is not.
  if (in_tree.value_or(false)) {
    listed.listed(window.label, path, hidden, folder_listing::listing_digest(entries), app, scope);
  }
  return entries;
}

std::string create_file(std::string parent_dir, std::string filename, read_scope::ReadScope& scope) {
  validate_path(parent_dir);
  validate_file_name(filename);
  const project_files::FolderPlace folder = existing_folder(parent_dir, scope);
  project_files::WriteOptions only_new;
  only_new.create_only = true;
  for (unsigned n = 1;; ++n) {
    const std::string name = n == 1 ? filename : numbered_name(filename, n);
    const fs::path candidate = fs::path(parent_dir) / name;
    if (exists_following(candidate)) continue;
    try {
      folder.project.write(folder.entry(name), "", only_new);
    } catch (const AppError&) {
      if (present_entry(candidate)) continue;
      throw;
    }
    return path_text(candidate);
  }
}

std::string create_directory(std::string parent_dir, std::string name, read_scope::ReadScope& scope) {
  validate_path(parent_dir);
  validate_file_name(name);
  const project_files::FolderPlace folder = existing_folder(parent_dir, scope);
  for (unsigned n = 1;; ++n) {
    const std::string taken = n == 1 ? name : numbered_folder_name(name, n);
    const fs::path candidate = fs::path(parent_dir) / taken;
    if (exists_following(candidate)) continue;
    if (folder.project.make_folder(folder.entry(taken))) return path_text(candidate);
  }
}

namespace {

std::optional<fs::path> scratch_folder_path(const std::optional<fs::path>& cache_root) {
  const std::optional<fs::path> cache = cache_root ? cache_root : cache_folder();
  if (!cache) return std::nullopt;
  return *cache / "kestrane";
}

}  // namespace

std::optional<std::string> scratch_folder(const std::optional<fs::path>& cache_root) {
  const std::optional<fs::path> folder = scratch_folder_path(cache_root);
  if (!folder) return std::nullopt;
  return path_text(*folder);
}

std::string create_scratch_file(const std::optional<fs::path>& cache_root) {
  const std::optional<fs::path> found = scratch_folder_path(cache_root);
  if (!found) throw AppError::other("Cannot determine cache directory");
  const fs::path& folder = *found;
  as_app_errors([&] { fs::create_directories(folder); });

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  // A second scratch file in the same millisecond takes the next number, so
  // neither empties the other and both keep the name pattern.
  const project_files::ProjectFiles scratch(folder.native());
  project_files::WriteOptions only_new;
  only_new.create_only = true;
  for (;; ++ms) {
    const std::string name = "kestrane_scratch_" + std::to_string(ms) + ".md";
    try {
      scratch.write(name, "", only_new);
    } catch (const AppError&) {
      if (present_entry(folder / name)) continue;
      throw;
    }
    return path_text(folder / name);
  }
}

namespace {

// Told each place an entry is about to take, just before it does.
using Moving = std::function<void(const fs::path& to)>;

std::string rename_entry(std::string old_path, std::string new_name, std::optional<bool> allow_collision_bump,
                         encoding::EncodingState& encodings, read_scope::ReadScope& scope, const Moving& moving) {
  validate_path(old_path);
  if (!exists_following(old_path)) throw AppError::file_not_found(old_path);
  validate_file_name(new_name);
  const PathEnds ends = path_ends(old_path);
  if (!ends.parent) throw AppError::other("Cannot determine parent directory");
  const bool bump = allow_collision_bump.value_or(false);
  const fs::path source(old_path);
  refuse_open_project(ends, old_path, scope);
  const project_files::FolderPlace folder = place_of(ends, scope);

  for (unsigned n = 1;; ++n) {
    const std::string name = n == 1 ? new_name : numbered_name(new_name, n);
    const fs::path candidate = *ends.parent / name;
    const bool is_source = candidate == source;
    bool taken = !is_source && exists_following(candidate);
    if (!taken) {
      // Renaming a file to its own name changes nothing.
      if (is_source) return path_text(candidate);
      // Announced first: the watcher may see the rename before it returns.
      file_watcher::suppress_rename(source, candidate);
      if (moving) moving(candidate);
      taken = !folder.project.rename(folder.entry(ends.name), folder.entry(name));
      if (!taken) {
        encodings.moved(source, candidate);
        return path_text(candidate);
      }
    }
    if (!bump) throw AppError::other("Already exists: " + path_text(candidate));
  }
}

}  // namespace

std::string rename_item(std::string old_path, std::string new_name, std::optional<bool> allow_collision_bump,
                        encoding::EncodingState& encodings, read_scope::ReadScope& scope) {
  return rename_entry(std::move(old_path), std::move(new_name), allow_collision_bump, encodings, scope, {});
}

namespace {

// The rename as the windows that know the paths by others know it, where
// links lead elsewhere (by the real paths, and through a link to the project
// that another window opened): those windows follow it too.
std::vector<FileRenamedPayload> renames_by_other_paths(const std::string& old_path, const std::string& new_path) {
  auto old_spellings = file_watcher::spellings_by_project(old_path);
  auto new_spellings = file_watcher::spellings_by_project(new_path);
  std::set<std::string> projects;
  for (const auto& [project, spelling] : old_spellings) projects.insert(project);
  for (const auto& [project, spelling] : new_spellings) projects.insert(project);
  std::vector<FileRenamedPayload> renames;
  for (const std::string& project : projects) {
    const auto spelled = [&project](const auto& spellings, const std::string& given) {
      const auto found = spellings.find(project);
      return utf8::lossy(found == spellings.end() ? given : found->second);
    };
    renames.push_back({spelled(old_spellings, old_path), spelled(new_spellings, new_path)});
  }
  return renames;
}

}  // namespace

void broadcast_file_renamed(std::string old_path, std::string new_path, AppHandle& app) {
  const auto others = renames_by_other_paths(old_path, new_path);
  try {
    app.emit_all("file-renamed", wire::to_text(FileRenamedPayload{std::move(old_path), std::move(new_path)}));
    for (const FileRenamedPayload& other : others) app.emit_all("file-renamed", wire::to_text(other));
  } catch (const std::exception& error) {
    throw AppError::other(std::string("emit failed: ") + error.what());
  }
}

void announce_rename(AppHandle& app, std::string_view writer, const std::string& old_path,
                     const std::string& new_path) {
  file_watcher::emit_to_others(app, writer, "file-renamed",
                               wire::to_text(FileRenamedPayload{utf8::lossy(old_path), utf8::lossy(new_path)}));
  for (const FileRenamedPayload& other : renames_by_other_paths(old_path, new_path)) {
    file_watcher::emit_to_others(app, writer, "file-renamed", wire::to_text(other));
  }
}

namespace {

std::string move_entry(std::string source_path, std::string target_dir, encoding::EncodingState& encodings,
                       read_scope::ReadScope& scope, const Moving& moving) {
  validate_path(source_path);
  validate_path(target_dir);
  if (!exists_following(source_path)) throw AppError::file_not_found(source_path);
  if (!is_folder_following(target_dir)) throw AppError::not_a_directory(target_dir);
  const fs::path source = as_app_errors([&] { return fs::canonical(source_path); });
  const fs::path target = as_app_errors([&] { return fs::canonical(target_dir); });
  if (starts_with_components(target, source)) {
    throw AppError::invalid_input("Cannot move a folder into its own descendant");
  }
  if (source.parent_path() == target) throw AppError::invalid_input("Source is already in the target directory");
  const PathEnds ends = path_ends(source_path);
  if (ends.name.empty() || !ends.parent) throw AppError::invalid_input("Source has no file name");
  refuse_open_project(ends, source_path, scope);
  // A move stays inside the project that holds the source.
  const project_files::FolderPlace from = place_of(ends, scope);
  const std::string into = from.project.folder_relative(target_dir);
  const auto entry_of = [&into](const std::string& name) { return into.empty() ? name : into + "/" + name; };

  for (unsigned n = 1;; ++n) {
    const std::string name = n == 1 ? ends.name : numbered_name(ends.name, n);
    const fs::path candidate = fs::path(target_dir) / name;
    if (exists_following(candidate)) continue;
    if (moving) moving(candidate);
    if (from.project.rename(from.entry(ends.name), entry_of(name))) {
      encodings.moved(source, candidate);
      return path_text(candidate);
    }
  }
}

}  // namespace

std::string move_item(std::string source_path, std::string target_dir, encoding::EncodingState& encodings,
                      read_scope::ReadScope& scope) {
  return move_entry(std::move(source_path), std::move(target_dir), encodings, scope, {});
}

void delete_item(std::string path, encoding::EncodingState& encodings, read_scope::ReadScope& scope) {
  validate_path(path);
  if (!exists_following(path)) throw AppError::file_not_found(path);
  // The item is the path's last component whatever the spelling: "d/", "d/."
  // and "d" all name the entry d, so a link there goes as a link and what it
  // points to stays.
  const PathEnds ends = path_ends(path);
  if (!ends.parent) throw AppError::invalid_input("Cannot delete a path without a file name");
  refuse_open_project(ends, path, scope);
  const project_files::FolderPlace folder = place_of(ends, scope);
  folder.project.remove(folder.entry(ends.name));
  // A file written at this place later starts as UTF-8, as does every file
  // written inside a deleted folder.
  encodings.forget(*ends.parent / ends.name);
}

namespace {

// The files the entry at `path` is or holds inside a project open in a
// window, with the project's folder and the entry's own path (as the
// project's folder spells them): looked at before the entry is deleted or
// moved, so that their recovery copies go with them. None outside the open
// projects, or when the entry cannot be looked at.
struct EntryFiles {
  std::string project;
  std::string entry;
  std::vector<std::string> files;
};

std::optional<EntryFiles> files_of_entry(const std::string& path, read_scope::ReadScope& scope, bool walk = true) {
  try {
    const PathEnds ends = path_ends(path);
    if (!ends.parent || ends.name.empty()) return std::nullopt;
    const project_files::FolderPlace folder = place_of(ends, scope);
    const std::vector<std::string> projects = scope.projects();
    if (std::ranges::find(projects, folder.project.real_root()) == projects.end()) return std::nullopt;
    const std::string entry = folder.entry(ends.name);
    EntryFiles found{folder.project.root(), folder.project.path_of(entry), {}};
    if (!walk) return found;
    struct stat info {};
    if (::lstat((*ends.parent / ends.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      const auto inside = [&](std::string_view relative) {
        return relative.size() > entry.size() && relative.starts_with(entry) && relative[entry.size()] == '/';
      };
      const auto on_the_way = [&](std::string_view folder_relative) {
        return folder_relative == entry || inside(folder_relative) ||
               (entry.starts_with(folder_relative) && entry[folder_relative.size()] == '/');
      };
      for (const project_files::WalkedEntry& walked : folder.project.files(on_the_way)) {
        if (inside(walked.relative)) found.files.push_back(folder.project.path_of(walked.relative));
      }
    } else {
      found.files.push_back(found.entry);
    }
    return found;
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// The files the entry holds, looked at before it is moved, and the
// project's draft notes settled while the files are there to be found: a
// note the moved files shared with others stays theirs too.
std::optional<EntryFiles> files_to_move(const std::string& path, read_scope::ReadScope& scope) {
  std::optional<EntryFiles> files = files_of_entry(path, scope);
  if (!files || files->files.empty()) return files;
  if (const std::optional<project_files::ProjectFiles> project = project_files::project_at(files->project))
    draft_notes::settle_shared_notes(*project);
  return files;
}

// The draft notes and recovery copies of the files that were `before`
// follow them to the entry's new place: a copy left under the old name
// would never be offered for the moved chapter, and would be offered to a
// file made there later; a note left there would be shown for that file
// and no longer for the chapter it was written for. The notes' moves are
// recorded before the entry moves (moving()), so that a program stopped
// between the two still has them follow.
class Following {
 public:
  Following(const command::CallingWindow& window, std::optional<EntryFiles> before, read_scope::ReadScope& scope)
      : window_(window), before_(std::move(before)), scope_(scope) {}

  /// The entry is about to take the place `to`.
  void moving(const fs::path& to) {
    notes_.reset();
    moves_.clear();
    if (!before_ || before_->files.empty()) return;
    const std::optional<EntryFiles> after = files_of_entry(path_text(to), scope_, false);
    if (!after || after->project != before_->project || after->entry == before_->entry) return;
    for (const std::string& file : before_->files)
      moves_.emplace_back(file, after->entry + file.substr(before_->entry.size()));
    if (const std::optional<project_files::ProjectFiles> project = project_files::project_at(before_->project))
      notes_.emplace(*project, before_->project, before_->entry, after->entry, moves_);
  }

  /// The entry took the place it was about to.
  void moved(Windows& windows) {
    if (moves_.empty()) return;
    if (notes_) notes_->follow();
    recovery_copies::owners().keep_windows(windows.window_labels(), window_.label);
    recovery_copies::owners().follow(window_.label, before_->project, moves_);
  }

 private:
  const command::CallingWindow& window_;
  std::optional<EntryFiles> before_;
  read_scope::ReadScope& scope_;
  std::vector<std::pair<std::string, std::string>> moves_;
  std::optional<draft_notes::NotesFollowing> notes_;
};

}  // namespace

void delete_item_for(const command::CallingWindow& window, std::string path, encoding::EncodingState& encodings,
                     read_scope::ReadScope& scope, AppHandle& app) {
  Windows& windows = app;
  const auto files = files_of_entry(path, scope);
  // Spelled by the windows that know it by other paths while it is there to be resolved.
  const std::map<std::string, std::string> others = file_watcher::spellings_by_project(path);
  delete_item(path, encodings, scope);
  // A window with a file of it open closes a clean tab, as this one did,
  // rather than keep it to be written back.
  file_watcher::announce_deletion(app, window.label, path, others);
  // A copy of a deleted chapter is never offered to a file made later under its name.
  if (!files || files->files.empty()) return;
  recovery_copies::owners().keep_windows(windows.window_labels(), window.label);
  recovery_copies::owners().forget(window.label, files->project, files->files);
}

namespace {

// Kept for a while, as each window that knows the paths spells them, for a
// window that finds the entry gone from its folder before "file-renamed"
// reaches it (renamed_to).
// The entry moved whatever comes of this: a failure here fails nothing.
void record_rename(const std::string& old_path, const std::string& new_path) noexcept {
  if (old_path == new_path) return;
  try {
    file_watcher::RecentRenames& renames = file_watcher::process_recent_renames();
    renames.record(old_path, new_path);
    for (const FileRenamedPayload& other : renames_by_other_paths(old_path, new_path)) {
      renames.record(other.old_path, other.new_path);
    }
  } catch (const std::exception&) {
    // Unrecorded, a window that finds it gone before the word of it says so, as it would without this.
  }
}

}  // namespace

std::string rename_item_for(const command::CallingWindow& window, std::string old_path, std::string new_name,
                            std::optional<bool> allow_collision_bump, encoding::EncodingState& encodings,
                            read_scope::ReadScope& scope, Windows& windows) {
  Following following(window, files_to_move(old_path, scope), scope);
  const std::string from = old_path;
  std::string renamed = rename_entry(std::move(old_path), std::move(new_name), allow_collision_bump, encodings, scope,
                                     [&following](const fs::path& to) { following.moving(to); });
  record_rename(from, renamed);
  following.moved(windows);
  return renamed;
}

std::string move_item_for(const command::CallingWindow& window, std::string source_path, std::string target_dir,
                          encoding::EncodingState& encodings, read_scope::ReadScope& scope, Windows& windows) {
  Following following(window, files_to_move(source_path, scope), scope);
  const std::string from = source_path;
  std::string moved = move_entry(std::move(source_path), std::move(target_dir), encodings, scope,
                                 [&following](const fs::path& to) { following.moving(to); });
  record_rename(from, moved);
  following.moved(windows);
  return moved;
}

std::optional<std::string> renamed_to(std::string path) {
  return file_watcher::process_recent_renames().renamed_to(path);
}

namespace {

/// The media type of a picture by its extension; anything else is plain bytes.
std::string_view image_mime_type(const std::string& path) {
  const auto type = file_types::file_type(path);
  return type && type->kind == file_types::Kind::picture ? type->media_type : "application/octet-stream";
}

}  // namespace

std::string read_image_data_uri(std::string path, read_scope::ReadScope& scope) {
  validate_path(path);
  if (!exists_following(path)) throw AppError::file_not_found(path);
  const std::string bytes = project_files::project_holding(path, scope.projects()).read(path).bytes;
  // A document may name any file as its picture: only a picture is handed
  // to the page, whatever the file is called and wherever it lies.
  if (!has_image_content(bytes)) throw AppError::invalid_input("not an image file: " + path);
  return "data:" + std::string(image_mime_type(path)) + ";base64," + encode_base64(bytes);
}

void write_binary_file(std::string path, std::string base64_data, read_scope::ReadScope& scope) {
  validate_path(path);
  const std::string bytes = decode_base64_strict(base64_data);
  require_parent(path);
  const PathEnds ends = path_ends(path);
  if (!ends.parent) throw AppError::invalid_input("Cannot write a path without a file name");
  const project_files::FolderPlace folder = place_of(ends, scope);
  folder.project.write(folder.entry(ends.name), bytes);
}

void reveal_in_file_manager_within(std::string path, std::chrono::milliseconds limit) {
  validate_path(path);
  if (!exists_following(path)) throw AppError::file_not_found(path);
  const PathEnds ends = path_ends(path);
  fs::path folder = ends.parent ? *ends.parent : fs::path(path);
  // Absolute, so that a name such as "-x" can never read as an option.
  folder = as_app_errors([&] { return fs::absolute(folder.empty() ? fs::path(".") : folder); }).lexically_normal();
  if (folder.native().size() > 1 && folder.filename().empty()) folder = folder.parent_path();

  child_process::Options options;
  options.search_path = true;
  options.input = child_process::Input::null;
  options.capture_output = false;
  options.capture_errors = false;
  // Only the opener itself is ended at the deadline: a file manager it has
  // started by then lives on. What the opener answers is not checked.
  const auto outcome = child_process::run("xdg-open", {folder.native()}, options, {}, {limit});
  if (outcome.spawn_error != 0) throw AppError::io_errno(outcome.spawn_error);
}

void reveal_in_file_manager(std::string path) { reveal_in_file_manager_within(std::move(path), kRevealLimit); }

std::string duplicate_file(std::string path, read_scope::ReadScope& scope) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw AppError::file_not_found(path);
  if (S_ISDIR(info.st_mode)) throw AppError::invalid_input("Cannot duplicate a directory");
  const PathEnds ends = path_ends(path);
  if (!ends.parent) throw AppError::other("Cannot determine parent directory");
  // Read and written by the project's owner: a regular file inside the
  // project only (never a device or a pipe), bounded, the copy made whole.
  const project_files::ProjectFiles project = project_files::project_holding(path, scope.projects());
  for (unsigned n = 1;; ++n) {
    const fs::path candidate = *ends.parent / copy_name(ends.name, n);
    if (exists_following(candidate)) continue;
    try {
      project.copy(path, candidate.native());
    } catch (const AppError&) {
      // Taken meanwhile: the next name.
      if (present_entry(candidate)) continue;
      throw;
    }
    return path_text(candidate);
  }
}

}  // namespace kestrane::commands
