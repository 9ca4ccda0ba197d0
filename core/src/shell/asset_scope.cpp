#include "shell/asset_scope.hpp"

namespace kestrane::shell {
AssetScope::AssetScope(std::vector<std::string> patterns, std::string home) {
  for (const auto& pattern : patterns) {
    // Without a home folder a "$HOME" entry would name the file-system root.
    if (pattern.starts_with("$HOME") && home.empty()) continue;
    std::string text(pattern);
    if (text.starts_with("$HOME")) text = home + text.substr(5);
    const bool recursive = text.ends_with("/**");
    if (recursive) text.resize(text.size() - 3);
    rules_.entries_.push_back(AssetRules::Entry{std::move(text), recursive});
  }
}

std::optional<std::string> AssetScope::allow_directory(std::string_view folder) {
  if (folder.empty() || folder.front() != '/') return "not an absolute path: " + std::string(folder);
  const std::lock_guard guard(lock_);
  // Stored as given and unresolved; open resolves it on each request.
  rules_.entries_.push_back(AssetRules::Entry{std::string(folder), true});
  return std::nullopt;
}

AssetRules AssetScope::rules() const {
  const std::lock_guard guard(lock_);
  return rules_;
}

}  // namespace kestrane::shell
