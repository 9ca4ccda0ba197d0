#pragma once

#include <atomic>
#include <cstdint>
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
  /// The folder holding it, open, to open `name` in without resolving the
  /// whole path again; none when the file is to be opened by `path`.
  std::shared_ptr<const UniqueFd> folder;
};

/// Opens a walked file for reading when it is a regular file: by name in its
/// folder, never through a link there, never waiting on a pipe. Fails as
/// open(2) does; a file that is not regular fails with EINVAL.
UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size);

/// The text files of a folder tree in the order the search reports them:
/// depth first, each folder before its contents, entries in the order the
/// file system lists them. Only regular files with one of the searched
/// extensions (exact case) are given, none below a component that begins
/// with "." other than ".kestrane" (hidden folders are still walked; the
/// folder's own components are not examined), and none in a ".kestrane/drafts"
/// folder: the draft notes and recovery copies are the program's own, not the
/// writer's chapters. Links below the folder are
/// neither followed nor given; the folder itself may be a link, and a folder
/// argument naming a file gives that file. Anything unreadable is skipped.
class ProjectWalk {
 public:
  explicit ProjectWalk(std::string root);
  ~ProjectWalk();
  ProjectWalk(const ProjectWalk&) = delete;
  ProjectWalk& operator=(const ProjectWalk&) = delete;

  /// The next file, or none at the end.
  std::optional<WalkedFile> next();

 private:
  struct Frame;
  std::vector<std::unique_ptr<Frame>> stack_;
  std::optional<WalkedFile> single_;
  /// How many folders the walk's files keep open, shared with the files.
  std::shared_ptr<std::atomic<int>> open_folders_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<const UniqueFd> kept_open(UniqueFd folder);
};

/// Whether a file is one of the writer's text files (util/file_types.hpp):
/// md, markdown, txt, json, jsonl, csv, written in lower case.
bool searched_extension(std::string_view name);

}  // namespace kestrane::search
