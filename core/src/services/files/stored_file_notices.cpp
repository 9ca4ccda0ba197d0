#include "services/files/stored_file_notices.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "lib/log/logging.hpp"
#include "util/os_error.hpp"
#include "util/whole_file.hpp"
#include "util/utf8.hpp"

namespace kestrane::stored_file {
namespace {

// The bytes of the regular file at `path`; nothing when it is no regular
// file or cannot be read. A pipe never hangs it.
std::optional<std::string> regular_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (read_whole_file(path.string(), bytes)) return std::nullopt;
  return bytes;
}

// A copy kept earlier beside `path` ("<name>.bad-…") that holds `bytes`.
std::filesystem::path earlier_copy(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const std::string prefix = path.filename().string() + ".bad-";
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) return {};
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::filesystem::path candidate = path.parent_path() / std::string(name);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (static_cast<std::size_t>(info.st_size) != bytes.size()) continue;
    if (regular_file_bytes(candidate) == bytes) return candidate;
  }
  return {};
}

// The copy of the file at `path`: one already there with the same bytes, or
// a new one. Empty when no regular file is there; throws std::system_error
// when the copy cannot be made.
std::filesystem::path copy_of(const std::filesystem::path& path, bool& made) {
  made = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (const std::optional<std::string> bytes = regular_file_bytes(path)) {
    if (std::filesystem::path earlier = earlier_copy(path, *bytes); !earlier.empty()) return earlier;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::filesystem::path kept = set_aside(path, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  made = !kept.empty();
  return kept;
}

}  // namespace

bool StoredFileNotices::record(StoredFileNotice notice) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    if (!recorded_.emplace(notice.path, notice.copy.value_or("")).second) return false;
    waiting_.push_back(std::move(notice));
    listener = listener_;
  }
  if (listener) listener();
  return true;
}

std::vector<StoredFileNotice> StoredFileNotices::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, {});
}

void StoredFileNotices::set_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

StoredFileNotices& notices() {
  static auto* const process_notices = new StoredFileNotices();  // never destroyed: workers may outlive main
  return *process_notices;
}

std::string unreadable_reason(const StoredText& stored) {
  if (stored.error_number != 0) return os_error_text(stored.error_number);
  return stored.error.empty() ? "stream did not contain valid UTF-8" : stored.error;
}

Unloadable keep_unloadable(std::string_view file, const std::filesystem::path& path, std::string reason) {
  Unloadable out{StoredFileNotice{std::string(file), utf8::lossy(path.string()), std::nullopt, std::move(reason)}, 0};
  bool made = false;
  try {
    const std::filesystem::path kept = copy_of(path, made);
    if (!kept.empty()) out.notice.copy = utf8::lossy(kept.string());
  } catch (const std::system_error& error) {
    out.copy_error = error.code().value();
  }
  if (made) {
    log::warn("kestrane::stored_file", "a stored file did not load; kept a copy before it is rewritten",
              {log::display("copy", *out.notice.copy)});
  } else if (out.copy_error != 0) {
    log::warn("kestrane::stored_file", "a stored file did not load and no copy of it could be made",
              {log::display("path", out.notice.path), log::display("error", os_error_text(out.copy_error))});
  }
  return out;
}

RecordOnExit::~RecordOnExit() {
  if (!notice_) return;
  try {
    notices().record(std::move(*notice_));
  } catch (...) {
    // Out of memory while leaving a command: the finding is lost, the
    // command's own outcome is not.
  }
}

}  // namespace kestrane::stored_file
