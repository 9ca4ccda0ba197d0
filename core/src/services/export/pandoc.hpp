#pragma once

// Finding the installed Pandoc and converting Markdown to HTML with it. Pandoc
// runs as a child process started with an argument list (never through a
// shell), fed through its standard input while its output is collected, and
// killed when it runs past its time limit.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/child_process.hpp"

namespace kestrane::pandoc {

/// Where an installed Pandoc is looked for after the search path.
std::vector<std::string> default_locations();

/// A working Pandoc: the text it is started by, and its version line.
struct Found {
  std::string path;
  std::string version;
};

/// How long a "--version" probe and a conversion may run.
inline constexpr std::chrono::seconds kProbeLimit{10};
inline constexpr std::chrono::seconds kConversionLimit{180};

/// The first line of `candidate --version`, "pandoc" when it prints nothing;
/// nothing when it cannot be started, fails, dies or overruns its limit.
/// Throws AppError (io) when it cannot be started for want of descriptors,
/// processes or memory: nothing tells then whether it is there.
std::optional<std::string> version(const std::string& candidate, std::chrono::milliseconds limit = kProbeLimit);

/// The trimmed override when it answers the probe, else `name` ("pandoc")
/// through the search path, else the first of `locations` that exists and
/// answers.
std::optional<Found> find(const std::optional<std::string>& override_path,
                          const std::vector<std::string>& locations = default_locations(),
                          const std::string& name = "pandoc");

/// The Markdown the editor writes and shows, named as Pandoc's reader:
/// CommonMark with GitHub's tables, strike-through, task lists and bare-URL
/// links, footnotes, and the editor's formula ($…$, $$…$$) and front-matter
/// syntax; headings get identifiers, for links and tables of contents.
/// Pandoc's own Markdown reads some of the same text differently (a table
/// right under a list item is part of the item there).
inline constexpr std::string_view kEditorMarkdown =
    "commonmark+pipe_tables+strikeout+task_lists+autolink_bare_uris+footnotes+tex_math_dollars+yaml_metadata_block"
    "+gfm_auto_identifiers";

/// The editor's Markdown without metadata blocks: a post's text, whose front
/// matter the page has taken out already.
inline constexpr std::string_view kPostMarkdown =
    "commonmark+pipe_tables+strikeout+task_lists+autolink_bare_uris+footnotes+tex_math_dollars+gfm_auto_identifiers";

/// A conversion whose cancel fired before Pandoc ended.
inline constexpr std::string_view kConversionStopped = "stopped before Pandoc finished";

/// Runs `program -f <kPostMarkdown> -t html` with the text on standard
/// input and gives standard output. Throws PublishError::Pandoc; when
/// `cancel` fired before Pandoc ended (it is killed at once), with
/// kConversionStopped.
std::string markdown_to_html(const std::optional<Found>& found, const std::string& markdown,
                             std::chrono::milliseconds limit = kConversionLimit,
                             child_process::Cancel* cancel = nullptr);

}  // namespace kestrane::pandoc
