#pragma once

// The draft notes' commands. Bound in commands/draft.cpp.

#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"

namespace kestrane::catalog::inline draft_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(read_draft_note,
                 entry<fallible<std::optional<std::string>>>("read_draft_note", Kind::async,
                                                             arg<std::string>("project_dir"),
                                                             arg<std::string>("file_path"))
                     .doc("The draft note kept for a manuscript file of the project, or null when there is none."));

KESTRANE_COMMAND(write_draft_note,
                 entry<fallible<void>>("write_draft_note", Kind::async, calling_window(),
                                       arg<std::string>("project_dir"), arg<std::string>("file_path"),
                                       arg<std::string>("content"), app_handle())
                     .doc("Store the draft note of a manuscript file. The other windows get `file-changed` with the "
                          "note's new version."));

KESTRANE_COMMAND(delete_draft_note,
                 entry<fallible<void>>("delete_draft_note", Kind::async, calling_window(),
                                       arg<std::string>("project_dir"), arg<std::string>("file_path"), app_handle())
                     .doc("Delete the draft note of a manuscript file. When there was one, the other windows get "
                          "`file-changed` without a version."));

KESTRANE_COMMAND(has_draft_note, entry<fallible<bool>>("has_draft_note", Kind::async, arg<std::string>("project_dir"),
                                                       arg<std::string>("file_path"))
                                     .doc("Whether a manuscript file has a draft note."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline draft_commands
