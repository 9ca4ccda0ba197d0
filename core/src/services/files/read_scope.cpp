/*
 * Keeps, under one mutex, each window's resolved project folder and a bounded, oldest-first list
 * of resolved chosen files, and answers whether a resolved path is one of those files or lies
 * below a listed window's project. Folders and files are canonicalized by resolved() before they
 * are stored, so allows() compares plain strings and expects its caller to pass a path already
 * resolved the same way.
 */
#include "services/files/read_scope.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "util/confined_open.hpp"

namespace kestrane::read_scope {

std::string resolved(const std::string& path) {
  // An empty path or one holding a NUL gives the same empty result as a failed canonical(), so
  // empty always means nothing to use.
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::string() : real.string();
}

void ReadScope::open_project(const std::string& window, const std::string& folder) {
  std::string real = resolved(folder);
  std::error_code error;
  // The folder check runs before the lock is taken. A path that is not a folder clears the
  // window's entry instead of keeping an earlier project.
  if (!real.empty() && !std::filesystem::is_directory(real, error)) real.clear();
  const std::lock_guard guard(lock_);
  if (real.empty()) {
    projects_.erase(window);
  } else {
    projects_[window] = std::move(real);
  }
}

void ReadScope::close_project(const std::string& window) {
  const std::lock_guard guard(lock_);
  projects_.erase(window);
}

std::vector<std::string> ReadScope::projects() const {
  const std::lock_guard guard(lock_);
  std::vector<std::string> folders;
  for (const auto& [window, folder] : projects_) folders.push_back(folder);
  return folders;
}

std::string ReadScope::project_of(const std::string& window) const {
  const std::lock_guard guard(lock_);
  const auto found = projects_.find(window);
  return found == projects_.end() ? std::string() : found->second;
}

void ReadScope::add_chosen(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::string real = resolved(path);
    std::error_code error;
    if (!real.empty() && std::filesystem::is_regular_file(real, error)) files.push_back(std::move(real));
  }
  const std::lock_guard guard(lock_);
  for (std::string& file : files) {
    // Erasing an equal entry first moves a file chosen again to the newest end. Once the count
    // passes kChosenLimit, the oldest file is dropped.
    std::erase(chosen_, file);
    chosen_.push_back(std::move(file));
    if (chosen_.size() > kChosenLimit) chosen_.pop_front();
  }
}

bool ReadScope::allows(const std::string& real, const std::vector<std::string>& windows) const {
  // An empty or relative path is refused without taking the lock.
  if (real.empty() || real.front() != '/') return false;
  const std::lock_guard guard(lock_);
  if (std::find(chosen_.begin(), chosen_.end(), real) != chosen_.end()) return true;
  return std::any_of(windows.begin(), windows.end(), [&](const std::string& window) {
    const auto project = projects_.find(window);
    return project != projects_.end() && is_strictly_below(real, project->second);
  });
}

}  // namespace kestrane::read_scope
