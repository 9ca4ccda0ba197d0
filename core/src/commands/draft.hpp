#pragma once

#include <optional>
#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Body of `read_draft_note`: the note's text, or none when no note exists
/// (or its place cannot be examined). A note that is not UTF-8 fails with
/// "IO error: stream did not contain valid UTF-8".
std::optional<std::string> read_draft_note(const std::string& project_dir, const std::string& file_path);

/// Body of `write_draft_note`: creates the drafts folder as needed and
/// replaces the note atomically. The project folder passes the file commands'
/// guard first, so a note is never written into a system folder or through a
/// ".." component.
void write_draft_note(const std::string& project_dir, const std::string& file_path, const std::string& content);

/// Body of `delete_draft_note`: removes the note when there is one.
void delete_draft_note(const std::string& project_dir, const std::string& file_path);

/// The commands `write_draft_note` and `delete_draft_note`: the bodies above,
/// and every window but the calling one hears of the note as of a change on
/// disk ("file-changed", with the note's new version, or without one for a
/// note deleted), so a tab there with it open takes it or asks.
void write_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                          const std::string& file_path, const std::string& content, AppHandle& app);
void delete_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                           const std::string& file_path, AppHandle& app);

/// Body of `has_draft_note`: whether the note exists; never fails.
bool has_draft_note(const std::string& project_dir, const std::string& file_path);

/// Binds the four draft-note commands.
void bind_draft_commands(command::CommandTable& table);

}  // namespace kestrane::commands
