// The footnote and link labels of a chapter joined after others (see
// ChapterLabels): renamed where an earlier chapter took them, and only where
// the chapter reads them as footnotes or link references.

#include "services/export/chapter_labels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrane::pandoc {
namespace {

// What the case shows, the chapter given in the second call, and the text own_labels must return
// for it.
struct Case {
  const char* what;
  std::string chapter;
  std::string joined;
};

// A mark and its definition are renamed together, while text the chapter reads as code, HTML, a
// formula, or a link's destination or title keeps "[^1]" as written.
TEST(ChapterLabels, ALabelAnEarlierChapterDefinedIsRenamedWhereItIsAFootnote) {
  // Each chapter is joined after the same first chapter, so a label is renamed only if that first
  // chapter also defines it; renamed labels take the case-folded form, as "[^One]" becomes
  // "[^one-2]".
  const Case cases[] = {
      {"a mark and its note", "A[^1].\n\n[^1]: B.\n", "A[^1-2].\n\n[^1-2]: B.\n"},
      {"labels compared as Pandoc does, case aside", "A[^One].\n\n[^ONE]: B.\n", "A[^one-2].\n\n[^one-2]: B.\n"},
      {"letters beyond ASCII folded too", "A[^öL].\n\n[^ÖL]: B.\n", "A[^öl-2].\n\n[^öl-2]: B.\n"},
      {"a name the chapter uses itself is passed over", "A[^1][^1-2].\n\n[^1]: B.\n[^1-2]: C.\n",
       "A[^1-3][^1-2].\n\n[^1-3]: B.\n[^1-2]: C.\n"},
      {"code spans and an escape stay", "`[^1]` ``a`[^1]`` \\[^1] [^1]\n\n[^1]: B.\n",
       "`[^1]` ``a`[^1]`` \\[^1] [^1-2]\n\n[^1-2]: B.\n"},
      {"a backtick that opens no span hides nothing", "`` a ` [^1]\n\n[^1]: B.\n", "`` a ` [^1-2]\n\n[^1-2]: B.\n"},
      {"code and HTML blocks stay", "```\n[^1]\n```\n\n<div>\n[^1]\n</div>\n\n    [^1]\n\n[^1]: B.\r\n",
       "```\n[^1]\n```\n\n<div>\n[^1]\n</div>\n\n    [^1]\n\n[^1-2]: B.\r\n"},
      {"an HTML block stays to the line that closes it", "<pre>\nx\n[^1]</pre>\n\n<!D[^1]>\n\n[^1]: B.\n",
       "<pre>\nx\n[^1]</pre>\n\n<!D[^1]>\n\n[^1-2]: B.\n"},
      {"a note defined in a block quote", "A[^1].\n\n> > [^1]: B.\n", "A[^1-2].\n\n> > [^1-2]: B.\n"},
      {"a mark of another chapter's note stays", "A[^1] and [^2].\n\n[^2]: B.\n", "A[^1] and [^2].\n\n[^2]: B.\n"},
      {"labels with spaces or an escaped bracket", "A[^a  b] and [^x\\]y].\n\n[^A b]: B.\n[^x\\]y]: C.\n",
       "A[^a b-2] and [^x\\]y-2].\n\n[^a b-2]: B.\n[^x\\]y-2]: C.\n"},
      {"a note defined in a list item", "A[^1].\n\n- [^1]: B.\n", "A[^1-2].\n\n- [^1-2]: B.\n"},
      {"HTML tags, autolinks and inline links' destinations and titles stay",
       "A[^1] <span title=\"[^1]\">x</span> <https://e.example/[^1]> [see [^1]](https://a.example/[^1] \"On [^1]\")\n"
       "\n[^1]: B.\n",
       "A[^1-2] <span title=\"[^1]\">x</span> <https://e.example/[^1]> [see [^1-2]](https://a.example/[^1] \"On "
       "[^1]\")\n"
       "\n[^1-2]: B.\n"},
      {"a declaration stays; \"<!\" opening none hides nothing", "A <!DOCTYPE x [^1]> <!X[^1] a > b [^1]\n\n[^1]: B.\n",
       "A <!DOCTYPE x [^1]> <!X[^1-2] a > b [^1-2]\n\n[^1-2]: B.\n"},
      {"formulas stay, a \"$\" that opens none hides nothing",
       "$x[^1]$ $$y\n[^1]$$ $a{$}[^1]$ $\\$[^1]$ and [^1], $5 [^1] $6\n\n[^1]: B.\n",
       "$x[^1]$ $$y\n[^1]$$ $a{$}[^1]$ $\\$[^1]$ and [^1-2], $5 [^1-2] $6\n\n[^1-2]: B.\n"},
  };
  for (const Case& one : cases) {
    // A new ChapterLabels per case keeps earlier cases' labels out, so each rename lands on "-2"
    // unless the chapter already holds that name.
    ChapterLabels notes;
    // The first call registers the note labels 1, one, Öl, "a b" and "x\]y"; its returned text is
    // not needed.
    notes.own_labels(
        "First[^1][^one][^Öl][^a b][^x\\]y].\n\n[^1]: Its note.\n[^one]: Another.\n[^Öl]: Oil.\n[^a b]: Spaced.\n"
        "[^x\\]y]: Escaped.\n");
    // The second call gives the chapter back with its clashing labels renamed; in the "passed
    // over" case "1-2" is already the chapter's, so "[^1]" becomes "[^1-3]".
    EXPECT_EQ(notes.own_labels(one.chapter), one.joined) << one.what;
  }
}

TEST(ChapterLabels, ALinkLabelAnEarlierChapterDefinedIsRenamedWhereItIsAReference) {
  // References keep the text they show: a shortcut "[source]" becomes "[source][source-2]", a
  // collapsed "[Source][]" gets the new label in its empty brackets, and a full reference has only
  // its label changed.
  const Case cases[] = {
      {"full, collapsed and shortcut references show what they showed",
       "[text][source], [Source][] and [source].\n\n[source]: https://b.example\n",
       "[text][source-2], [Source][source-2] and [source][source-2].\n\n[source-2]: https://b.example\n"},
      {"pictures too", "![alt][pic], ![pic][] and ![Pic].\n\n[PIC]: b.png\n",
       "![alt][pic-2], ![pic][pic-2] and ![Pic][pic-2].\n\n[pic-2]: b.png\n"},
      {"labels compared as Pandoc does: case folded, white space collapsed",
       "[a][SOURCE] and [b][ source\n  ] and [c][SSTRASSE].\n\n[Source]: /b\n[ßtrasse]: /s\n",
       "[a][source-2] and [b][source-2] and [c][sstrasse-2].\n\n[source-2]: /b\n[sstrasse-2]: /s\n"},
      {"Chinese labels, an ideographic space as a space", "见[来源　一]与[来源 一][]。\n\n[来源 一]: /c\n",
       "见[来源　一][来源 一-2]与[来源 一][来源 一-2]。\n\n[来源 一-2]: /c\n"},
      {"a paragraph indented by ideographic spaces is no code", "　　　　见[来源 一]。\n\n[来源 一]: /c\n",
       "　　　　见[来源 一][来源 一-2]。\n\n[来源 一-2]: /c\n"},
      {"code, HTML, autolinks, inline links and escapes stay",
       "`[source]` <https://x.example/[source]> <span title=\"[source]\">[source](https://c.example)</span> "
       "\\[source\\] [source]\n\n```\n[source]\n```\n\n<div>\n[source]\n</div>\n\n    [source]\n\n[source]: /b\n",
       "`[source]` <https://x.example/[source]> <span title=\"[source]\">[source](https://c.example)</span> "
       "\\[source\\] [source][source-2]\n\n```\n[source]\n```\n\n<div>\n[source]\n</div>\n\n    [source]\n\n"
       "[source-2]: /b\n"},
      {"formulas stay", "$x[source] + y[source]$ $$[Source]$$ and [source], $ [source] $\n\n[source]: /b\n",
       "$x[source] + y[source]$ $$[Source]$$ and [source][source-2], $ [source][source-2] $\n\n[source-2]: /b\n"},
      {"a \"<\" that opens no tag, nor an autolink, hides nothing; a tag's quoted \">\" ends none",
       "a<b, [source]; c>d. <b $x> [source] y$ </a [source]> <https://x [source]> <!-- a -- [source] --> "
       "<a title=\"x>[source]\"> <!---> [source] --> <a\nb='c'>[source] <!D[source]> <!DOCTYPE x [source]>\n\n"
       "[source]: /b\n",
       "a<b, [source][source-2]; c>d. <b $x> [source] y$ </a [source][source-2]> <https://x [source][source-2]> "
       "<!-- a -- [source][source-2] --> <a title=\"x>[source]\"> <!---> [source][source-2] --> "
       "<a\nb='c'>[source][source-2] <!D[source][source-2]> <!DOCTYPE x [source]>\n\n[source-2]: /b\n"},
      {"a bare address takes in its \"$\", which opens no formula",
       "https://e.example/$x [source] y$ www.e.example/a$b [source] c$ (ftp://e.example/$) [source] $d$ "
       "1https://e.example/$e [source] f$ https://e/$g [source] h$\n\n[source]: /b\n",
       "https://e.example/$x [source][source-2] y$ www.e.example/a$b [source][source-2] c$ (ftp://e.example/$) "
       "[source][source-2] $d$ 1https://e.example/$e [source] f$ https://e/$g [source] h$\n\n[source-2]: /b\n"},
      {"a domain's name ends with a letter or a digit, of any script; a space of any script ends an address",
       "https://a.e-example/$x [source] y$ https://a.例子.b.-/$x [source] y$ https://a，b.c/$x [source] y$ "
       "https://e.example　$x [source] y$ https://e-.example/$x [source] y$\n\n[source]: /b\n",
       "https://a.e-example/$x [source][source-2] y$ https://a.例子.b.-/$x [source][source-2] y$ https://a，b.c/$x "
       "[source] y$ https://e.example　$x [source] y$ https://e-.example/$x [source] y$\n\n[source-2]: /b\n"},
      {"linked pictures", "[![map][pic]][source] and [![Map](m.png)][Source].\n\n[source]: /b\n[pic]: b.png\n",
       "[![map][pic-2]][source-2] and [![Map](m.png)][source-2].\n\n[source-2]: /b\n[pic-2]: b.png\n"},
      {"a picture's text holding a link; a link's text holding one is none, nor is what follows it a destination",
       "![m [t](/u)][source] and [a [b](/u)](/x \"[source]\"); a note's mark is no link: [see [^1]][source].\n\n"
       "[source]: /b\n\n[^1]: A note.\n",
       "![m [t](/u)][source-2] and [a [b](/u)](/x \"[source][source-2]\"); a note's mark is no link: "
       "[see [^1-2]][source-2].\n\n[source-2]: /b\n\n[^1-2]: A note.\n"},
      {"a note's mark right before a reference", "Noted[^1][source].\n\n[source]: /b\n\n[^1]: A note.\n",
       "Noted[^1-2][source][source-2].\n\n[source-2]: /b\n\n[^1-2]: A note.\n"},
      {"two notes' marks right before a reference",
       "Noted[^1][^2][source], 注[^2][^1][来源 一]。\n\n[source]: /b\n[来源 一]: /c\n\n[^1]: A note.\n[^2]: Another.\n",
       "Noted[^1-2][^2][source][source-2], 注[^2][^1-2][来源 一][来源 一-2]。\n\n[source-2]: /b\n[来源 一-2]: /c\n\n"
       "[^1-2]: A note.\n[^2]: Another.\n"},
      {"a formula's closing \"$\" may open a line, after its indent or a block quote's marks",
       "> a $x [source]\n>   $ b [source]\n\n- c $y [source]\n  $ d [source] $e\n  f [source]\n\n[source]: /b\n",
       "> a $x [source]\n>   $ b [source][source-2]\n\n- c $y [source]\n  $ d [source][source-2] $e\n  f "
       "[source][source-2]\n\n[source-2]: /b\n"},
      {"an inline link's destination and title stay",
       "[t](https://x.example/[source] \"On [source]\") and [source]\n\n[source]: /b\n",
       "[t](https://x.example/[source] \"On [source]\") and [source][source-2]\n\n[source-2]: /b\n"},
      {"a code span over two lines stays", "`a\n[source]` b [source]\n\n[source]: /b\n",
       "`a\n[source]` b [source][source-2]\n\n[source-2]: /b\n"},
      {"references to labels the chapter does not define stay", "[a][pic], [source] and [aside].\n\n[own]: /o\n",
       "[a][pic], [source] and [aside].\n\n[own]: /o\n"},
      {"definitions in block quotes and list items",
       "> [source]: /b\n\n- [pic]: /q.png\n\n1. Item\n\n   [ẞtraße]: /s\n\n[source] ![pic] [ẞtraße]\n",
       "> [source-2]: /b\n\n- [pic-2]: /q.png\n\n1. Item\n\n   [sstrasse-2]: /s\n\n"
       "[source][source-2] ![pic][pic-2] [ẞtraße][sstrasse-2]\n"},
      {"a title stays; a line inside a paragraph defines nothing", "Text\n[source]: /b\n\n[source]: /c \"On [pic]\"\n",
       "Text\n[source][source-2]: /b\n\n[source-2]: /c \"On [pic]\"\n"},
      {"a title under its definition's address is the definition's", "[source]\n\n> [source]: /b\n> \"On [source]\"\n",
       "[source][source-2]\n\n> [source-2]: /b\n> \"On [source]\"\n"},
      {"an address under its label", "[source]\n\n[source]:\n  /b\n  'On [source]'\n",
       "[source][source-2]\n\n[source-2]:\n  /b\n  'On [source]'\n"},
      {"a block quote under a definition is none of it", "[source]: /b\n> \"See [source]\"\n",
       "[source-2]: /b\n> \"See [source][source-2]\"\n"},
      {"a line that opens as a definition and is none is text", "[source]: see below\n\n[source]: /b\n",
       "[source][source-2]: see below\n\n[source-2]: /b\n"},
      {"a task's box is no link", "- [x] Done\n- [X] Also\n> 1. [x]\n\nSee [x].\n\n[x]: /b\n",
       "- [x] Done\n- [X] Also\n> 1. [x]\n\nSee [x][x-2].\n\n[x-2]: /b\n"},
      {"footnotes are no links", "[^1] and [source]\n\n[^1]: Its own.\n\n[source]: /b\n",
       "[^1-2] and [source][source-2]\n\n[^1-2]: Its own.\n\n[source-2]: /b\n"},
      {"a note's indented paragraphs are the note's",
       "A[^1].\n\n[^1]: Note.\n\n    See [source] again.\n\n[source]: /b\n",
       "A[^1-2].\n\n[^1-2]: Note.\n\n    See [source][source-2] again.\n\n[source-2]: /b\n"},
      // Pandoc keeps no definition made inside a note (nor shows it).
      {"a line under a note's first is the note's", "[source]\n\n[^1]: Note.\n[source]: /b\n",
       "[source]\n\n[^1-2]: Note.\n[source]: /b\n"},
      {"a shortcut followed by a note's mark is no link", "[source][^1]\n\n[^1]: Note.\n\n[source]: /b\n",
       "[source][^1-2]\n\n[^1-2]: Note.\n\n[source-2]: /b\n"},
      {"lines ended by CR LF", "See [source].\r\n\r\n[source]: /b\r\n",
       "See [source][source-2].\r\n\r\n[source-2]: /b\r\n"},
      // "[a][b]" with "b" defined nowhere leaves "[b][source]" a full
      // reference, which the rewrite would take apart.
      {"a chapter cmark would read otherwise goes as written", "[a][b][source]\n\n[source]: /b\n",
       "[a][b][source]\n\n[source]: /b\n"},
  };
  for (const Case& one : cases) {
    // Each case starts from a new ChapterLabels so only the first chapter's labels count as taken.
    ChapterLabels labels;
    // The first chapter defines source, x, pic, ẞtraße and "来源 一" as links and 1 as a note; a
    // reference is renamed only where the joined chapter defines the same label itself, so
    // "[a][pic]" stays in a chapter lacking a pic definition.
    labels.own_labels(
        "[source] ![pic] [^1]\n\n[source]: https://a.example\n[x]: /a\n[pic]: a.png\n[ẞtraße]: /s\n[来源 一]: /c\n"
        "[^1]: A note.\n");
    // Labels match as Pandoc matches them: "SSTRASSE" and "ßtrasse" both fold to "sstrasse", which
    // also names the new label.
    EXPECT_EQ(labels.own_labels(one.chapter), one.joined) << one.what;
  }
}

// A label given to a chapter is none that any chapter writes in brackets:
// text that reads "[source-2]" stays text, and a mark "[^1-2]" (or
// "[^ 1-3 ]", the same to Pandoc) no note's.
TEST(ChapterLabels, AFreshLabelIsNoneTheBookWrites) {
  // The third chapter defines nothing but writes "[source-2]", "[^1-2]" and "[^ 1-3 ]" in
  // brackets.
  const std::vector<std::string> book = {"[source]: /a\n\n[^1]: A.\n", "[source]\n\n[source]: /b\n\n[^1]\n\n[^1]: B.\n",
                                         "Plain [source-2] and [^1-2], [^ 1-3 ].\n"};
  // Built from the whole book, so labels written in any chapter, even one not joined yet, count as
  // taken.
  ChapterLabels labels(book);
  // The first chapter takes "source" and note 1; its returned text is not checked.
  labels.own_labels(book[0]);
  // Worked: "source-2" is written in the third chapter, so the link becomes "source-3"; "1-2" is
  // written and "[^ 1-3 ]" reads as "1-3", so the note skips to "1-4".
  EXPECT_EQ(labels.own_labels(book[1]), "[source][source-3]\n\n[source-3]: /b\n\n[^1-4]\n\n[^1-4]: B.\n");
  // The third chapter defines no label, so nothing in it clashes and it comes back as given, its
  // "[source-2]" still plain text.
  EXPECT_EQ(labels.own_labels(book[2]), book[2]);
}

// Outside input: a line of backtick runs that close nothing is read in one pass.
TEST(ChapterLabels, ManyBacktickRunsThatCloseNothingAreReadOnce) {
  std::string line = "[^1]: Its note.\n";
  // Runs of 1 to 3999 backticks, each length used once, so no run meets a closing run of its own
  // length; together they hold 7,998,000 backticks.
  for (int length = 1; length < 4000; ++length) line += std::string(static_cast<std::size_t>(length), '`') + "a";
  ChapterLabels notes;
  // The line, opening with a note definition, is the first chapter, so note 1 is taken.
  notes.own_labels(line);
  // Joined again with a mark at the end, the mark follows every open run; both it and the
  // definition are renamed, so no run hid them as code.
  const std::string joined = notes.own_labels(line + "[^1]");
  EXPECT_TRUE(joined.ends_with("[^1-2]"));
  EXPECT_TRUE(joined.starts_with("[^1-2]: Its note."));
}

// Outside input: a paragraph of many lines that look like definitions, of
// many brackets left open with many links after them, and of many "<" that
// open no tag or comment, is read in one pass too.
TEST(ChapterLabels, AParagraphOfManyLookalikesIsReadOnce) {
  std::string chapter = "Text\n";
  // Inside the paragraph begun by "Text", these 200000 lines define nothing, so each "[source]" is
  // a shortcut reference to the definition at the end.
  for (int i = 0; i < 200000; ++i) chapter += "[source]: /x\n";
  // Then come 100000 unclosed brackets, 100000 inline links after them, 100000 "<!-- -" that never
  // close a comment, and 200000 "<a " before a single ">".
  for (int i = 0; i < 100000; ++i) chapter += "[";
  for (int i = 0; i < 100000; ++i) chapter += "[t](/u)";
  for (int i = 0; i < 100000; ++i) chapter += "<!-- -";
  for (int i = 0; i < 200000; ++i) chapter += "<a ";
  // Only this last definition, after the blank line, is one, and it clashes with the first
  // chapter's "source".
  chapter += ">\n\n[source]: /b\n";
  ChapterLabels labels;
  labels.own_labels("[source]: /a\n");
  const std::string joined = labels.own_labels(chapter);
  // Each lookalike line gains the new label after its "[source]", showing the lines were read as
  // references, not definitions.
  EXPECT_TRUE(joined.starts_with("Text\n[source][source-2]: /x\n[source][source-2]: /x\n"));
  // The text before the blank line stays as written and the real definition is renamed to
  // "source-2".
  EXPECT_TRUE(joined.ends_with("<a >\n\n[source-2]: /b\n"));
}

}  // namespace
}  // namespace kestrane::pandoc
