#include "services/files/project_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "services/files/atomic_write.hpp"
#include "services/files/path_guard.hpp"
#include "services/encoding/text_encoding.hpp"
#include "util/blake3_digest.hpp"
#include "util/confined_open.hpp"
#include "util/file_kind.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/write_all.hpp"

namespace kestrane::project_files {
namespace fs = std::filesystem;
namespace {

using Outcome = ConfinedFile::Outcome;

// How deep a walk goes; deeper folders are passed over.
constexpr int kWalkDepth = 256;

std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `path` below `folder`, compared by whole components; nothing when it is not.
std::optional<std::string> below(std::string_view path, std::string_view folder) {
  if (folder.empty() || !is_strictly_below(path, folder)) return std::nullopt;
  std::string_view rest = path.substr(folder == "/" ? 1 : folder.size() + 1);
  return std::string(rest);
}

// The relative path made plain: no empty or "." components, no ".." and no
// NUL (refused); "" when nothing is left.
std::string plain_relative(std::string_view relative, std::string_view shown) {
  if (relative.find('\0') != std::string_view::npos) throw AppError::path_not_allowed(std::string(shown));
  std::string plain;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") throw AppError::path_not_allowed("Path traversal not allowed: " + std::string(shown));
    check_name_length(part);
    if (!plain.empty()) plain += '/';
    plain += part;
  }
  return plain;
}

std::pair<std::string, std::string> split_last(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

AppError outside_error(const std::string& shown) {
  return AppError::path_not_allowed(utf8::lossy(shown) +
                                    " leads outside the project; nothing there is read or written");
}

AppError not_regular_error(const std::string& shown) {
  return AppError::io_text("Not a regular file (a folder, device, named pipe or socket): " + utf8::lossy(shown));
}

[[noreturn]] void throw_open_failure(Outcome outcome, int error, const std::string& shown) {
  if (outcome == Outcome::Outside) throw outside_error(shown);
  if (outcome == Outcome::NotRegular) throw not_regular_error(shown);
  if (error == ENOENT || error == ENOTDIR) throw AppError::file_not_found(utf8::lossy(shown));
  throw AppError::io_errno(error);
}

// The failure to open `rel` for reading, saying what the file is when it is
// no regular one (looked at without opening it: a socket cannot be opened).
[[noreturn]] void throw_read_failure(const ConfinedFile& opened, const std::string& real_root, const std::string& rel,
                                     const std::string& shown) {
  if (opened.outcome == Outcome::NotRegular || (opened.outcome == Outcome::Failed && opened.error == ENXIO)) {
    const ConfinedHandle handle = open_handle_below(real_root, rel);
    struct stat info {};
    if (handle.outcome == Outcome::Opened && ::fstat(handle.handle.get(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) throw AppError::io_errno(EISDIR);
      if (!S_ISREG(info.st_mode)) throw AppError::io_text(not_regular_text(shown, info.st_mode));
    }
  }
  throw_open_failure(opened.outcome, opened.error, shown);
}

// Reads the whole regular file open as `file`.
std::string read_open_file(int file, const std::string& shown, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(file, &info) != 0) throw AppError::io_errno(errno);
  if (!S_ISREG(info.st_mode)) throw not_regular_error(shown);
  std::string bytes;
  if (const auto failure = read_whole_descriptor(file, static_cast<std::uint64_t>(info.st_size), shown, bytes, limit))
    throw AppError::io_text(failure->text);
  return bytes;
}

// The version of the entry `name` of `folder` as it is now, kAbsent when
// nothing is there. The entry is not followed: the writer resolved it.
std::string version_at(int folder, const std::string& name, const std::string& shown) {
  UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return std::string(kAbsent);
    if (errno == ELOOP) throw not_regular_error(shown);
    throw AppError::io_errno(errno);
  }
  return version_of(read_open_file(file.get(), shown, kWholeFileLimit));
}

// A write holds the folder it writes in open from the moment it finds it: a
// folder moved out of the project meanwhile (while a download runs) would
// take the file there. Looked at just before the new file takes its place.
void refuse_moved_out(int folder, const std::string& real_root, const std::string& shown) {
  const std::string real = descriptor_path(folder);
  if (real.empty() || real == real_root || is_strictly_below(real, real_root)) return;
  throw AppError::path_not_allowed(utf8::lossy(shown) +
                                   ": its folder was moved out of the project while it was written; nothing was "
                                   "written");
}

// Where a write of a path lands: the folder that holds it and its name there.
struct WriteTarget {
  UniqueFd folder;
  std::string name;
  std::string relative;  // of the file written, after a link inside the project
};

}  // namespace

std::string version_of(std::string_view bytes) { return to_hex(blake3_digest(bytes)); }

// ---- OwnWrites ----

