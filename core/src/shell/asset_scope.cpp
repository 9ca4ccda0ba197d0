#include "shell/asset_scope.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "util/os_error.hpp"

namespace kestrane::shell {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// realpath(3), or the errno text when the path cannot be resolved.
std::optional<std::string> resolve(const std::string& path, std::string* error) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    if (error != nullptr) *error = os_error_text(errno);
    return std::nullopt;
  }
  return std::string(resolved.get());
}

}  // namespace

bool is_strictly_below(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

AssetScope::Entry AssetScope::parse(std::string_view pattern, std::string_view home) {
  Entry entry;
  std::string text(pattern);
  if (text.starts_with("$HOME")) text = std::string(home) + text.substr(5);
  if (text.ends_with("/**")) {
    text.resize(text.size() - 3);
    entry.recursive = true;
  }
  entry.path = std::move(text);
  return entry;
}

AssetScope::AssetScope(std::vector<std::string> patterns, std::string home) {
  for (const auto& pattern : patterns) {
    // Without a home folder a "$HOME" entry would name the file-system root.
    if (pattern.starts_with("$HOME") && home.empty()) continue;
    entries_.push_back(parse(pattern, home));
  }
}

std::optional<std::string> AssetScope::allow_directory(std::string_view folder) {
  if (folder.empty() || folder.front() != '/') return "not an absolute path: " + std::string(folder);
  const std::lock_guard guard(lock_);
  entries_.push_back(Entry{std::string(folder), true});
  return std::nullopt;
}

AssetScope::Decision AssetScope::check(std::string_view path) const {
  Decision decision;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    decision.kind = Decision::Kind::Invalid;
    decision.reason = "not an absolute path";
    return decision;
  }
  std::string error;
  const auto real = resolve(std::string(path), &error);
  if (!real) {
    decision.kind = Decision::Kind::Invalid;
    decision.reason = error;
    return decision;
  }
  struct stat info {};
  if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    decision.kind = Decision::Kind::Invalid;
    decision.reason = "not a regular file";
    return decision;
  }

  std::vector<Entry> entries;
  {
    const std::lock_guard guard(lock_);
    entries = entries_;
  }
  for (const auto& entry : entries) {
    const auto base = resolve(entry.path, nullptr);
    if (!base) continue;
    if (entry.recursive ? is_strictly_below(*real, *base) : *real == *base) {
      decision.kind = Decision::Kind::Allowed;
      decision.real_path = *real;
      return decision;
    }
  }
  decision.kind = Decision::Kind::Forbidden;
  return decision;
}

}  // namespace kestrane::shell
