#include "services/project_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "services/draft_notes.hpp"
#include "util/file_types.hpp"

namespace kestrane::search {
namespace {

enum class Kind { folder, file, other };

struct Entry {
  std::string name;
  Kind kind;
};

std::string joined(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

Kind kind_of(int folder, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return Kind::folder;
    case DT_REG:
      return Kind::file;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::other;
  }
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::other;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

// The entries of a folder in the order it lists them, the folder open or,
// when no descriptor was left to keep it open, named by its path; none when
// it cannot be read.
std::vector<Entry> entries_of(const UniqueFd* open_folder, const std::string& path) {
  std::vector<Entry> entries;
  const int listed = open_folder != nullptr ? ::openat(open_folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                            : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (listed < 0) return entries;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return entries;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(dir, ::closedir);
  const int folder = open_folder != nullptr ? open_folder->get() : listed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kind_of(folder, entry->d_name, entry->d_type)});
  }
  return entries;
}

bool hides(std::string_view name) { return name.starts_with('.') && name != ".kestrane"; }

// The program's own drafts folder (draft notes and recovery copies) of this
// project or of one nested in it: copies of chapters, not chapters.
bool holds_drafts(std::string_view folder, std::string_view name) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  return name == draft_notes::kNotesFolder && parent == draft_notes::kNotesParent;
}

std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "/" || last == ".." || last == ".") return "";
  return std::string(last);
}

}  // namespace

struct ProjectWalk::Frame {
  std::string path;
  std::shared_ptr<const UniqueFd> folder;
  bool hidden = false;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool searched_extension(std::string_view name) {
  // The search takes the extensions as written in lower case only.
  const auto type = file_types::file_type(name);
  return type && type->kind == file_types::Kind::text && name.ends_with(type->extension);
}

// At most this many folders are kept open at once, by the walk and by the
// files of them still waiting to be read, far below the descriptors a
// process may have; past it a folder is read and its files opened by path.
constexpr int kMostOpenFolders = 128;

std::shared_ptr<const UniqueFd> ProjectWalk::kept_open(UniqueFd folder) {
  open_folders_->fetch_add(1, std::memory_order_relaxed);
  return {new UniqueFd(std::move(folder)), [count = open_folders_](const UniqueFd* kept) {
            delete kept;
            count->fetch_sub(1, std::memory_order_relaxed);
          }};
}

ProjectWalk::ProjectWalk(std::string root) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return;  // "" names nothing
  if (S_ISREG(info.st_mode)) {
    std::string name = last_component(root);
    if (searched_extension(name)) single_ = WalkedFile{root, std::move(name), nullptr};
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  // The folder itself may be a link; nothing below it is followed.
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  auto frame = std::make_unique<Frame>();
  frame->path = std::move(root);
  frame->folder = kept_open(std::move(folder));
  frame->entries = entries_of(frame->folder.get(), frame->path);
  stack_.push_back(std::move(frame));
}

ProjectWalk::~ProjectWalk() = default;

std::optional<WalkedFile> ProjectWalk::next() {
  if (single_) return std::exchange(single_, std::nullopt);
  while (!stack_.empty()) {
    Frame& frame = *stack_.back();
    if (frame.next == frame.entries.size()) {
      stack_.pop_back();
      continue;
    }
    const Entry& entry = frame.entries[frame.next++];
    std::string path = joined(frame.path, entry.name);
    const bool hidden = frame.hidden || hides(entry.name);
    if (entry.kind == Kind::folder) {
      if (holds_drafts(frame.path, entry.name)) continue;
      // Each folder is kept open while files of it wait to be read, to open
      // them by name; past the most kept open, or should the descriptors
      // run out, it is read by path.
      constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      auto child = std::make_unique<Frame>();
      if (frame.folder && open_folders_->load(std::memory_order_relaxed) < kMostOpenFolders) {
        UniqueFd folder(::openat(frame.folder->get(), entry.name.c_str(), kFlags));
        if (!folder && errno != EMFILE && errno != ENFILE) continue;
        if (folder) child->folder = kept_open(std::move(folder));
      }
      child->entries = entries_of(child->folder.get(), path);
      child->path = std::move(path);
      child->hidden = hidden;
      stack_.push_back(std::move(child));
    } else if (entry.kind == Kind::file && !hidden && searched_extension(entry.name)) {
      return WalkedFile{std::move(path), entry.name, frame.folder};
    }
  }
  return std::nullopt;
}

UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size) {
  // Not blocking: a named pipe put in a file's place would hold the open for ever.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd opened(file.folder ? ::openat(file.folder->get(), file.name.c_str(), kFlags | O_NOFOLLOW)
                              : ::open(file.path.c_str(), kFlags));
  if (!opened) return opened;
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  return opened;
}

}  // namespace kestrane::search