std::string OwnWrites::key(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  return trimmed(absolute.lexically_normal().native());
}

void OwnWrites::record(const std::string& path, const std::string& version) {
  std::string k = key(path);
  const std::lock_guard guard(lock_);
  versions_[k] = version;
  order_.push_back(std::move(k));
  while (order_.size() > kLimit * 2 || versions_.size() > kLimit) {
    // The oldest key goes unless it was written again since.
    const std::string oldest = std::move(order_.front());
    order_.pop_front();
    if (std::find(order_.begin(), order_.end(), oldest) == order_.end()) versions_.erase(oldest);
  }
}

std::optional<std::string> OwnWrites::written(const std::string& path) const {
  const std::string k = key(path);
  const std::lock_guard guard(lock_);
  const auto found = versions_.find(k);
  if (found == versions_.end()) return std::nullopt;
  return found->second;
}

bool OwnWrites::is_own(const std::string& path, std::string_view version) const {
  const auto written_version = written(path);
  return written_version && *written_version == version;
}

void OwnWrites::forget(const std::string& path) {
  const std::string k = key(path);
  const std::lock_guard guard(lock_);
  versions_.erase(k);
}

OwnWrites& own_writes() {
  static auto* const writes = new OwnWrites();  // never destroyed: the watch thread may outlive main
  return *writes;
}

OwnWrites& moved_away() {
  static auto* const moved = new OwnWrites();  // never destroyed, as own_writes()
  return *moved;
}

WriteConflict::WriteConflict(const std::string& shown)
    : AppError(Kind::other,
               std::string(kConflictPrefix) + utf8::lossy(shown) + " changed since it was read; nothing was written") {}

// ---- ProjectFiles ----

ProjectFiles::ProjectFiles(const std::string& root) : root_(trimmed(root)) {
  if (root_.empty() || root_.find('\0') != std::string::npos) throw AppError::not_a_directory(root);
  std::error_code error;
  const fs::path real = fs::canonical(root_, error);
  if (error || !fs::is_directory(real, error)) throw AppError::not_a_directory(root);
  real_root_ = trimmed(real.native());
}

std::string ProjectFiles::relative(std::string_view path) const {
  const std::string text(path);
  std::string plain;
  if (!path.empty() && path.front() == '/') {
    const std::string normal = trimmed(fs::path(text).lexically_normal().native());
    std::optional<std::string> rest = below(normal, root_);
    if (!rest) rest = below(normal, real_root_);
    if (!rest) {
      // Spelled through a link to the project (or into it): the folder that
      // holds it, resolved, decides.
      std::error_code error;
      const fs::path parent = fs::canonical(fs::path(normal).parent_path(), error);
      if (!error) {
        const std::string real_parent = trimmed(parent.native());
        const std::string name = fs::path(normal).filename().native();
        if (real_parent == real_root_) {
          rest = name;
        } else if (auto inner = below(real_parent, real_root_)) {
          rest = *inner + "/" + name;
        }
      }
    }
    if (!rest) throw AppError::path_not_allowed(utf8::lossy(text) + " is not inside the project " + utf8::lossy(root_));
    plain = plain_relative(*rest, text);
  } else {
    plain = plain_relative(path, text);
  }
  if (plain.empty()) throw AppError::path_not_allowed(utf8::lossy(text) + " names no file inside the project");
  return plain;
}

std::string ProjectFiles::path_of(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ == "/" ? "/" + std::string(relative) : root_ + "/" + std::string(relative);
}

std::string ProjectFiles::folder_relative(std::string_view path) const {
  const std::string text(path);
  if (!text.empty() && text.front() == '/') {
    const std::string normal = trimmed(fs::path(text).lexically_normal().native());
    if (normal == root_ || normal == real_root_) return "";
    std::error_code error;
    const fs::path real = fs::canonical(normal, error);
    if (!error && trimmed(real.native()) == real_root_) return "";
  } else if (plain_relative(text, text).empty()) {
    return "";
  }
  return relative(path);
}

OpenFile ProjectFiles::open(std::string_view path, std::uint64_t limit) const {
  const std::string rel = relative(path);
  std::string shown = path_of(rel);
  ConfinedFile opened = open_below(real_root_, rel);
  if (opened.outcome != Outcome::Opened) throw_read_failure(opened, real_root_, rel, shown);
  struct stat info {};
  if (::fstat(opened.file.get(), &info) != 0) throw AppError::io_errno(errno);
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > limit) throw AppError::io_text(too_large_failure(shown, limit).text);
  return OpenFile{std::move(opened.file), size, static_cast<mode_t>(info.st_mode & 07777), std::move(shown)};
}

