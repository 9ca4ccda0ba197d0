#include "services/project_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "services/draft_notes.hpp"
#include "util/confined_open.hpp"
#include "util/file_primitives.hpp"
#include "util/file_types.hpp"

namespace kestrane::search {
namespace {

enum class Kind { folder, file, other };

struct Entry {
  std::string name;
  Kind kind;
};

std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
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

// The entries of the open folder in the order it lists them; none when it
// cannot be read, with `error` set when that was for lack of descriptors.
std::vector<Entry> entries_of(int folder, int& error) {
  std::vector<Entry> entries;
  const FilePrimitives files;
  const int listed = files.openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    if (short_of_descriptors(errno)) error = errno;
    return entries;
  }
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return entries;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(dir, ::closedir);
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

bool searched_extension(std::string_view name) {
  // The search takes the extensions as written in lower case only.
  const auto type = file_types::file_type(name);
  return type && type->kind == file_types::Kind::text && name.ends_with(type->extension);
}

bool short_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

namespace {

// At most this many folders are kept open at once, while entries of them
// wait, far below the descriptors a process may have; past it a folder is
// listed through a descriptor of its own that is closed at once, and its
// entries are opened from the nearest folder above it kept open.
constexpr int kMostOpenFolders = 128;

struct Folder;

// An entry of a listed folder that the walk visits (a file) or enters (a
// folder), in the order the folder lists them.
struct Slot {
  std::string name;
  bool is_folder = false;
  bool done = false;               // the file visited, or the folder listed (or found unreadable)
  int short_of = 0;                // the folder could not be opened or listed for lack of descriptors: the error
  std::unique_ptr<Folder> folder;  // once listed; none when it could not be read
  Handover handover;               // what the file's visit handed back, until handed over
};

struct Folder {
  std::string path;
  std::vector<Slot> slots;
};

// A slot waiting to be taken: a file to visit or a folder to list, with the
// folder kept open nearest above it and the path from there to the slot's
// folder ("" when that is the one kept open).
struct Task {
  Folder* parent = nullptr;
  std::size_t index = 0;
  std::shared_ptr<const UniqueFd> base;
  std::string base_to_parent;
};

class SharedWalk {
 public:
  explicit SharedWalk(const std::function<Handover(const WalkedFile&)>& visit) : visit_(visit) {}

  // Starts at the folder or the file open in `root`.
  void start(WalkRoot root) {
    Slot slot;
    slot.name = last_component(root.path);
    slot.is_folder = root.is_folder;
    top_.slots.push_back(std::move(slot));
    root_path_ = std::move(root.path);
    root_ = std::move(root.opened);
    tasks_.push_back({&top_, 0, nullptr, {}});
    order_.push_back({&top_, 0});
  }

  // Takes and does tasks until there are none left or the walk stops.
  void work() {
    std::unique_lock guard(lock_);
    for (;;) {
      if (!(stopped_ || !tasks_.empty() || busy_ == 0)) {
        ++waiting_;
        changed_.wait(guard, [&] { return stopped_ || !tasks_.empty() || busy_ == 0; });
        --waiting_;
      }
      if (stopped_ || tasks_.empty()) {
        if (waiting_ > 0) changed_.notify_all();
        return;
      }
      Task task = std::move(tasks_.back());
      tasks_.pop_back();
      ++busy_;
      guard.unlock();
      try {
        do_task(task, guard);
      } catch (...) {
        if (!guard.owns_lock()) guard.lock();
        if (!failure_) failure_ = std::current_exception();
        stopped_ = true;
        tasks_.clear();
      }
      if (!guard.owns_lock()) guard.lock();
      --busy_;
      // Another thread waits only while nothing is left to take.
      if (waiting_ > 0 && (stopped_ || busy_ == 0 || !tasks_.empty())) changed_.notify_all();
    }
  }

  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Does one task and returns with the lock held, its slot done.
  void do_task(Task& task, std::unique_lock<std::mutex>& guard) {
    Slot& slot = task.parent->slots[task.index];
    const bool at_top = task.parent == &top_;
    std::string path = at_top ? root_path_ : joined(task.parent->path, slot.name);
    if (!slot.is_folder) {
      WalkedFile file;
      if (at_top) {
        file.folder = std::make_shared<const UniqueFd>(std::move(root_));
      } else {
        file.folder = std::move(task.base);
        file.below = joined(task.base_to_parent, slot.name);
      }
      file.path = std::move(path);
      file.name = slot.name;
      Handover handover = visit_(file);
      guard.lock();
      slot.handover = std::move(handover);
      slot.done = true;
      hand_over();
      return;
    }

    // Each folder is opened beneath the one kept open nearest above it, and
    // kept open itself while entries of it wait, to open them by name; past
    // the most kept open, its entries are opened from that same one.
    std::shared_ptr<const UniqueFd> kept;
    UniqueFd passing;
    std::string base_to_self;
    if (at_top) {
      kept = kept_open(std::move(root_));
    } else {
      constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      base_to_self = joined(task.base_to_parent, slot.name);
      const FilePrimitives files;
      UniqueFd opened = task.base_to_parent.empty()
                            ? UniqueFd(files.openat(task.base->get(), slot.name.c_str(), kFlags))
                            : files.open_unlinked_below(task.base->get(), base_to_self, kFlags);
      if (!opened) {
        const int error = errno;
        guard.lock();
        if (short_of_descriptors(error)) slot.short_of = error;
        slot.done = true;
        hand_over();
        return;
      }
      if (open_folders_->load(std::memory_order_relaxed) < kMostOpenFolders) {
        kept = kept_open(std::move(opened));
      } else {
        passing = std::move(opened);
      }
    }
    int short_of = 0;
    auto listed = std::make_unique<Folder>();
    for (Entry& entry : entries_of(kept ? kept->get() : passing.get(), short_of)) {
      if (entry.kind == Kind::folder ? hides(entry.name) || holds_drafts(path, entry.name)
                                     : entry.kind != Kind::file || hides(entry.name) || !searched_extension(entry.name))
        continue;
      Slot entry_slot;
      entry_slot.name = std::move(entry.name);
      entry_slot.is_folder = entry.kind == Kind::folder;
      listed->slots.push_back(std::move(entry_slot));
    }
    listed->path = std::move(path);
    passing.reset();
    guard.lock();
    if (short_of != 0) {
      slot.short_of = short_of;
      slot.done = true;
      hand_over();
      return;
    }
    // The first entry on top: the earliest waiting in walk order.
    for (std::size_t i = listed->slots.size(); i-- > 0;) {
      if (kept) {
        tasks_.push_back({listed.get(), i, kept, {}});
      } else {
        tasks_.push_back({listed.get(), i, task.base, base_to_self});
      }
    }
    slot.folder = std::move(listed);
    slot.done = true;
    hand_over();
  }

