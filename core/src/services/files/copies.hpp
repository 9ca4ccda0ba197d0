#pragma once

#include <string_view>

namespace kestrane::copies {

/// Whether a file name is one of the copies the program makes to keep a
/// second version of a file beside it, so that nothing is lost when two
/// versions meet:
///   "{stem} (outside YYYY-MM-DD HH-MM-SS){ext}"  the outside version a
///       writer's "Keep Mine" wrote over (the page names it, in local time);
///   "{stem}.conflict-YYYYMMDDTHHMMSS[-n]{ext}"   the server's version of a
///       file both computers changed (sync names it, in UTC).
/// A copy is no chapter: the tree marks it, and the statistics and the
/// export leave it out. Only the name decides, so a copy stays one wherever
/// it is moved, and a writer's rename makes it a chapter again.
bool is_copy_name(std::string_view name);

}  // namespace kestrane::copies