FileRead ProjectFiles::read(std::string_view path, std::uint64_t limit) const {
  const OpenFile opened = open(path, limit);
  FileRead read;
  read.mode = opened.mode;
  read.bytes = read_open_file(opened.file.get(), opened.shown, limit);
  read.version = version_of(read.bytes);
  // A file is there again: a save made from this version is of it, and
  // writes it back should it be deleted, whatever was moved away from its name.
  moved_away().forget(opened.shown);
  moved_away().forget(real_root_ + "/" + relative(path));
  return read;
}

std::string ProjectFiles::read_start(std::string_view path, std::size_t count) const {
  const OpenFile opened = open(path, std::numeric_limits<std::uint64_t>::max());
  std::string bytes;
  if (const auto failure = read_descriptor_start(opened.file.get(), bytes, count))
    throw AppError::io_text(failure->text);
  return bytes;
}

TextRead ProjectFiles::read_text(std::string_view path) const {
  FileRead bytes = read(path);
  encoding::Decoded decoded = encoding::decode_file_bytes(bytes.bytes);
  return TextRead{std::move(decoded.text), decoded.encoding.empty() ? "UTF-8" : decoded.encoding,
                  std::move(bytes.version)};
}

std::string ProjectFiles::version(std::string_view path) const {
  const std::string rel = relative(path);
  const std::string shown = path_of(rel);
  ConfinedFile opened = open_below(real_root_, rel);
  if (opened.outcome == Outcome::Failed && opened.error == ENOENT) return std::string(kAbsent);
  if (opened.outcome != Outcome::Opened) throw_read_failure(opened, real_root_, rel, shown);
  return version_of(read_open_file(opened.file.get(), shown, kWholeFileLimit));
}

UniqueFd ProjectFiles::open_handle(std::string_view path) const {
  const std::string rel = folder_relative(path);
  const std::string shown = path_of(rel);
  ConfinedHandle handle = open_handle_below(real_root_, rel);
  if (handle.outcome == Outcome::Outside) throw outside_error(shown);
  if (handle.outcome != Outcome::Opened) {
    if (handle.error == ENOENT || handle.error == ENOTDIR) throw AppError::file_not_found(utf8::lossy(shown));
    throw AppError::io_errno(handle.error);
  }
  return std::move(handle.handle);
}

