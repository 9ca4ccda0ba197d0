#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// Why a write of a draft note that named the text it started from wrote
/// nothing (the command answers null when it wrote).
struct DraftNoteWrite {
  /// Not written: the note no longer holds the text the write started from
  /// (another window or program wrote it since); the text it holds now, ""
  /// when there is none.
  std::optional<std::string> changed;
  /// Not written: no file is at the path in the project any more (renamed,
  /// moved or deleted since), so the note would be no file's.
  bool file_gone = false;

  bool operator==(const DraftNoteWrite&) const = default;
};

constexpr auto wire_shape(wire::type<DraftNoteWrite>) {
  return wire::record<DraftNoteWrite>(
      "DraftNoteWrite", "kestrane_lib::commands::draft",
      wire::field("changed", &DraftNoteWrite::changed)
          .doc("Not written: the note changed since the text the write started from; the text it holds now "
               "(\"\" when there is none)."),
      wire::field("file_gone", &DraftNoteWrite::file_gone)
          .doc("Not written: no file is at the path in the project any more (renamed, moved or deleted)."));
}

}  // namespace kestrane::commands
