#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrane::pandoc {

/// The footnotes of chapters joined into one book. Pandoc reads the book as
/// one text, where a label defined twice names its first definition only: a
/// later chapter's "[^1]" would show an earlier chapter's note, and its own
/// note would be lost. Given the chapters in the book's order, each keeps its
/// own notes.
class ChapterNotes {
 public:
  /// `chapter` with each footnote it defines under a label that an earlier
  /// chapter defined too renamed, in its definition and in its marks, to a
  /// label no chapter so far uses. Marks in code (blocks and spans) and in
  /// HTML blocks are the chapter's text and stay; a mark of a note the
  /// chapter does not define names an earlier chapter's note and stays.
  std::string own_notes(std::string_view chapter);

 private:
  std::set<std::string> defined_;  // the labels defined so far, compared as Pandoc does (ASCII case folded)
};

}  // namespace kestrane::pandoc
