/*
 * Decides whether an absolute path may be served. The path is resolved with realpath and checked
 * against each entry in order: a recursive entry matches anything strictly below it, and any other
 * entry matches only the exact path. The first entry that matches opens the file through
 * FilePrimitives, confined to that entry. The descriptor is then fstat'ed for its size, and the
 * result is Allowed, Invalid with a reason, or the default Forbidden.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "shell/asset_scope.hpp"
#include "util/file_primitives.hpp"
#include "util/os_error.hpp"

namespace kestrane::shell {
namespace {

using Kind = AssetDecision::Kind;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// realpath(3), or the errno when the path cannot be resolved.
std::optional<std::string> resolve(const std::string& path, int* error) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  return std::string(resolved.get());
}

AssetDecision invalid(std::string reason) {
  AssetDecision decision;
  decision.kind = Kind::Invalid;
  decision.reason = std::move(reason);
  return decision;
}

AssetDecision from_opened(ConfinedFile opened, const std::string& real) {
  switch (opened.outcome) {
    case ConfinedFile::Outcome::Outside:
      // A file that the confined open finds outside its entry is Forbidden, not Invalid.
      return AssetDecision{};
    case ConfinedFile::Outcome::NotRegular:
      return invalid("not a regular file");
    case ConfinedFile::Outcome::Failed:
      return invalid(os_error_text(opened.error));
    case ConfinedFile::Outcome::Opened:
      break;
  }
  struct stat info {};
  // The size comes from the open descriptor, not from the name.
  if (::fstat(opened.file.get(), &info) != 0) return invalid(os_error_text(errno));
  AssetDecision decision;
  decision.kind = Kind::Allowed;
  decision.file = std::move(opened.file);
  decision.size = static_cast<std::uint64_t>(info.st_size);
  decision.real_path = real;
  return decision;
}

}  // namespace

AssetDecision AssetRules::open(std::string_view path, Confinement how) const {
  // A NUL byte would cut short the C string that realpath sees.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return invalid("not an absolute path");
  }
  // The real path only says which entry to open the file from: the name is
  // resolved once more by the open, which cannot leave that entry.
  int error = 0;
  const auto real = resolve(std::string(path), &error);
  if (!real) return invalid(os_error_text(error));

  const FilePrimitives files;
  for (const auto& entry : entries_) {
    // Entries are resolved again on every call; an entry that cannot be resolved is skipped.
    const auto base = resolve(entry.path, nullptr);
    if (!base) continue;
    if (entry.recursive && is_strictly_below(*real, *base)) {
      // Strips the base and its separator: base /data with real /data/a/b gives a/b, while a base
      // already ending in '/' loses nothing more.
      const std::string_view relative = std::string_view(*real).substr(base->size() + (base->ends_with('/') ? 0 : 1));
      return from_opened(files.open_below(*base, relative, how), *real);
    }
    if (!entry.recursive && *real == *base) return from_opened(files.open_exact(*real, how), *real);
  }
  return AssetDecision{};
}

}  // namespace kestrane::shell
