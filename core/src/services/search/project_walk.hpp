#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/unique_fd.hpp"

namespace kestrane::search {

/// A file the project search reads.
struct WalkedFile {
  std::string path;  // the folder as sent joined with the path below it, as bytes
  std::string name;  // its last component, "" when there is none
  /// An open folder the file lies beneath: its own, or the nearest one above
  /// it that the walk keeps open. When `below` is empty, the file itself.
  std::shared_ptr<const UniqueFd> folder;
  /// The file's path below `folder`, "/"-separated: its name when `folder`
  /// is its own folder.
  std::string below;
};

/// Opens a walked file for reading when it is a regular file: beneath its
/// open folder, never through a link at any step on the way or at its end,
/// never waiting on a pipe. Fails as open(2) does; a file that is not
/// regular fails with EINVAL.
UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size);

/// What visiting a file hands back to the walk, run in walk order under the
/// walk's lock; false once enough was found, which stops the walk. Empty when
/// the file gave nothing. What it throws ends the walk (walk_project
/// rethrows it).
using Handover = std::function<bool()>;

/// Where a walk starts: the folder or file it was asked for, open (a folder
/// for listing or as a handle, a file for reading or as a handle).
struct WalkRoot {
  std::string path;  // as sent
  UniqueFd opened;
  bool is_folder = false;
};

/// `path` opened as it stands, links followed (what a search is asked for
/// may itself be a link): a folder or a regular file; none for anything else
/// or for nothing there. Throws AppError::io when the process has no
/// descriptor left to open it.
std::optional<WalkRoot> open_walk_root(const std::string& path);

/// Whether a failure to open says that the process or the system has no
/// descriptor left (EMFILE, ENFILE): a walk cannot go on without.
bool short_of_descriptors(int error);

/// Visits the text files of a folder tree on `threads` threads at once, the
/// calling thread among them, and hands back what each visit returned in the
/// order the search reports files: depth first, each folder before its
/// contents, entries in the order the file system lists them.
///
/// Every thread both walks and visits: each takes the earliest waiting thing
/// in that order from a list all of them share, a folder (which it lists,
/// putting its entries in the list) or a file (which it visits), so folders
/// are listed and files read on every thread. A handover runs as soon as
/// every file before its own was visited and every folder before it listed;
/// once one returns false no thread takes anything more.
///
/// Only regular files with one of the searched extensions (exact case) are
/// visited, none below a component that begins with "." other than
/// ".kestrane" (such folders are not entered; the root's own components are
/// not examined), and none in a ".kestrane/drafts" folder: the draft notes
/// and recovery copies are the program's own, not the writer's chapters.
/// Every folder and file is opened beneath the root's descriptor, one
/// component at a time or with the kernel refusing links (openat2), so no
/// link below the root is followed or visited, and a folder swapped for a
/// link while the walk goes on is never entered. Anything unreadable is
/// skipped. At most 128 folders are kept open at once (a folder stays open
/// while entries of it wait); past that a folder is opened again from the
/// nearest one kept open above it. A folder that cannot be opened or listed
/// for lack of descriptors ends the walk, once the walk reaches it in walk
/// order, with AppError::io. Rethrows, once every thread ended, the first
/// exception a visit or handover threw.
void walk_project(WalkRoot root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit);

/// The same from `root` opened by open_walk_root; nothing when it opens nothing.
void walk_project(const std::string& root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit);

/// Whether a file is one of the writer's text files (util/file_types.hpp):
/// md, markdown, txt, json, jsonl, csv, written in lower case.
bool searched_extension(std::string_view name);

}  // namespace kestrane::search
