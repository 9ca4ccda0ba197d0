#pragma once

// The one loop that writes a whole buffer to a file descriptor.

#include <string_view>

namespace kestrane {

/// Writes all of `bytes` to `fd`, going on after an interrupted or a partial
/// write. 0 once everything is written; else the error number (EIO when a
/// write took nothing).
int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace kestrane
