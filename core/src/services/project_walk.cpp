#include "services/project_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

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

Kind kind_of(const std::string& path, unsigned char type) {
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
  if (::lstat(path.c_str(), &info) != 0) return Kind::other;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

// The entries of a folder in the order it lists them; none when it cannot be read.
std::vector<Entry> entries_of(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(dir, ::closedir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kind_of(joined(folder, name), entry->d_type)});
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
  bool hidden = false;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool searched_extension(std::string_view name) {
  // The search takes the extensions as written in lower case only.
  const auto type = file_types::file_type(name);
  return type && type->kind == file_types::Kind::text && name.ends_with(type->extension);
}

ProjectWalk::ProjectWalk(std::string root) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return;  // "" names nothing
  if (S_ISREG(info.st_mode)) {
    std::string name = last_component(root);
    if (searched_extension(name)) single_ = WalkedFile{root, std::move(name)};
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  auto frame = std::make_unique<Frame>();
  frame->path = std::move(root);
  frame->entries = entries_of(frame->path);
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
      auto child = std::make_unique<Frame>();
      child->entries = entries_of(path);
      child->path = std::move(path);
      child->hidden = hidden;
      stack_.push_back(std::move(child));
    } else if (entry.kind == Kind::file && !hidden && searched_extension(entry.name)) {
      return WalkedFile{std::move(path), entry.name};
    }
  }
  return std::nullopt;
}

}  // namespace kestrane::search
