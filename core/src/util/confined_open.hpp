#pragma once

#include <string>
#include <string_view>

#include "util/unique_fd.hpp"
#include "util/file_primitive_mark.hpp"

namespace kestrane {

/// How a file is kept inside a folder while it is opened.
enum class Confinement {
  /// openat2(2) with RESOLVE_BENEATH: the kernel refuses every step out of
  /// the folder, links included. Falls back to Descriptor where the call is
  /// missing or filtered, for absolute links (which the kernel refuses even
  /// when they lead back inside), and for a ".." the kernel gave up on
  /// because something on the system was renamed meanwhile (EAGAIN).
  Kernel,
  /// Opens without touching the file, then checks the opened descriptor's
  /// real path (/proc/self/fd) before the file is opened for reading.
  Descriptor,
};

struct ConfinedFile {
  enum class Outcome {
    Opened,      // `file` is open for reading
    Outside,     // the name led out of the folder (a link, or a swap under us)
    NotRegular,  // a folder, device, pipe or socket
    Failed,      // `error` holds errno
  };
  Outcome outcome = Outcome::Failed;
  UniqueFd file;
  int error = 0;
};

/// Opens for reading the regular file that `relative` names below `folder`.
/// `folder` is an absolute real path (no links); links met below it are
/// followed only while they stay below it.
KESTRANE_FILE_PRIMITIVE ConfinedFile open_below(std::string_view folder, std::string_view relative,
                                                Confinement how = Confinement::Kernel);

/// Opens for reading the regular file at `path`, an absolute real path, only
/// when no link lies on the way to it.
KESTRANE_FILE_PRIMITIVE ConfinedFile open_exact(std::string_view path, Confinement how = Confinement::Kernel);

/// A handle (O_PATH) on whatever `relative` names below `folder`, links
/// followed only while they stay below it: a folder to write into, or a
/// link's target. `folder` is an absolute real path; `relative` "" or "."
/// names the folder itself. `real` is where the handle really is.
struct ConfinedHandle {
  ConfinedFile::Outcome outcome = ConfinedFile::Outcome::Failed;  // never NotRegular
  UniqueFd handle;
  std::string real;
  int error = 0;
};
KESTRANE_FILE_PRIMITIVE ConfinedHandle open_handle_below(std::string_view folder, std::string_view relative,
                                                         Confinement how = Confinement::Kernel);

/// Opens `relative` ("/"-separated names, no "." or "..") below the open
/// folder `folder` with `flags`, following no link on the way or at its end:
/// openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel has
/// it (Confinement::Kernel), else one component at a time, each with
/// O_NOFOLLOW. Fails as open(2) does; a link anywhere on the way fails it
/// (ELOOP or ENOTDIR).
KESTRANE_FILE_PRIMITIVE UniqueFd open_unlinked_below(int folder, std::string_view relative, int flags,
                                                     Confinement how = Confinement::Kernel);

/// The real path of an open descriptor, from /proc/self/fd; empty when unknown.
std::string descriptor_path(int fd);

/// True when `path` lies strictly below `folder`, comparing whole components.
/// Both must be absolute and already resolved.
bool is_strictly_below(std::string_view path, std::string_view folder);

}  // namespace kestrane
