#pragma once

#include <string>
#include <string_view>

namespace kestrane::file_watcher {

/// The key the watcher files a path under: components joined by one "/", with
/// repeated and trailing separators and "." components dropped (a leading "."
/// of a relative path stays), so "/p//a.md/" and "/p/./a.md" share a key.
std::string watch_key(std::string_view path);

/// `name` inside the folder `folder`, joined with exactly one "/".
std::string join_child(std::string_view folder, std::string_view name);

/// Whether the last component of `path` is a temporary file of the atomic
/// write: its name ends in ".kestrane-tmp" and it is gone already (renamed
/// into place) or is one a write marked as its own (is_own_temp). The
/// writer's own file or folder of such a name is none.
bool is_atomic_write_temp(std::string_view path);

}  // namespace kestrane::file_watcher