std::optional<std::uint64_t> ProjectFiles::free_space(std::string_view folder) const {
  struct statvfs info {};
  int result = 0;
  if (folder.empty()) {
    while ((result = ::statvfs(real_root_.c_str(), &info)) != 0 && errno == EINTR) {
    }
  } else {
    UniqueFd handle;
    try {
      handle = open_handle(folder);
    } catch (const AppError&) {
      // Not to be opened (short of descriptors, say, as a download that
      // holds its own goes on): measured by its name, which takes none; a
      // measure is all this gives.
      std::string named;
      try {
        named = real_root_ + "/" + relative(folder);
      } catch (const AppError&) {
        return std::nullopt;
      }
      while ((result = ::statvfs(named.c_str(), &info)) != 0 && errno == EINTR) {
      }
      if (result != 0) return std::nullopt;
      return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    while ((result = ::fstatvfs(handle.get(), &info)) != 0 && errno == EINTR) {
    }
  }
  if (result != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool ProjectFiles::is_file(std::string_view path) const {
  const std::string rel = relative(path);
  return open_below(real_root_, rel).outcome == Outcome::Opened;
}

bool ProjectFiles::is_file_told(std::string_view path) const {
  const std::string rel = relative(path);
  const ConfinedFile opened = open_below(real_root_, rel);
  // Nothing there, or no such path (a name too long for the system).
  const bool none = opened.error == ENOENT || opened.error == ENOTDIR || opened.error == ENAMETOOLONG;
  if (opened.outcome == Outcome::Failed && !none) throw AppError::io_errno(opened.error);
  return opened.outcome == Outcome::Opened;
}

namespace {

// The folder inside the project that holds the entry `rel`, and its name
// there; the entry itself is not looked at.
struct EntryFolder {
  UniqueFd folder;
  std::string name;
};

EntryFolder entry_folder(const std::string& real_root, const std::string& rel, const std::string& shown) {
  auto [parent, name] = split_last(rel);
  ConfinedHandle folder = open_handle_below(real_root, parent);
  if (folder.outcome == Outcome::Outside) throw outside_error(shown);
  if (folder.outcome != Outcome::Opened) {
    if (folder.error == ENOENT)
      throw AppError::file_not_found("Parent directory does not exist: " + utf8::lossy(shown));
    throw AppError::io_errno(folder.error);
  }
  struct stat info {};
  if (::fstat(folder.handle.get(), &info) != 0) throw AppError::io_errno(errno);
  if (!S_ISDIR(info.st_mode)) throw AppError::not_a_directory(utf8::lossy(shown));
  return EntryFolder{std::move(folder.handle), name};
}

// Resolves where a write of `rel` lands, refusing links out of the project.
WriteTarget write_target(const std::string& real_root, const std::string& rel, const std::string& shown,
                         bool create_only, int links_left = 1) {
  EntryFolder place = entry_folder(real_root, rel, shown);
  struct stat info {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw AppError::io_errno(errno);
    return WriteTarget{std::move(place.folder), place.name, rel};
  }
  if (create_only) throw AppError::other("Already exists: " + utf8::lossy(shown));
  if (S_ISREG(info.st_mode)) return WriteTarget{std::move(place.folder), place.name, rel};
  if (!S_ISLNK(info.st_mode) || links_left == 0) throw not_regular_error(shown);
  // A link: written through when it leads to a regular file inside the project.
  ConfinedHandle target = open_handle_below(real_root, rel);
  if (target.outcome == Outcome::Outside) {
    throw AppError::path_not_allowed(utf8::lossy(shown) +
                                     " is a link to a file outside the project; nothing was written");
  }
  if (target.outcome != Outcome::Opened) {
    if (target.error == ENOENT) {
      throw AppError::path_not_allowed(utf8::lossy(shown) + " is a link to nothing; nothing was written");
    }
    throw AppError::io_errno(target.error);
  }
  if (::fstat(target.handle.get(), &info) != 0) throw AppError::io_errno(errno);
  if (!S_ISREG(info.st_mode)) throw not_regular_error(shown);
  const std::optional<std::string> inner = below(target.real, real_root);
  if (!inner) throw outside_error(shown);
  return write_target(real_root, *inner, shown, false, links_left - 1);
}

// The atomic write of `path` with what `produce` hands on. When the bytes'
// version is `known` beforehand, the write is recorded as the program's own
// before it lands, so the watcher, which may look as soon as it has, never
// reports it; otherwise once it has.
std::string write_owned(const ProjectFiles& project, std::string_view path, const ProjectFiles::Producer& produce,
                        const WriteOptions& options, const std::optional<std::string>& known) {
  const std::string rel = project.relative(path);
  const std::string shown = project.path_of(rel);
  WriteTarget target = [&] {
    try {
      return write_target(project.real_root(), rel, shown, options.create_only);
    } catch (const AppError& error) {
      // A folder gone from under the file is a failed write, in the
      // system's words where the caller asks for them.
      if (options.system_text && error.kind() == AppError::Kind::file_not_found) throw AppError::io_errno(ENOENT);
      throw;
    }
  }();
  // The spellings the watcher may meet the file under: the project's, the
  // real one, and the file's own behind a link.
  std::vector<std::string> spellings{shown, project.real_root() + "/" + target.relative};
  if (target.relative != rel) spellings.push_back(project.path_of(target.relative));
  const auto record = [&](const std::string& version) {
    for (const std::string& spelling : spellings) own_writes().record(spelling, version);
  };
  bool recorded = false;
  AtomicWriteOptions how;
  how.mode = options.mode;
  how.create_only = options.create_only;
  how.system_text = options.system_text;
  const auto check_version = [&] {
    if (options.expected_version) {
      const std::string found = version_at(target.folder.get(), target.name, shown);
      // A file gone is written back, unless the program moved it away (a
      // rename in another window while this save was on its way).
      const bool gone = options.or_absent && found == kAbsent &&
                        std::none_of(spellings.begin(), spellings.end(),
                                     [](const std::string& spelling) { return moved_away().written(spelling); });
      if (found != *options.expected_version && !gone) throw WriteConflict(shown);
    }
  };
  // Checked before anything is written, and again just before the new
  // contents take the file's place: another program may save the file while
  // a long write (a download) is on its way, or move its folder away.
  how.before_rename = [&] {
    refuse_moved_out(target.folder.get(), project.real_root(), shown);
    check_version();
  };
  how.before = [&] {
    check_version();
    if (known) {
      record(*known);
      recorded = true;
    }
  };
  Blake3Hasher hasher;
  try {
    atomic_write_in(
        target.folder.get(), target.name, shown,
        [&](int fd) {
          produce([&](std::string_view bytes) {
            hasher.update(bytes);
            if (const int error = write_all(fd, bytes)) throw std::system_error(error, std::generic_category());
          });
        },
        how);
  } catch (...) {
    if (recorded) {
      for (const std::string& spelling : spellings) own_writes().forget(spelling);
    }
    throw;
  }
  std::string written = to_hex(hasher.digest());
  if (!recorded) record(written);
  for (const std::string& spelling : spellings) moved_away().forget(spelling);
  return written;
}

}  // namespace

std::string ProjectFiles::write(std::string_view path, std::string_view bytes, const WriteOptions& options) const {
  return write_owned(
      *this, path, [&](const auto& write) { write(bytes); }, options, version_of(bytes));
}

std::string ProjectFiles::write_streamed(std::string_view path, const Producer& produce,
                                         const WriteOptions& options) const {
  return write_owned(*this, path, produce, options, std::nullopt);
}

void ProjectFiles::write_batch(const std::vector<BatchWrite>& files,
                               const std::function<void(std::size_t)>& written) const {
  // In parts (each with its sync), so that the folders held open, one for
  // each file, stay well below the limit on descriptors.
  rlimit descriptors{};
  const std::size_t part = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                               ? std::clamp<std::size_t>(static_cast<std::size_t>(descriptors.rlim_cur) / 4, 64, 4096)
                               : 256;
  // A file changed since its new bytes were chosen (another window saved it)
  // fails the batch before any part is written; each part checks again under
  // its locks.
  for (const BatchWrite& file : files) {
    if (file.expected_version && version(file.path) != *file.expected_version)
      throw WriteConflict(path_of(relative(file.path)));
  }
  for (std::size_t first = 0; first < files.size(); first += part) {
    const std::size_t end = std::min(files.size(), first + part);
    std::vector<WriteTarget> targets;
    std::vector<BatchFile> batch;
    std::vector<std::pair<std::string, std::string>> records;  // what the watcher is told we wrote
    targets.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
      const BatchWrite& file = files[i];
      const std::string rel = relative(file.path);
      std::string shown = path_of(rel);
      targets.push_back(write_target(real_root_, rel, shown, file.create_only));
      const WriteTarget& target = targets.back();
      std::function<void()> check;
      if (file.expected_version) {
        check = [folder = target.folder.get(), name = target.name, shown, expected = *file.expected_version] {
          if (version_at(folder, name, shown) != expected) throw WriteConflict(shown);
        };
      }
      batch.push_back({target.folder.get(), target.name, shown, file.bytes, file.mode, file.create_only,
                       [folder = target.folder.get(), this, shown, check] {
                         refuse_moved_out(folder, real_root_, shown);
                         if (check) check();
                       },
                       check});
      const std::string version = version_of(file.bytes);
      records.emplace_back(shown, version);
      records.emplace_back(real_root_ + "/" + target.relative, version);
      if (target.relative != rel) records.emplace_back(path_of(target.relative), version);
    }
    for (const auto& [path, version] : records) own_writes().record(path, version);
    try {
      atomic_write_batch(batch, [&](std::size_t done) {
        if (written) written(first + done);
      });
    } catch (...) {
      for (const auto& record : records) own_writes().forget(record.first);
      throw;
    }
    for (const auto& record : records) moved_away().forget(record.first);
  }
}

std::string ProjectFiles::write_text(std::string_view path, std::string_view text, std::string_view encoding,
                                     const WriteOptions& options) const {
  if (encoding.empty() || encoding == "UTF-8") return write(path, text, options);
  return write(path, encoding::encode_for_write(text, encoding), options);
}

std::string ProjectFiles::copy(std::string_view from, std::string_view to) const {
  const OpenFile source = open(from, kWholeFileLimit);
  const std::string bytes = read_open_file(source.file.get(), source.shown, kWholeFileLimit);
  WriteOptions options;
  options.create_only = true;
  options.mode = source.mode;
  return write(to, bytes, options);
}

void ProjectFiles::make_folders(std::string_view path) const {
  const std::string rel = plain_relative(path, path);
  std::string done;
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    const std::string next = done.empty() ? part : done + "/" + part;
    start = end + 1;
    ConfinedHandle existing = open_handle_below(real_root_, next);
    if (existing.outcome == Outcome::Failed && existing.error == ENOENT) {
      ConfinedHandle parent = open_handle_below(real_root_, done);
      if (parent.outcome == Outcome::Outside) throw outside_error(path_of(done));
      if (parent.outcome != Outcome::Opened) throw AppError::io_errno(parent.error);
      if (::mkdirat(parent.handle.get(), part.c_str(), 0777) != 0 && errno != EEXIST) throw AppError::io_errno(errno);
      existing = open_handle_below(real_root_, next);
    }
    if (existing.outcome == Outcome::Outside) throw outside_error(path_of(next));
    if (existing.outcome != Outcome::Opened) throw AppError::io_errno(existing.error);
    struct stat info {};
    if (::fstat(existing.handle.get(), &info) != 0) throw AppError::io_errno(errno);
    if (!S_ISDIR(info.st_mode)) throw AppError::not_a_directory(utf8::lossy(path_of(next)));
    done = next;
  }
}

std::optional<UniqueFd> ProjectFiles::lock(std::string_view path, bool create) const {
  const std::string rel = relative(path);
  const std::string shown = path_of(rel);
  // A window that finds a lock file abandoned removes it with its folder
  // while it holds it: a file opened just before is looked for again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const EntryFolder place = entry_folder(real_root_, rel, shown);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    // Opened for writing where it can be: a file system that lends locks
    // from another computer's (NFS) locks only files open for writing.
    UniqueFd file(::openat(place.folder.get(), place.name.c_str(), flags | O_RDWR, 0644));
    if (!file && errno == EACCES && !create)
      file.reset(::openat(place.folder.get(), place.name.c_str(), flags | O_RDONLY));
    if (!file) {
      if (errno == ENOENT) throw AppError::file_not_found(utf8::lossy(shown));
      if (errno == ELOOP) throw not_regular_error(shown);
      throw AppError::io_errno(errno);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) throw AppError::io_errno(errno);
    if (!S_ISREG(opened.st_mode)) throw not_regular_error(shown);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::nullopt;
      throw AppError::io_errno(errno);
    }
    struct stat entry {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino) {
      return file;
    }
  }
  throw AppError::io_errno(EAGAIN);
}

