#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/unique_fd.hpp"

namespace kestrane::search {

/// A file the project search reads.
struct WalkedFile {
  std::string path;  // the folder as sent joined with the path below it, as bytes
  std::string name;  // its last component, "" when there is none
  /// The folder holding it, open, to open `name` in without resolving the
  /// whole path again; none when the file is to be opened by `path`.
  std::shared_ptr<const UniqueFd> folder;
};

/// Opens a walked file for reading when it is a regular file: by name in its
/// folder, never through a link there, never waiting on a pipe. Fails as
/// open(2) does; a file that is not regular fails with EINVAL.
UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size);

/// What visiting a file hands back to the walk, run in walk order under the
/// walk's lock; false once enough was found, which stops the walk. Empty when
/// the file gave nothing.
using Handover = std::function<bool()>;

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
/// ".kestrane" (such folders are not entered; the folder's own components are
/// not examined), and none in a ".kestrane/drafts" folder: the draft notes
/// and recovery copies are the program's own, not the writer's chapters.
/// Links below the folder are neither followed nor visited; the folder itself
/// may be a link, and a folder argument naming a file visits that file.
/// Anything unreadable is skipped. At most 128 folders are kept open at once
/// (a folder stays open while entries of it wait); past that a folder is
/// read, and its entries opened, by path. Rethrows, once every thread ended,
/// the first exception a visit threw.
void walk_project(const std::string& root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit);

/// Whether a file is one of the writer's text files (util/file_types.hpp):
/// md, markdown, txt, json, jsonl, csv, written in lower case.
bool searched_extension(std::string_view name);

}  // namespace kestrane::search
