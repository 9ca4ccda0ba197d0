#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// A name split before its extension: "a.tar.gz" is {"a.tar", ".gz"}, ".env"
/// and "notes" have no extension part, "a." is {"a", "."}.
struct NameParts {
  std::string stem;
  std::string extension;  // with its dot, or empty
};

NameParts split_name(std::string_view name);

/// "{stem} {n}{ext}": the n-th choice (n >= 2) for a new, renamed or moved file.
std::string numbered_name(std::string_view name, unsigned n);

/// "{name} {n}": the n-th choice for a new folder (no extension split).
std::string numbered_folder_name(std::string_view name, unsigned n);

/// "{stem} copy{ext}" for n == 1, then "{stem} copy {n}{ext}".
std::string copy_name(std::string_view name, unsigned n);

}  // namespace kestrane
