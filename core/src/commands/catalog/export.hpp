/*
 * Declares the Pandoc commands: two that check and set which Pandoc is used, the export itself and
 * its cancellation. export_project and cancel_export both take ExportState and the calling window,
 * which is how a cancel from a window reaches that window's running export. cancel_export is sync,
 * so it answers at once while the export it stops runs async.
 */
#pragma once

// The export commands, through Pandoc.

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/export_state.hpp"
#include "commands/export_types.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline export_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Takes no arguments; the one status value bundles availability, version, the path in use and the
// override.
KESTRANE_COMMAND(check_pandoc,
                 entry<fallible<commands::PandocStatus>>("check_pandoc", Kind::async)
                     .doc("Whether Pandoc is available, its version, the path in use and the configured override."));

// path is optional, and both null and "" lead back to automatic detection rather than to an empty
// override being stored.
KESTRANE_COMMAND(
    set_pandoc_path,
    entry<fallible<void>>("set_pandoc_path", Kind::async, arg<std::optional<std::string>>("path"))
        .doc("Store the user's Pandoc path override; null clears it (back to automatic detection), and an empty string "
             "counts as null."));

// Answers the completion message as a string. The input files are given in order as a vector,
// extra_args is passed through to Pandoc, and the read scope is given alongside ExportState.
KESTRANE_COMMAND(
    export_project,
    entry<fallible<std::string>>("export_project", Kind::async, arg<std::vector<std::string>>("input_files"),
                                 arg<std::string>("output_path"), arg<std::string>("format"),
                                 arg<std::vector<std::string>>("extra_args"), calling_window(),
                                 state<commands::ExportState>(), state<read_scope::ReadScope>())
        .doc(
            "Export the given Markdown files with Pandoc into `outputPath` in the format html, pdf, docx or epub, with "
            "extra Pandoc arguments. Pandoc finds the chapters' pictures in their folders and in the folders of the "
            "projects open in the windows that hold them. Returns a completion message. The calling window's "
            "`cancel_export`, its closing and the program's exit stop it."));

KESTRANE_COMMAND(cancel_export,
                 entry<fallible<void>>("cancel_export", Kind::sync, calling_window(), state<commands::ExportState>())
                     .doc("Stop the calling window's running export, or the conversion of its post: Pandoc, and "
                          "what it started, is ended at once, its temporary files go, and the export fails with "
                          "\"Export stopped before Pandoc finished\" (the conversion with \"Pandoc conversion failed: "
                          "stopped before Pandoc finished\") unless Pandoc had finished already. Nothing happens when "
                          "none runs."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline export_commands
