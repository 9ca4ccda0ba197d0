// The footnote labels of a chapter joined after others (see ChapterNotes):
// renamed where an earlier chapter took them, and only where the chapter
// reads them as footnotes.

#include "services/export/chapter_notes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kestrane::pandoc {
namespace {

struct Case {
  const char* what;
  std::string chapter;
  std::string joined;
};

TEST(ChapterNotes, ALabelAnEarlierChapterDefinedIsRenamedWhereItIsAFootnote) {
  const Case cases[] = {
      {"a mark and its note", "A[^1].\n\n[^1]: B.\n", "A[^1-2].\n\n[^1-2]: B.\n"},
      {"labels compared as Pandoc does, case aside", "A[^One].\n\n[^ONE]: B.\n", "A[^one-2].\n\n[^one-2]: B.\n"},
      {"a name the chapter uses itself is passed over", "A[^1][^1-2].\n\n[^1]: B.\n[^1-2]: C.\n",
       "A[^1-3][^1-2].\n\n[^1-3]: B.\n[^1-2]: C.\n"},
      {"code spans and an escape stay", "`[^1]` ``a`[^1]`` \\[^1] [^1]\n\n[^1]: B.\n",
       "`[^1]` ``a`[^1]`` \\[^1] [^1-2]\n\n[^1-2]: B.\n"},
      {"a backtick that opens no span hides nothing", "`` a ` [^1]\n\n[^1]: B.\n", "`` a ` [^1-2]\n\n[^1-2]: B.\n"},
      {"code and HTML blocks stay", "```\n[^1]\n```\n\n<div>\n[^1]\n</div>\n\n    [^1]\n\n[^1]: B.\r\n",
       "```\n[^1]\n```\n\n<div>\n[^1]\n</div>\n\n    [^1]\n\n[^1-2]: B.\r\n"},
      {"a note defined in a block quote", "A[^1].\n\n> > [^1]: B.\n", "A[^1-2].\n\n> > [^1-2]: B.\n"},
      {"a mark of another chapter's note stays", "A[^1] and [^2].\n\n[^2]: B.\n", "A[^1] and [^2].\n\n[^2]: B.\n"},
  };
  for (const Case& one : cases) {
    ChapterNotes notes;
    notes.own_notes("First[^1][^one].\n\n[^1]: Its note.\n[^one]: Another.\n");
    EXPECT_EQ(notes.own_notes(one.chapter), one.joined) << one.what;
  }
}

// Outside input: a line of backtick runs that close nothing is read in one pass.
TEST(ChapterNotes, ManyBacktickRunsThatCloseNothingAreReadOnce) {
  std::string line = "[^1]: Its note.\n";
  for (int length = 1; length < 4000; ++length) line += std::string(static_cast<std::size_t>(length), '`') + "a";
  ChapterNotes notes;
  notes.own_notes(line);
  const std::string joined = notes.own_notes(line + "[^1]");
  EXPECT_TRUE(joined.ends_with("[^1-2]"));
  EXPECT_TRUE(joined.starts_with("[^1-2]: Its note."));
}

}  // namespace
}  // namespace kestrane::pandoc
