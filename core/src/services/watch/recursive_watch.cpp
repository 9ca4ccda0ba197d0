#include "services/watch/recursive_watch.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "services/watch/file_watcher_paths.hpp"
#include "util/os_error.hpp"

namespace kestrane::file_watcher {
namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;

bool is_folder_entry(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Errors after which watching the tree cannot go on as asked.
bool is_limit_error(int error) { return error == ENOSPC || error == ENOMEM; }

// Errors after which a folder cannot be listed now, though it is there.
bool is_out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool below_or_at(const std::string& path, const std::string& top) {
  return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
}

}  // namespace

RecursiveWatch::RecursiveWatch(Callback callback)
    : callback_(std::move(callback)),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!inotify_ || !wake_) throw WatchError(os_error_text(errno));
}

RecursiveWatch::~RecursiveWatch() {
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow, which one write cannot do.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    reader_.join();
  }
}

void RecursiveWatch::watch(const std::string& root) {
  root_ = root;
  add_tree(root, true, false);
  reader_ = std::thread([this] { read_loop(); });
}

void RecursiveWatch::add_tree(const std::string& top, bool initial, bool report_contents) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const bool is_root = initial && folder == top;
    // Links below the root are not followed: they may lead out of the project, or round in a loop.
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents | (is_root ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
      const int error = errno;
      if (is_root || (initial && is_limit_error(error))) throw WatchError(os_error_text(error));
      continue;  // gone again, or not a folder we may read: nothing to watch
    }
    if (is_root) root_wd_ = wd;
    // The same folder met twice (a bind mount inside the tree) is walked once.
    if (!folders_.emplace(wd, folder).second) continue;
    folder_count_.store(folders_.size());

    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
    if (!listing) {
      // Short of descriptors or memory at the start, the folders below would
      // go unwatched without a word: the watch fails instead.
      const int error = errno;
      if (initial && is_out_of_resources(error)) throw WatchError(os_error_text(error));
      continue;  // gone again, or not a folder we may read
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = join_child(folder, name);
      // Entries made before the new folder's watch existed would otherwise go unseen.
      if (report_contents) notify(ChangeKind::create, child, folder);
      if (is_folder_entry(child, entry->d_type)) pending.push_back(std::move(child));
    }
  }
}

void RecursiveWatch::read_loop() {
  std::unordered_map<std::uint32_t, std::string> moved_folders;  // cookie → old path, until the other end shows
  pollfd polled[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[1].revents != 0) return;
    if ((polled[0].revents & POLLIN) == 0) continue;
    if (!drain(moved_folders)) return;
    // Both ends of a move are queued together, so an end still alone once the
    // queue is empty left the tree: its folders are no longer ours to watch.
    for (const auto& [cookie, path] : moved_folders) forget_tree(path);
    moved_folders.clear();
  }
}

bool RecursiveWatch::drain(std::unordered_map<std::uint32_t, std::string>& moved_folders) {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    if (got == 0) return false;
    for (ssize_t offset = 0; offset < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + offset, sizeof event);
      const char* name_start = buffer + offset + sizeof(inotify_event);
      const std::string name =
          event.len > 0 ? std::string(name_start, ::strnlen(name_start, event.len)) : std::string();
      handle(event.mask, event.wd, event.cookie, name, moved_folders);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

void RecursiveWatch::handle(std::uint32_t mask, int wd, std::uint32_t cookie, const std::string& name,
                            std::unordered_map<std::uint32_t, std::string>& moved_folders) {
  if ((mask & IN_Q_OVERFLOW) != 0) {
    notify(ChangeKind::other, root_, root_);
    return;
  }
  const auto found = folders_.find(wd);
  if (found == folders_.end()) return;
  if ((mask & IN_IGNORED) != 0) {
    folders_.erase(found);
    folder_count_.store(folders_.size());
    return;
  }
  const std::string folder = found->second;

  if (name.empty()) {
    // A folder's own entry: its parent reports the same change by name, except for the root.
    if (wd != root_wd_) return;
    if ((mask & IN_DELETE_SELF) != 0) {
      notify(ChangeKind::remove, root_, root_);
    } else if ((mask & (IN_ATTRIB | IN_MODIFY | IN_MOVE_SELF)) != 0) {
      notify(ChangeKind::modify, root_, root_);
    }
    return;
  }

  std::string path = join_child(folder, name);
  const bool is_folder = (mask & IN_ISDIR) != 0;
  if ((mask & IN_CREATE) != 0) {
    notify(ChangeKind::create, path, folder);
    if (is_folder) add_tree(path, false, true);
  } else if ((mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
    notify(ChangeKind::modify, path, folder);
  } else if ((mask & IN_DELETE) != 0) {
    notify(ChangeKind::remove, path, folder);
  } else if ((mask & IN_MOVED_FROM) != 0) {
    if (is_folder) moved_folders.insert_or_assign(cookie, path);
    notify(ChangeKind::modify, std::move(path), folder);
  } else if ((mask & IN_MOVED_TO) != 0) {
    if (is_folder) {
      const auto from = moved_folders.find(cookie);
      if (from != moved_folders.end()) {
        repath(from->second, path);
        moved_folders.erase(from);
      } else {
        add_tree(path, false, false);
      }
    }
    notify(ChangeKind::modify, std::move(path), folder);
  }
}

void RecursiveWatch::repath(const std::string& from, const std::string& to) {
  for (auto& [wd, path] : folders_) {
    if (below_or_at(path, from)) path = to + path.substr(from.size());
  }
}

void RecursiveWatch::forget_tree(const std::string& top) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (below_or_at(it->second, top)) {
      ::inotify_rm_watch(inotify_.get(), it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
  folder_count_.store(folders_.size());
}

void RecursiveWatch::notify(ChangeKind kind, std::string path, const std::string& folder) {
  callback_(Notification{kind, std::move(path), folder});
}

}  // namespace kestrane::file_watcher
