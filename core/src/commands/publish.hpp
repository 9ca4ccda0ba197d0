#pragma once

// The publishing commands: channel settings, channel checks, post images,
// posts and the Markdown conversion before a post.

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/export_state.hpp"
#include "commands/post_image_types.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/child_process.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::commands {

/// The Pandoc found with the override stored in the settings under `data_root`;
/// `cancel`, when it fires, stops it (pandoc::markdown_to_html).
std::string convert_markdown_with_settings(const std::filesystem::path& data_root, const std::string& markdown,
                                           child_process::Cancel* cancel = nullptr);

/// The conversion of a post for `window`: one of the runs it waits on in
/// `runs`, which its Stop (`cancel_export`) and its closing end.
std::string convert_markdown_for_window(const std::filesystem::path& data_root, const std::string& markdown,
                                        const std::string& window, ExportState& runs);

/// Binds the publishing commands over the process's data root.
void bind_publish_commands(command::CommandTable& table);

/// Binds read_image_bytes.
void bind_image_host_commands(command::CommandTable& table);

/// The largest picture read_image_file hands to the page: well above what an
/// image host or a blog takes, and a reply several times its size.
inline constexpr std::uint64_t kImageReadLimit = std::uint64_t{32} << 20;

/// The bytes of a local image for an upload. Only files named as images
/// (png, jpg, jpeg, gif, webp, svg) whose content is a picture (its file
/// signature, or SVG markup) are read, and only where `scope` allows for the
/// open `windows` (inside a project open in one of them, or chosen by the
/// writer; judged where links lead), so that a document cannot have another
/// file sent out. A picture over kImageReadLimit is refused, since its bytes
/// reach the page as a list of numbers, several times their size. Throws
/// AppError: InvalidInput "not an image file: {}", PathNotAllowed "{}",
/// FileNotFound "{}", Io (also "File too large (over 32 MiB): {}").
std::vector<std::uint8_t> read_image_file(const std::string& path, const read_scope::ReadScope& scope,
                                          const std::vector<std::string>& windows);

/// The clipboard's image as PNG. Throws AppError Other: "clipboard init
/// failed: {}", "no image on clipboard: {}", "png header: {}", "png data: {}".
ClipboardImage clipboard_png(const ClipboardImageRead& read);

}  // namespace kestrane::commands