bool ProjectFiles::is_entry(std::string_view path, int fd) const {
  const std::string rel = relative(path);
  const auto [parent, name] = split_last(rel);
  const ConfinedHandle folder = open_handle_below(real_root_, parent);
  if (folder.outcome != Outcome::Opened) return false;
  struct stat entry {};
  struct stat opened {};
  return ::fstatat(folder.handle.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino;
}

bool ProjectFiles::make_folder(std::string_view path) const {
  const std::string rel = relative(path);
  const EntryFolder place = entry_folder(real_root_, rel, path_of(rel));
  if (::mkdirat(place.folder.get(), place.name.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  throw AppError::io_errno(errno);
}

bool ProjectFiles::rename(std::string_view from, std::string_view to) const {
  const std::string from_rel = relative(from);
  const std::string to_rel = relative(to);
  const EntryFolder source = entry_folder(real_root_, from_rel, path_of(from_rel));
  const EntryFolder target = entry_folder(real_root_, to_rel, path_of(to_rel));
  struct stat info {};
  if (::fstatat(source.folder.get(), source.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) throw AppError::file_not_found(utf8::lossy(path_of(from_rel)));
    throw AppError::io_errno(errno);
  }
  const int from_folder = source.folder.get();
  const int to_folder = target.folder.get();
  // A save of the old path still on its way (from another window) finds it moved, not deleted.
  const auto moved = [&] {
    for (const std::string& spelling : {path_of(to_rel), real_root_ + "/" + to_rel}) moved_away().forget(spelling);
    for (const std::string& spelling : {path_of(from_rel), real_root_ + "/" + from_rel})
      moved_away().record(spelling, path_of(to_rel));
    return true;
  };
  if (::renameat2(from_folder, source.name.c_str(), to_folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
    return moved();
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw AppError::io_errno(errno);
  // A file system that cannot refuse to replace: looked at first, then renamed.
  if (::fstatat(to_folder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (::renameat(from_folder, source.name.c_str(), to_folder, target.name.c_str()) != 0)
    throw AppError::io_errno(errno);
  return moved();
}

namespace {

// The names in the open folder `folder`, read before any is removed.
std::vector<std::string> names_in(int folder) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) throw AppError::io_errno(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), &::closedir);
  if (!dir) {
    const int error = errno;
    ::close(listed);
    throw AppError::io_errno(error);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) throw AppError::io_errno(errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

// Removes `name` inside the folder open as `at`. A folder is opened without
// following a link, so a link put in its place is removed as a link. A name
// gone meanwhile counts as removed, except for the entry asked for.
void remove_at(int at, const std::string& name, bool top) {
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && !top) return;
    throw AppError::io_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    UniqueFd folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
      for (const std::string& inner : names_in(folder.get())) remove_at(folder.get(), inner, false);
      folder.reset();
      if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 || (errno == ENOENT && !top)) return;
      throw AppError::io_errno(errno);
    }
    // Swapped for something that is not a folder: removed below as it is.
    if (errno != ENOTDIR && errno != ELOOP && !(errno == ENOENT && !top)) throw AppError::io_errno(errno);
    if (errno == ENOENT) return;
  }
  if (::unlinkat(at, name.c_str(), 0) == 0 || (errno == ENOENT && !top)) return;
  throw AppError::io_errno(errno);
}

std::optional<std::int64_t> epoch_ms(const struct statx_timestamp& time) {
  if (time.tv_sec < 0) return std::nullopt;
  return time.tv_sec * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

void ProjectFiles::remove(std::string_view path) const {
  const std::string rel = relative(path);
  const EntryFolder place = entry_folder(real_root_, rel, path_of(rel));
  remove_at(place.folder.get(), place.name, true);
}

bool ProjectFiles::remove_file(std::string_view path) const {
  const std::string rel = relative(path);
  const auto [parent, name] = split_last(rel);
  const ConfinedHandle folder = open_handle_below(real_root_, parent);
  if (folder.outcome == Outcome::Outside) throw outside_error(path_of(rel));
  if (folder.outcome != Outcome::Opened) {
    if (folder.error == ENOENT || folder.error == ENOTDIR) return false;
    throw AppError::io_errno(folder.error);
  }
  struct stat info {};
  if (::fstat(folder.handle.get(), &info) != 0) throw AppError::io_errno(errno);
  if (!S_ISDIR(info.st_mode)) return false;
  if (::fstatat(folder.handle.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw AppError::io_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) throw AppError::io_errno(EISDIR);
  if (::unlinkat(folder.handle.get(), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  throw AppError::io_errno(errno);
}

std::vector<ListedEntry> ProjectFiles::list(std::string_view folder) const {
  const std::string rel = folder_relative(folder);
  const std::string shown = path_of(rel);
  const ConfinedHandle handle = open_handle_below(real_root_, rel);
  if (handle.outcome == Outcome::Outside) throw outside_error(shown);
  if (handle.outcome != Outcome::Opened) {
    if (handle.error == ENOENT || handle.error == ENOTDIR) throw AppError::not_a_directory(utf8::lossy(shown));
    throw AppError::io_errno(handle.error);
  }
  struct stat kind {};
  if (::fstat(handle.handle.get(), &kind) != 0) throw AppError::io_errno(errno);
  if (!S_ISDIR(kind.st_mode)) throw AppError::not_a_directory(utf8::lossy(shown));
  std::vector<ListedEntry> entries;
  for (std::string& name : names_in(handle.handle.get())) {
    // A write's temporary file is never listed; one that no running write
    // holds any more (left by a crash) is removed. The writer's own files
    // and folders are listed whatever their names.
    if (is_own_temp(handle.handle.get(), name)) {
      remove_abandoned_temp(handle.handle.get(), name);
      continue;
    }
    struct statx info {};
    if (::statx(handle.handle.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
      // Gone since the folder was read (a save's temporary file, say).
      if (errno == ENOENT) continue;
      throw AppError::io_errno(errno);
    }
    ListedEntry entry;
    entry.name = std::move(name);
    entry.is_dir = S_ISDIR(info.stx_mode);
    entry.size = info.stx_size;
    if (info.stx_mask & STATX_MTIME) entry.modified = epoch_ms(info.stx_mtime);
    if (info.stx_mask & STATX_BTIME) entry.born = epoch_ms(info.stx_btime);
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

// A walk that cannot open what it meets for lack of descriptors fails: what
// lies there would otherwise pass for absent (sync would take a chapter
// there for one deleted, a snapshot would leave it out).
void walk_needs_descriptors(int error) {
  if (error == EMFILE || error == ENFILE) throw AppError::io_errno(error);
}

// Lists one folder (open as `folder`) into `found`, depth first.
void walk_folder(int folder, const std::string& relative, const std::string& real_root, int depth,
                 const std::function<bool(std::string_view)>& enter, std::vector<WalkedEntry>& found) {
  if (depth > kWalkDepth) return;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    walk_needs_descriptors(errno);
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), &::closedir);
  if (!dir) {
    ::close(listed);
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;
  const int fd = ::dirfd(dir.get());
  std::vector<std::string> temps;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (is_temp_name(name) && is_own_temp(fd, std::string(name))) {
      temps.emplace_back(name);  // a write's temporary file is no file of the project
      continue;
    }
    entries.emplace_back(std::string(name), item->d_type);
  }
  // One that no running write holds any more was left by a crash.
  for (const std::string& temp : temps) remove_abandoned_temp(fd, temp);
  for (const auto& [name, type] : entries) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (enter && !enter(rel)) continue;
      UniqueFd inner(::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner) walk_needs_descriptors(errno);
      if (inner) walk_folder(inner.get(), rel, real_root, depth + 1, enter, found);
    } else if (S_ISREG(info.st_mode)) {
      found.push_back({rel, false, info.st_mtim, static_cast<std::uint64_t>(info.st_size), info.st_ctim});
    } else if (S_ISLNK(info.st_mode)) {
      // Only a link to a regular file inside the project counts.
      const ConfinedFile target = open_below(real_root, rel);
      if (target.outcome == Outcome::Opened) {
        found.push_back({rel, true, info.st_mtim, static_cast<std::uint64_t>(info.st_size), info.st_ctim});
      } else if (target.outcome == Outcome::Failed) {
        walk_needs_descriptors(target.error);
      }
    }
  }
}

}  // namespace

std::vector<WalkedEntry> ProjectFiles::files(const std::function<bool(std::string_view folder)>& enter) const {
  std::vector<WalkedEntry> found;
  UniqueFd root(::open(real_root_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) walk_needs_descriptors(errno);
  if (root) walk_folder(root.get(), "", real_root_, 0, enter, found);
  return found;
}

std::size_t copy_tree(const ProjectFiles& from, const ProjectFiles& to,
                      const std::function<bool(std::string_view folder)>& enter,
                      const std::function<bool(std::string_view file)>& take) {
  // The destination is never copied into itself when it lies inside the source.
  struct stat destination {};
  const bool have_destination = ::stat(to.real_root().c_str(), &destination) == 0;
  const auto entries = from.files([&](std::string_view folder) {
    struct stat info {};
    if (have_destination && ::stat(from.path_of(folder).c_str(), &info) == 0 && info.st_dev == destination.st_dev &&
        info.st_ino == destination.st_ino) {
      return false;
    }
    if (enter && !enter(folder)) return false;
    to.make_folders(folder);
    return true;
  });
  // Written in batches (one sync for many files), each of a bounded size.
  constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
  std::size_t copied = 0;
  std::vector<FileRead> reads;
  std::vector<BatchWrite> batch;
  std::size_t held = 0;
  const auto flush = [&] {
    to.write_batch(batch);
    copied += batch.size();
    reads.clear();
    batch.clear();
    held = 0;
  };
  reads.reserve(entries.size());
  for (const WalkedEntry& entry : entries) {
    if (take && !take(entry.relative)) continue;
    if (reads.size() == reads.capacity()) flush();  // the views in the batch stay valid
    reads.push_back(from.read(entry.relative));
    batch.push_back({entry.relative, reads.back().bytes, true, reads.back().mode, std::nullopt});
    held += reads.back().bytes.size();
    if (held >= kBatchBytes) flush();
  }
  if (!batch.empty()) flush();
  return copied;
}

namespace {

// The root as `path` spells it: the folder on the way to `path` (itself
// included) that is the project's real root, so that what the owner says
// names the files as the page does. The real root when none is.
std::string root_as_spelled(const std::string& path, const std::string& real_root) {
  fs::path at = fs::path(path).lexically_normal();
  if (const std::string text = trimmed(at.native()); text == real_root || is_strictly_below(text, real_root))
    return real_root;
  for (;;) {
    const std::string text = trimmed(at.native());
    std::error_code error;
    const fs::path real = fs::canonical(at, error);
    if (!error && trimmed(real.native()) == real_root) return text;
    const fs::path up = fs::path(text).parent_path();
    if (up.empty() || up == fs::path(text)) return real_root;
    at = up;
  }
}

// The first of `roots` whose project holds `path` as `relative_of` finds
// it, with the root as `path` spells it; nothing for a relative `path` (the
// page names files by absolute paths; a relative one is of the working folder).
template <typename Relative>
std::optional<std::pair<ProjectFiles, std::string>> holding_root(const std::string& path, const std::string& from,
                                                                 const std::vector<std::string>& roots,
                                                                 const Relative& relative_of) {
  if (!path.starts_with('/')) return std::nullopt;
  for (const std::string& root : roots) {
    try {
      const ProjectFiles project(root);
      std::string relative = relative_of(project);
      return std::pair{ProjectFiles(root_as_spelled(from, project.real_root())), std::move(relative)};
    } catch (const AppError&) {
      // Not this one.
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProjectFiles> project_at(const std::string& root) {
  try {
    return ProjectFiles(root);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

ProjectFiles project_made(const std::string& root) {
  if (std::optional<ProjectFiles> project = project_at(root)) return std::move(*project);
  if (root.find('\0') != std::string::npos) throw AppError::io_text("file name contained an unexpected NUL byte");
  struct stat info {};
  if (::stat(root.c_str(), &info) == 0) throw AppError::io_errno(ENOTDIR);
  as_app_errors([&] { fs::create_directories(root); });
  return ProjectFiles(root);
}

ProjectFiles project_holding(const std::string& path, const std::vector<std::string>& roots) {
  const std::string parent = fs::path(path).lexically_normal().parent_path().native();
  auto found = holding_root(path, parent, roots, [&](const ProjectFiles& project) { return project.relative(path); });
  if (found) return std::move(found->first);
  return ProjectFiles(parent.empty() ? std::string(".") : parent);
}

std::string FolderPlace::entry(std::string_view name) const {
  return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
}

FolderPlace folder_holding(const std::string& folder, const std::vector<std::string>& roots) {
  auto found =
      holding_root(folder, folder, roots, [&](const ProjectFiles& project) { return project.folder_relative(folder); });
  if (found) return FolderPlace{std::move(found->first), std::move(found->second)};
  return FolderPlace{ProjectFiles(folder.empty() ? std::string(".") : folder), ""};
}

}  // namespace kestrane::project_files
