/*
 * Declares two families of template. Project templates, built-in or the user's own, are listed,
 * used to create a project folder, made from a project, deleted or imported from a zip. Snippet
 * templates, bundled or stored in a project, are listed, read, written, renamed, deleted and
 * copied from the bundled set into a project. The commands that change a project's snippet files
 * take the calling window and the app handle, so the other windows hear of the change.
 * create_file_with_body serves snippet templates of mode new-file.
 */
#pragma once

// The template commands: project templates and snippet templates.

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "models/template.hpp"
#include "models/template_file.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline templates_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(list_templates, entry<fallible<std::vector<models::TemplateInfo>>>("list_templates", Kind::async)
                                     .doc("The project templates: the built-in ones and the user's own."));

// Returns the path of the created folder; `locale` chooses the language of the texts the template
// puts in it.
KESTRANE_COMMAND(
    create_project_from_template,
    entry<fallible<std::string>>("create_project_from_template", Kind::async, arg<std::string>("template_id"),
                                 arg<std::string>("project_name"), arg<std::string>("parent_dir"),
                                 arg<std::string>("locale"))
        .doc("Create the project folder `projectName` in `parentDir` from a template, with texts for `locale`. Returns "
             "the project's path."));

KESTRANE_COMMAND(
    default_project_location,
    entry<fallible<std::string>>("default_project_location", Kind::async)
        .doc("Where the new-project dialog proposes to create a project: the user's documents folder, else the "
             "home folder."));

// The result is the TemplateInfo of the new user template, of the same type that list_templates
// returns.
KESTRANE_COMMAND(save_project_as_template,
                 entry<fallible<models::TemplateInfo>>("save_project_as_template", Kind::async,
                                                       arg<std::string>("project_dir"),
                                                       arg<std::string>("template_name"))
                     .doc("Save a project as a user template named `templateName`."));

KESTRANE_COMMAND(delete_template, entry<fallible<void>>("delete_template", Kind::async, arg<std::string>("template_id"))
                                      .doc("Delete a user template."));

KESTRANE_COMMAND(import_template_zip,
                 entry<fallible<models::TemplateInfo>>("import_template_zip", Kind::async, arg<std::string>("zip_path"))
                     .doc("Import a user template from a zip archive."));

// With `project_dir` null, only the bundled snippet templates are listed.
KESTRANE_COMMAND(list_template_files,
                 entry<fallible<std::vector<models::TemplateFileSummary>>>(
                     "list_template_files", Kind::async, arg<std::optional<std::string>>("project_dir"))
                     .doc("The snippet templates: the bundled ones and, with `projectDir`, those of the project."));

// `source` tells whether `id` names a bundled template or one of the project.
KESTRANE_COMMAND(read_template_file,
                 entry<fallible<models::TemplateFile>>("read_template_file", Kind::async,
                                                       arg<models::TemplateSource>("source"), arg<std::string>("id"),
                                                       arg<std::optional<std::string>>("project_dir"))
                     .doc("One snippet template, bundled or of the project, with its body."));

// The optional `expected_version` guards against overwriting. The caller passes the version it
// read, or "" when it expects no file yet. If the file on disk holds another version, nothing is
// written and the error starts with "Changed on disk: ". When it is left out, no such check is
// described.
KESTRANE_COMMAND(write_template_file,
                 entry<fallible<models::TemplateFileSummary>>(
                     "write_template_file", Kind::async, calling_window(), arg<std::string>("project_dir"),
                     arg<std::string>("id"), arg<models::TemplateFrontMatterInput>("front_matter"),
                     arg<std::string>("body"), arg<std::optional<std::string>>("expected_version"), app_handle())
                     .doc("Write a snippet template of the project from its front matter and body. The other windows "
                          "get `file-changed` with its new version. With `expectedVersion` (the version read, \"\" "
                          "for a new template) nothing is written when the file holds another: the error starts "
                          "\"Changed on disk: \"."));

// The other windows get `file-renamed` here rather than `file-changed`.
KESTRANE_COMMAND(rename_template_file,
                 entry<fallible<models::TemplateFileSummary>>("rename_template_file", Kind::async, calling_window(),
                                                              arg<std::string>("project_dir"),
                                                              arg<std::string>("old_id"), arg<std::string>("new_id"),
                                                              app_handle())
                     .doc("Rename a snippet template of the project. The other windows get `file-renamed`."));

// The `file-changed` sent here carries no version, as no file is left to have one.
KESTRANE_COMMAND(delete_template_file,
                 entry<fallible<void>>("delete_template_file", Kind::async, calling_window(),
                                       arg<std::string>("project_dir"), arg<std::string>("id"), app_handle())
                     .doc("Delete a snippet template of the project. The other windows get `file-changed` without a "
                          "version."));

// With `new_id` null the copy takes the first free id; the returned summary tells which id was
// used.
KESTRANE_COMMAND(duplicate_bundled_template,
                 entry<fallible<models::TemplateFileSummary>>("duplicate_bundled_template", Kind::async,
                                                              calling_window(), arg<std::string>("project_dir"),
                                                              arg<std::string>("bundled_id"),
                                                              arg<std::optional<std::string>>("new_id"), app_handle())
                     .doc("Copy a bundled snippet template into the project, under `newId` or the first free id. The "
                          "other windows get `file-changed` with the copy's version."));

// Example: creating "notes.md" where "notes.md" and "notes 2.md" exist yields "notes 3.md", and
// the returned path is `dir` joined with that name. Through read_scope::ReadScope, `dir` must lie
// in a project open in a window, or the call fails without writing.
KESTRANE_COMMAND(
    create_file_with_body,
    entry<fallible<std::string>>("create_file_with_body", Kind::async, arg<std::string>("dir"),
                                 arg<std::string>("filename"), arg<std::string>("body"), state<read_scope::ReadScope>())
        .doc(
            "Create a file in `dir` with `body`; a taken `filename` gets \"stem 2.ext\", \"stem 3.ext\", ... as in the "
            "file tree's new-file flow. Returns the file's path (`dir` joined with the name). Serves templates of mode "
            "new-file, so that the "
            "front end need not clean the name, number it and write the file itself. `dir` is found in the project "
            "open in a window: a folder that leads out of it is refused and nothing is written."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline templates_commands