  // Runs the handovers of every slot now done in walk order.
  void hand_over() {
    while (!stopped_ && !order_.empty()) {
      auto& [folder, index] = order_.back();
      if (index == folder->slots.size()) {
        order_.pop_back();
        // Every entry of it done: no task refers to it any longer.
        if (!order_.empty()) order_.back().first->slots[order_.back().second - 1].folder.reset();
        continue;
      }
      Slot& slot = folder->slots[index];
      if (!slot.done) return;
      ++index;
      if (slot.short_of != 0) {
        // The walk cannot go on past a folder it could not read.
        if (!failure_) failure_ = std::make_exception_ptr(AppError::io_errno(slot.short_of));
        stop();
        return;
      }
      if (slot.is_folder) {
        if (slot.folder) order_.emplace_back(slot.folder.get(), 0);
        continue;
      }
      Handover handover = std::move(slot.handover);
      slot.handover = nullptr;
      if (handover && !handover()) stop();
    }
  }

  void stop() {
    stopped_ = true;
    tasks_.clear();
  }

  std::shared_ptr<const UniqueFd> kept_open(UniqueFd folder) {
    if (!folder) return nullptr;
    open_folders_->fetch_add(1, std::memory_order_relaxed);
    return {new UniqueFd(std::move(folder)), [count = open_folders_](const UniqueFd* kept) {
              delete kept;
              count->fetch_sub(1, std::memory_order_relaxed);
            }};
  }

  const std::function<Handover(const WalkedFile&)>& visit_;
  std::mutex lock_;
  std::condition_variable changed_;
  Folder top_;  // holds the folder or file the walk starts at
  std::string root_path_;
  UniqueFd root_;
  std::vector<Task> tasks_;                             // the earliest in walk order last
  std::vector<std::pair<Folder*, std::size_t>> order_;  // the next slot to hand over, in each folder entered
  int busy_ = 0;                                        // threads doing a task
  int waiting_ = 0;                                     // threads waiting for one
  bool stopped_ = false;
  std::exception_ptr failure_;
  // How many folders are kept open, shared with the files they hold.
  std::shared_ptr<std::atomic<int>> open_folders_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

std::optional<WalkRoot> open_walk_root(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // A handle only: a named pipe or a device is not opened for reading.
  const FilePrimitives files;
  UniqueFd opened(files.open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!opened) {
    if (short_of_descriptors(errno)) throw AppError::io_errno(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return std::nullopt;
  return WalkRoot{path, std::move(opened), S_ISDIR(info.st_mode)};
}

void walk_project(WalkRoot root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit) {
  if (!root.opened || (!root.is_folder && !searched_extension(last_component(root.path)))) return;
  SharedWalk walk(visit);
  walk.start(std::move(root));
  {
    std::vector<std::jthread> helpers;
    for (unsigned k = 1; k < threads; ++k) helpers.emplace_back([&] { walk.work(); });
    walk.work();
  }
  walk.rethrow();
}

void walk_project(const std::string& root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit) {
  std::optional<WalkRoot> opened = open_walk_root(root);
  if (opened) walk_project(std::move(*opened), threads, visit);
}

UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size) {
  // Not blocking: a named pipe put in a file's place would hold the open for ever.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!file.folder || !*file.folder) {
    errno = EBADF;
    return UniqueFd();
  }
  const int folder = file.folder->get();
  const FilePrimitives files;
  UniqueFd opened;
  if (file.below.empty()) {
    // The walk's root itself, open already: opened afresh, to read from its start.
    opened.reset(files.open(("/proc/self/fd/" + std::to_string(folder)).c_str(), kFlags));
  } else if (file.below.find('/') == std::string::npos) {
    opened.reset(files.openat(folder, file.below.c_str(), kFlags | O_NOFOLLOW));
  } else {
    opened = files.open_unlinked_below(folder, file.below, kFlags);
  }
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
