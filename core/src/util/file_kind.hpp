#pragma once

#include <string>
#include <sys/types.h>

namespace kestrane {

/// What a reader says of a file that is no regular one: "Not a regular file
/// (named pipe): {path}", naming its kind (named pipe, character device,
/// block device, socket, special file).
std::string not_regular_text(const std::string& path, mode_t mode);

}  // namespace kestrane
