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

#include "services/draft_notes.hpp"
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
  const FilePrimitives files;
  const int listed = open_folder != nullptr ? files.openat(open_folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                            : files.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

bool searched_extension(std::string_view name) {
  // The search takes the extensions as written in lower case only.
  const auto type = file_types::file_type(name);
  return type && type->kind == file_types::Kind::text && name.ends_with(type->extension);
}

namespace {

// At most this many folders are kept open at once, while entries of them
// wait, far below the descriptors a process may have; past it a folder is
// read and its entries opened by path.
constexpr int kMostOpenFolders = 128;

struct Folder;

// An entry of a listed folder that the walk visits (a file) or enters (a
// folder), in the order the folder lists them.
struct Slot {
  std::string name;
  bool is_folder = false;
  bool done = false;               // the file visited, or the folder listed (or found unreadable)
  std::unique_ptr<Folder> folder;  // once listed; none when it could not be read
  Handover handover;               // what the file's visit handed back, until handed over
};

struct Folder {
  std::string path;
  std::vector<Slot> slots;
};

// A slot waiting to be taken: a file to visit or a folder to list, with the
// folder holding it open (none: by path).
struct Task {
  Folder* parent = nullptr;
  std::size_t index = 0;
  std::shared_ptr<const UniqueFd> parent_folder;
};

class SharedWalk {
 public:
  explicit SharedWalk(const std::function<Handover(const WalkedFile&)>& visit) : visit_(visit) {}

  // Starts at a folder open in `folder`, or at one file named by `path`.
  void start(std::string path, std::string name, bool is_folder, UniqueFd folder) {
    Slot slot;
    slot.name = std::move(name);
    slot.is_folder = is_folder;
    top_.slots.push_back(std::move(slot));
    root_path_ = std::move(path);
    root_folder_ = std::move(folder);
    tasks_.push_back({&top_, 0, nullptr});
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
  void do_task(const Task& task, std::unique_lock<std::mutex>& guard) {
    Slot& slot = task.parent->slots[task.index];
    const bool at_top = task.parent == &top_;
    std::string path = at_top ? root_path_ : joined(task.parent->path, slot.name);
    if (!slot.is_folder) {
      Handover handover = visit_(WalkedFile{std::move(path), slot.name, task.parent_folder});
      guard.lock();
      slot.handover = std::move(handover);
      slot.done = true;
      hand_over();
      return;
    }

    // Each folder is kept open while entries of it wait, to open them by
    // name; past the most kept open, or should the descriptors run out, it
    // is read by path.
    std::shared_ptr<const UniqueFd> folder;
    if (at_top) {
      folder = kept_open(std::move(root_folder_));
    } else if (task.parent_folder && open_folders_->load(std::memory_order_relaxed) < kMostOpenFolders) {
      constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      const FilePrimitives files;
      UniqueFd opened(files.openat(task.parent_folder->get(), slot.name.c_str(), kFlags));
      if (!opened && errno != EMFILE && errno != ENFILE) {
        guard.lock();
        slot.done = true;
        hand_over();
        return;
      }
      if (opened) folder = kept_open(std::move(opened));
    }
    auto listed = std::make_unique<Folder>();
    for (Entry& entry : entries_of(folder.get(), path)) {
      if (entry.kind == Kind::folder ? hides(entry.name) || holds_drafts(path, entry.name)
                                     : entry.kind != Kind::file || hides(entry.name) || !searched_extension(entry.name))
        continue;
      Slot entry_slot;
      entry_slot.name = std::move(entry.name);
      entry_slot.is_folder = entry.kind == Kind::folder;
      listed->slots.push_back(std::move(entry_slot));
    }
    listed->path = std::move(path);
    guard.lock();
    // The first entry on top: the earliest waiting in walk order.
    for (std::size_t i = listed->slots.size(); i-- > 0;) tasks_.push_back({listed.get(), i, folder});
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
      if (slot.is_folder) {
        if (slot.folder) order_.emplace_back(slot.folder.get(), 0);
        continue;
      }
      if (slot.handover && !slot.handover()) {
        stopped_ = true;
        tasks_.clear();
      }
      slot.handover = nullptr;
    }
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
  UniqueFd root_folder_;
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

void walk_project(const std::string& root, unsigned threads, const std::function<Handover(const WalkedFile&)>& visit) {
  SharedWalk walk(visit);
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return;  // "" names nothing
  if (S_ISREG(info.st_mode)) {
    std::string name = last_component(root);
    if (!searched_extension(name)) return;
    walk.start(root, std::move(name), false, UniqueFd());
  } else {
    if (!S_ISDIR(info.st_mode)) return;
    // The folder itself may be a link; nothing below it is followed.
    const FilePrimitives files;
    UniqueFd folder(files.open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    walk.start(root, last_component(root), true, std::move(folder));
  }
  {
    std::vector<std::jthread> helpers;
    for (unsigned k = 1; k < threads; ++k) helpers.emplace_back([&] { walk.work(); });
    walk.work();
  }
  walk.rethrow();
}

UniqueFd open_walked_file(const WalkedFile& file, std::uint64_t& size) {
  // Not blocking: a named pipe put in a file's place would hold the open for ever.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const FilePrimitives files;
  UniqueFd opened(file.folder ? files.openat(file.folder->get(), file.name.c_str(), kFlags | O_NOFOLLOW)
                              : files.open(file.path.c_str(), kFlags));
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
