/*
 * Lists one folder for the file tree through the project that holds it, turning each listed entry
 * into the page's FileEntry, and digests a listing so that two listings with the same entries
 * match whatever their order. The folder is first checked by the path guard and must be a folder,
 * following links.
 */
#include "services/files/folder_listing.hpp"

#include <algorithm>
#include <filesystem>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/copies.hpp"
#include "services/files/file_paths.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "util/utf8.hpp"

namespace kestrane::folder_listing {
namespace fs = std::filesystem;

std::vector<models::FileEntry> list_folder(const std::string& path, bool show_hidden,
                                           const std::vector<std::string>& projects) {
  validate_path(path);
  if (!is_folder_following(path)) throw AppError::not_a_directory(path);
  // The folder is listed by the owner of whichever of `projects` holds it, at its place below that
  // project's root; with none, the folder is its own root and that place is "".
  const project_files::FolderPlace folder = project_files::folder_holding(path, projects);
  std::vector<models::FileEntry> entries;
  for (project_files::ListedEntry& listed : folder.project.list(folder.relative)) {
    // Hidden names are dropped here, after the owner has listed them, so the owner's listing is
    // the same either way.
    if (!show_hidden && listed.name.starts_with('.')) continue;
    models::FileEntry entry;
    entry.name = utf8::lossy(listed.name);
    // Built from the path as the page sent it, not the project's spelling, so the page finds its
    // own names again.
    entry.path = path_text(fs::path(path) / listed.name);
    entry.is_dir = listed.is_dir;
    entry.size = listed.size;
    entry.mtime = listed.modified;
    entry.ctime = listed.born;
    // Only files are checked against the copy naming; a folder is never marked a copy.
    entry.is_copy = !entry.is_dir && copies::is_copy_name(listed.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Blake3Digest listing_digest(const std::vector<models::FileEntry>& entries) {
  // Each entry as the page receives it; the order of a listing is the
  // system's, which may change while nothing else does.
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const models::FileEntry& entry : entries) texts.push_back(wire::to_text(entry));
  std::sort(texts.begin(), texts.end());
  Blake3Hasher hasher;
  for (const std::string& text : texts) {
    hasher.update(text);
    // Each entry's text is ended by a newline before the next is hashed, so the boundaries between
    // entries are part of the digest.
    hasher.update(std::string_view("\n", 1));
  }
  return hasher.digest();
}

}  // namespace kestrane::folder_listing
