#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::pandoc {

/// The footnotes and link reference definitions of chapters joined into one
/// book. Pandoc reads the book as one text, where a label defined twice names
/// its first definition only: a later chapter's "[^1]" would show an earlier
/// chapter's note, and its "[source]" link would go to an earlier chapter's
/// address. Given the chapters in the book's order, each keeps its own.
class ChapterLabels {
 public:
  /// For `chapters`, the whole book: a label given to a chapter is one that
  /// no chapter writes in brackets, so none of them meets it by chance.
  explicit ChapterLabels(const std::vector<std::string>& chapters = {});

  /// `chapter` with each footnote and each link reference it defines under a
  /// label that an earlier chapter defined too renamed, in its definition and
  /// where the chapter refers to it, to a fresh label. A label is read as
  /// Pandoc reads it (with spaces, escaped brackets; a definition in a block
  /// quote or a list item). Code (blocks and spans), formulas ("$…$",
  /// "$$…$$"), HTML, autolinks and the addresses and titles of inline links
  /// are the chapter's text and stay; a reference to a label the chapter
  /// does not define names an earlier chapter's definition and stays. A link
  /// renamed shows the same text: "[Source][]" and "[Source]" become
  /// "[Source][fresh]".
  std::string own_labels(std::string_view chapter);

 private:
  std::string fresh_label(const std::string& key, const std::set<std::string>& own, const std::string& prefix);

  std::set<std::string> notes_;    // the footnote labels defined so far, compared as Pandoc does (see label_key)
  std::set<std::string> links_;    // the link labels defined so far, compared alike
  std::set<std::string> written_;  // every bracketed text of the book, as a label
};

}  // namespace kestrane::pandoc
