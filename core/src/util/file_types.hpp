#pragma once

// The one table of the writer's file types: which files are a writer's text,
// boards and pictures. Every part of the back end that chooses files by kind
// (opening, search, snapshots, sync, pictures) asks it, and the page gets the
// same table through its bindings (WRITER_FILE_TYPES).

#include <array>
#include <optional>
#include <string_view>

namespace kestrane::file_types {

enum class Kind {
  text,     // manuscripts, notes and data the editor opens as text
  board,    // ".canvas" and ".kanban" boards (JSON the boards edit)
  picture,  // pictures a chapter shows
};

struct FileType {
  std::string_view extension;  // lower case, without the dot
  Kind kind;
  std::string_view media_type;
};

inline constexpr std::array<FileType, 16> kFileTypes{{
    {"md", Kind::text, "text/markdown"},
    {"markdown", Kind::text, "text/markdown"},
    {"txt", Kind::text, "text/plain"},
    {"json", Kind::text, "application/json"},
    {"jsonl", Kind::text, "application/jsonl"},
    {"csv", Kind::text, "text/csv"},
    {"canvas", Kind::board, "application/json"},
    {"kanban", Kind::board, "application/json"},
    {"png", Kind::picture, "image/png"},
    {"jpg", Kind::picture, "image/jpeg"},
    {"jpeg", Kind::picture, "image/jpeg"},
    {"gif", Kind::picture, "image/gif"},
    {"webp", Kind::picture, "image/webp"},
    {"svg", Kind::picture, "image/svg+xml"},
    {"bmp", Kind::picture, "image/bmp"},
    {"ico", Kind::picture, "image/x-icon"},
}};

/// The type of a file by the extension of its name (the last component of
/// `path`; after the last dot, compared without regard to ASCII case; a name
/// that only begins with a dot has none). Nothing for any other file.
std::optional<FileType> file_type(std::string_view path);

/// Whether the file is of `kind`.
bool is_kind(std::string_view path, Kind kind);

/// Whether the file is any of the writer's: text, board or picture.
bool is_writer_file(std::string_view path);

/// The word for a kind: "text", "board" or "picture".
std::string_view kind_name(Kind kind);

}  // namespace kestrane::file_types
