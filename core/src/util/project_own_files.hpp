#pragma once

// Which of the program's own files inside a project go with the project when
// it is copied elsewhere (a snapshot, the other computer a sync reaches): the
// pictures pasted or dropped into its chapters, which the page keeps in
// ".kestrane/images". Everything else under a hidden name stays where it is:
// the recovery copies and draft notes (".kestrane/drafts"), the AI's files,
// the project's configuration, another program's folders (".git").

#include <string_view>

namespace kestrane::project_own_files {

/// The folder of a project that holds its chapters' pasted and dropped pictures.
inline constexpr std::string_view kPicturesFolder = ".kestrane/images";

/// Whether a folder below the project (relative, "/"-separated) may hold
/// files that go with it: one without a hidden component, the pictures
/// folder, the folder that holds it, and the folders below it whose names
/// are not hidden.
bool is_carried_folder(std::string_view relative);

/// Whether a file below the project (relative, "/"-separated) goes with it:
/// one of the writer's files (util/file_types.hpp) with no hidden component,
/// or a picture below the pictures folder whose own names are not hidden.
bool is_carried_file(std::string_view relative);

}  // namespace kestrane::project_own_files
