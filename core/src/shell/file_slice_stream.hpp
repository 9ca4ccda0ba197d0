#pragma once

#include <gio/gio.h>

#include <cstdint>

#include "shell/gobject_ptr.hpp"
#include "util/unique_fd.hpp"

namespace kestrane::shell {

/// A stream of `length` bytes of `file` from `offset` on, read with pread(2)
/// so nothing else moves under it. Ends early if the file shrinks, never
/// runs past `length` if it grows. Asynchronous reads (how WebKit reads a
/// reply) run on GIO's worker threads, a buffer at a time. Closing the
/// stream, or its last reference going, closes the file.
GObjectPtr<GInputStream> file_slice_stream(UniqueFd file, std::uint64_t offset, std::uint64_t length);

}  // namespace kestrane::shell
