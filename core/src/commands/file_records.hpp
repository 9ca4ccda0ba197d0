#pragma once

#include <cstddef>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// One hit of a project-wide search.
struct SearchMatch {
  std::string file_path;
  std::string file_name;
  std::size_t line_number = 0;
  std::string line_text;
  std::size_t match_start = 0;
  std::size_t match_end = 0;
};

constexpr auto wire_shape(wire::type<SearchMatch>) {
  return wire::record<SearchMatch>(
      "SearchMatch", "kestrane_lib::commands::file", wire::field("file_path", &SearchMatch::file_path),
      wire::field("file_name", &SearchMatch::file_name), wire::field("line_number", &SearchMatch::line_number),
      wire::field("line_text", &SearchMatch::line_text), wire::field("match_start", &SearchMatch::match_start),
      wire::field("match_end", &SearchMatch::match_end));
}

/// A text file as `read_file` found it.
struct TextFile {
  std::string text;
  /// "UTF-8", or the encoding it was found in (and is written back in).
  std::string encoding;
  /// The version of the bytes read; a save names it to replace exactly them.
  std::string version;
};

constexpr auto wire_shape(wire::type<TextFile>) {
  return wire::record<TextFile>(
      "TextFile", "kestrane_lib::commands::file", wire::field("text", &TextFile::text),
      wire::field("encoding", &TextFile::encoding).doc("\"UTF-8\", or the encoding the file is written back in."),
      wire::field("version", &TextFile::version).doc("The version of the bytes read: their digest."));
}

/// What `write_file` did.
struct WrittenFile {
  /// The version now on disk: the one written, or, on a conflict, the one found.
  std::string version;
  /// The file was no longer the version the write named: nothing was written.
  bool conflict = false;
};

constexpr auto wire_shape(wire::type<WrittenFile>) {
  return wire::record<WrittenFile>(
      "WrittenFile", "kestrane_lib::commands::file",
      wire::field("version", &WrittenFile::version)
          .doc("The version now on disk: the one written, or on a conflict the one found."),
      wire::field("conflict", &WrittenFile::conflict)
          .doc("The file had changed since the version the write named; nothing was written."));
}

}  // namespace kestrane::commands
