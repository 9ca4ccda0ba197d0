#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/gobject_ptr.hpp"
#include "util/unique_fd.hpp"

namespace kestrane::shell {

/// A stream of `length` bytes of `file` from `offset` on, read with pread(2)
/// so nothing else moves under it. Ends early if the file shrinks, never
/// runs past `length` if it grows. Asynchronous reads (how WebKit reads a
/// reply) run on GIO's worker threads, a buffer at a time; started from the
/// main thread, they keep pace with the process of `page` (the view whose
/// page asked for the file; null for none), never more than a few MiB
/// ahead of what it has handled. Closing the stream, or its last reference
/// going, closes the file.
GObjectPtr<GInputStream> file_slice_stream(UniqueFd file, std::uint64_t offset, std::uint64_t length,
                                           WebKitWebView* page);

}  // namespace kestrane::shell
