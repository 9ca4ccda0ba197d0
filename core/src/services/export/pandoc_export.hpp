#pragma once

// Exporting manuscripts through Pandoc: the chosen files joined into one
// private input file, Pandoc run on it into the output the writer chose, and
// the writer's extra arguments kept from changing where the output goes or
// from running programs nobody asked for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/child_process.hpp"
#include "services/export/pandoc.hpp"

namespace kestrane::pandoc {

/// How long an export may run before Pandoc (and what it started, such as
/// a PDF engine) is ended.
inline constexpr std::chrono::minutes kExportLimit{30};

/// An export stopped before Pandoc ended: it wrote nothing more.
inline constexpr std::string_view kExportStopped = "Export stopped before Pandoc finished";

/// The opening of an export's failure when it could not tell where the
/// book's pictures lie, or read a chapter's own (the system would start no
/// more programs or open no more files); the system's reason follows. No
/// book is made rather than one missing pictures, or holding another
/// chapter's or a file outside the projects.
inline constexpr std::string_view kPicturesUnchecked =
    "No book was written: where its pictures lie could not be checked (close some programs and export again): ";

/// The opening of an export's failure when the joined book could not be cut
/// back into its chapters, nor its pictures told apart by their order, and
/// two chapters show different pictures by one name, which follows.
inline constexpr std::string_view kPicturesMixed =
    "No book was written: it could not be cut back into its chapters, and two of them show different pictures "
    "named: ";

/// The opening of an export's failure when the book's pictures are more, or
/// larger in all, than an export copies (kPictureFiles, kPictureBytes); the
/// first picture past them follows.
inline constexpr std::string_view kPicturesTooMany =
    "No book was written: its pictures are over 20000 files or 2 GiB in all, more than an export copies; the first "
    "past that: ";

/// How many pictures an export copies for Pandoc, and how many bytes of them in all.
inline constexpr std::size_t kPictureFiles = 20000;
inline constexpr std::uint64_t kPictureBytes = std::uint64_t{2} << 30;

/// The formats an export makes, in the order they are listed to the writer.
inline constexpr std::string_view kExportFormats[] = {"html", "pdf", "docx", "epub"};

/// What one of Pandoc's options takes after it: nothing, a value (after "="
/// or as the next argument; a short one also joined, "-cstyle.css"), or a
/// value only after "=" ("--mathjax=URL").
enum class OptionValue { none, required, optional };

/// One of Pandoc's command-line options: its long names (the second may be
/// empty), its one-letter names, and what it takes.
struct PandocOption {
  std::string_view long_names[2];
  std::string_view short_names;
  OptionValue value;
};

/// The options of the Pandoc the export runs (2.17), as its command line
/// reads them: a long one also by any prefix of its names that no other
/// option shares (the whole name of one always its own), short ones alone or
/// joined ("-sNcstyle.css"); "--" ends them, and every other argument is an
/// input file. The writer's extra arguments are read by it.
std::span<const PandocOption> pandoc_options();

/// The first of `extra` that may not reach Pandoc, or nothing. Refused: every
/// spelling Pandoc reads as its output file, its media folder, its log file,
/// a filter, a defaults file or run-time system options (long options by any
/// unambiguous abbreviation and in any case, short ones alone or in a
/// cluster, values attached or following); a format that names a script
/// rather than a format; a PDF engine given as a path rather than a name.
std::optional<std::string> first_refused_argument(const std::vector<std::string>& extra);

/// `text` without the front matter that opens it: a "---" block at its very
/// start, closed by a "---" or "..." line, whose lines are "key: value" pairs
/// as Pandoc reads them (a key of several words or quoted, a value that holds
/// no second "key:"), with their indented or listed values, comments and
/// blank lines. Any
/// other text between two "---" lines at the start (a scene break opening a
/// chapter) is the chapter's own and stays. Publishing takes front matter
/// out of a post by the same rule (files/frontMatter on the page), both held
/// to one table of cases.
std::string_view without_front_matter(std::string_view text);

/// The "title" of the front matter that opens a chapter (see above), as its
/// one line reads in YAML: plain (a comment after it dropped), single-quoted
/// or double-quoted; trimmed. Nothing when there is no front matter, no
/// title or an empty one. The page reads a chapter's title by the same rule
/// (files/frontMatter), held to the same cases.
std::optional<std::string> front_matter_title(std::string_view text);

/// The text of a chapter's first level-1 heading ("# …" without its closing
/// "#"s, or a line underlined with "="), after its front matter and outside
/// fenced or indented code, trimmed: "" for a heading without text, nothing
/// when there is none. A line ends at a line feed, with or without a
/// carriage return before it.
std::optional<std::string> first_heading(std::string_view text);

/// A chapter's title: its front matter's title, else its first level-1
/// heading; "" when it has neither.
std::string chapter_title(std::string_view text);

struct ExportJob {
  std::vector<std::string> input_files;
  std::string output_path;
  std::string format;
  std::vector<std::string> extra_args;
  /// The project folders open in the windows: each chapter is read through
  /// the owner of the one that holds it (else of its own folder), and Pandoc
  /// looks for pictures in the chapters' folders inside them and in those
  /// projects' folders, nowhere else (unless the writer's own options say).
  std::vector<std::string> projects = {};
  /// How many pictures the book may take in, and how many bytes of them in all.
  std::size_t picture_files = kPictureFiles;
  std::uint64_t picture_bytes = kPictureBytes;
};

/// Runs the export and gives "Export complete: {output}". The inputs are
/// read first, then joined (each followed by a blank line, and a code fence,
/// an HTML comment or an HTML element one leaves open closed at its end) into a file of a
/// new private folder in `temp_folder`, named after the output file (Pandoc
/// titles a page that has no title after it), which is removed whatever
/// happens, with what Pandoc and its PDF engine leave in it (it is their
/// temporary folder, TMPDIR). A filter of Pandoc's keeps each chapter's
/// pictures and links to headings and to other chapters its own in the book; `resolve` names the Pandoc to run, asked
/// only once the inputs have been read. Pandoc runs twice: first on the joined file, reading no picture, where the
/// filter leaves out what lies outside the projects and hands the book on with the pictures it may show; then on
/// what was handed on, reading only copies of those pictures, made in the private folder through the owner of the
/// project (or outside chapter's folder) each lies in, so that nothing outside comes in however the folders change
/// meanwhile. The writer's extra arguments are read as Pandoc reads them (see pandoc_options): their input files
/// are read by the first run only, after the chapters, and so are their reader, metadata and abbreviations options;
/// the files an EPUB's writer reads by name (cover, style sheets) are copied likewise when they lie inside. A file
/// or data folder the options or the front matter name relatively is the project's; one the project lacks is taken
/// from the writer's own Pandoc data folder where Pandoc looks there (a template, a citation style, a metadata
/// file), never from beside the book, else the export fails naming it.
/// Pandoc writes the book to a new hidden file beside the output (with its
/// extension), which takes the output's place, with the permissions of a file already there, only once Pandoc has
/// finished: a stopped or failed export leaves the output as it was, or
/// absent, and nothing beside it.
/// Throws AppError: InvalidInput for a format or an extra argument refused,
/// Io for an input that cannot be read or is not UTF-8 text (a chapter that
/// leads out of its project, or is a device or pipe, fails with the owner's
/// error and nothing is written), for an output folder that is missing or not
/// writable and for a Pandoc that cannot be started; Other "Pandoc not found.
/// …", kPicturesUnchecked and a reason, kPicturesMixed and a name, kPicturesTooMany and the first picture past the
/// bounds, "Pandoc error: {its standard error}" and, when
/// `cancel` fired before Pandoc ended (it is killed with what it started at once), kExportStopped.
std::string export_files(const ExportJob& job, const std::function<std::optional<Found>()>& resolve,
                         const std::filesystem::path& temp_folder = std::filesystem::temp_directory_path(),
                         std::chrono::milliseconds limit = kExportLimit, child_process::Cancel* cancel = nullptr);

}  // namespace kestrane::pandoc
