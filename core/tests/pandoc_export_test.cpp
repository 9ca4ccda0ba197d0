// Exporting through Pandoc: the installed Debian pandoc making HTML, Word and
// EPUB files (opened and read back), a stand-in that records what it is
// given, the refusals, and the guard on the writer's extra arguments as a
// table of spellings, each checked against what the installed pandoc does
// with it.

#include "services/export/pandoc_export.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "commands/export.hpp"
#include "services/encoding/png_encode.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/dispatch/app_error.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "util/unique_fd.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::error_of;
using test::read_all;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

std::optional<pandoc::Found> installed() { return pandoc::find(std::nullopt); }

/// What a stand-in for Pandoc does first when run on the joined input (a
/// file ".md"): hands on the book with no picture to copy, as the chapter
/// filter does.
const std::string kHandsOn = "case \"$1\" in *.md) d=$(dirname \"$1\"); : > \"$d/wanted\"; : > \"$d/renamed\";; esac\n";

/// A member of a zip file, through unzip.
std::string zip_member(const fs::path& archive, const std::string& member) {
  const auto result = test::run_child({"unzip", "-p", archive.string(), member});
  return result.out;
}

/// The pictures a Word or EPUB book holds (its members under a "media/" folder).
std::set<std::string> held_media(const fs::path& book) {
  std::set<std::string> held;
  std::istringstream members(test::run_child({"unzip", "-Z1", book.string()}).out);
  for (std::string member; std::getline(members, member);) {
    if (member.find("media/") != std::string::npos) held.insert(zip_member(book, member));
  }
  return held;
}

TEST(PandocExport, TheInstalledPandocMakesHtmlWordAndEpubFiles) {
  ASSERT_TRUE(installed()) << "pandoc is installed by scripts/setup";
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto one = book.write_file("01.md", "# Chapter One\n\nIt was a *dark* night.");
  const auto two = book.write_file("02.md", "# 第二章\n\n夜色很深。\n");
  const std::vector<std::string> inputs = {one.string(), two.string()};

  const auto html = out.path() / "book.html";
  EXPECT_EQ(pandoc::export_files({inputs, html.string(), "html", {"--metadata=title:My Book"}}, installed, temp.path()),
            "Export complete: " + html.string());
  const std::string page = read_all(html);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 80);  // standalone
  EXPECT_NE(page.find("<title>My Book</title>"), std::string::npos);
  EXPECT_NE(page.find(">Chapter One</h1>"), std::string::npos);
  EXPECT_NE(page.find("<em>dark</em>"), std::string::npos);
  EXPECT_NE(page.find("夜色很深。"), std::string::npos);

  const auto docx = out.path() / "book.docx";
  pandoc::export_files({inputs, docx.string(), "docx", {}}, installed, temp.path());
  const std::string document = zip_member(docx, "word/document.xml");
  EXPECT_NE(document.find("Chapter One"), std::string::npos) << document.substr(0, 200);
  EXPECT_NE(document.find("第二章"), std::string::npos);
  EXPECT_NE(document.find("夜色很深。"), std::string::npos);

  const auto epub = out.path() / "book.epub";
  pandoc::export_files({inputs, epub.string(), "epub", {"--metadata=title:My Book"}}, installed, temp.path());
  EXPECT_EQ(zip_member(epub, "mimetype"), "application/epub+zip");
  const std::string listing = test::run_child({"unzip", "-Z1", epub.string()}).out;
  std::string chapters;
  std::istringstream lines(listing);
  for (std::string member; std::getline(lines, member);) {
    if (member.ends_with(".xhtml") && member.find("/text/ch") != std::string::npos)
      chapters += zip_member(epub, member);
  }
  EXPECT_NE(chapters.find("Chapter One"), std::string::npos);
  EXPECT_NE(chapters.find("夜色很深。"), std::string::npos);

  // Every export's input file is gone afterwards.
  EXPECT_TRUE(entries(temp.path()).empty());
}

/// The `src` of every picture in an HTML page.
std::vector<std::string> picture_sources(const std::string& page) {
  std::vector<std::string> sources;
  for (std::size_t at = page.find("<img"); at != std::string::npos; at = page.find("<img", at + 1)) {
    const std::size_t start = page.find("src=\"", at);
    if (start == std::string::npos) break;
    const std::size_t end = page.find('"', start + 5);
    sources.push_back(page.substr(start + 5, end - start - 5));
  }
  return sources;
}

/// One red pixel.
const std::string kRedPixel =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00"
    "\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82"s;

// A Chinese novel with chapters in volume folders, as the editor shows it: a
// table typed right under a list, struck-through text, each chapter's front
// matter, and a picture named relative to its chapter.
TEST(PandocExport, TheBookComesOutAsTheEditorShowsIt) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::string picture = kRedPixel;
  book.write_file("images/灯塔.png", picture);
  const auto one = book.write_file("第一卷/第一章.md",
                                   "---\ntitle: 雾港\n---\n# 第一章\n\n- 灯塔\n- 码头\n| 地点 | 时间 |\n| --- | --- |\n"
                                   "| 雾港 | 清晨 |\n\n~~旧稿~~\n");
  const auto two =
      book.write_file("第一卷/第二章.md", "---\nauthor: 某\n---\n# 第二章\n\n![灯塔](../images/灯塔.png)\n");
  const std::vector<std::string> inputs = {one.string(), two.string()};
  const std::vector<std::string> projects = {book.path().string()};

  const auto html = out.path() / "雾港.html";
  pandoc::export_files({inputs, html.string(), "html", {}, projects}, installed, temp.path());
  const std::string page = read_all(html);
  EXPECT_NE(page.find("<title>雾港</title>"), std::string::npos);
  EXPECT_NE(page.find("<th>地点</th>"), std::string::npos) << page;
  EXPECT_NE(page.find("<del>旧稿</del>"), std::string::npos);
  EXPECT_EQ(page.find("author"), std::string::npos);  // the second chapter's metadata is not text
  // The picture is beside the page, where its link leads.
  const auto sources = picture_sources(page);
  ASSERT_EQ(sources.size(), 1u) << page;
  EXPECT_TRUE(sources[0].starts_with("雾港_files/")) << sources[0];
  EXPECT_EQ(read_all(out.path() / sources[0]), picture);

  const auto docx = out.path() / "雾港.docx";
  pandoc::export_files({inputs, docx.string(), "docx", {}, projects}, installed, temp.path());
  const std::string document = zip_member(docx, "word/document.xml");
  EXPECT_NE(document.find("<w:tbl>"), std::string::npos);
  EXPECT_NE(document.find("地点"), std::string::npos);
  EXPECT_NE(test::run_child({"unzip", "-Z1", docx.string()}).out.find("media/"), std::string::npos);

  const auto epub = out.path() / "雾港.epub";
  pandoc::export_files({inputs, epub.string(), "epub", {}, projects}, installed, temp.path());
  std::string chapters;
  std::istringstream lines(test::run_child({"unzip", "-Z1", epub.string()}).out);
  for (std::string member; std::getline(lines, member);) {
    if (member.ends_with(".xhtml") && member.find("/text/ch") != std::string::npos)
      chapters += zip_member(epub, member);
  }
  EXPECT_NE(chapters.find("<table"), std::string::npos) << chapters;
  EXPECT_NE(chapters.find("地点"), std::string::npos);
}

struct TitleCase {
  std::string name;
  std::string text;
  std::optional<std::string> title;
  std::string chapter;
};

constexpr auto wire_shape(wire::type<TitleCase>) {
  return wire::record<TitleCase>("TitleCase", "tests", wire::field("case", &TitleCase::name),
                                 wire::field("text", &TitleCase::text), wire::field("title", &TitleCase::title),
                                 wire::field("chapter", &TitleCase::chapter));
}

// The same table runs against the page's reading (app/src/lib/files/frontMatter.test.ts).
TEST(PandocExport, AChaptersTitleAsTheSharedTableSays) {
  const auto cases =
      wire::from_text<std::vector<TitleCase>>(read_all(fs::path(KESTRANE_TEST_FIXTURES) / "chapter_title_cases.json"));
  ASSERT_GT(cases.size(), 10u);
  for (const TitleCase& c : cases) {
    EXPECT_EQ(pandoc::front_matter_title(c.text), c.title) << c.name;
    EXPECT_EQ(pandoc::chapter_title(c.text), c.chapter) << c.name;
  }
}

struct FrontMatterCase {
  std::string name;
  std::string text;
  std::string body;
};

constexpr auto wire_shape(wire::type<FrontMatterCase>) {
  return wire::record<FrontMatterCase>("FrontMatterCase", "tests", wire::field("case", &FrontMatterCase::name),
                                       wire::field("text", &FrontMatterCase::text),
                                       wire::field("body", &FrontMatterCase::body));
}

// What is front matter and what a chapter's own text, as publishing takes it
// out of a post (app/src/lib/publish/pipeline.test.ts runs the same table).
TEST(PandocExport, FrontMatterAsTheSharedTableSays) {
  const auto cases = wire::from_text<std::vector<FrontMatterCase>>(
      read_all(fs::path(KESTRANE_TEST_FIXTURES) / "front_matter_cases.json"));
  ASSERT_GT(cases.size(), 10u);
  for (const FrontMatterCase& c : cases) EXPECT_EQ(pandoc::without_front_matter(c.text), c.body) << c.name;
}

/// The text of an HTML page's body.
std::string body_of(const std::string& page) {
  const std::size_t start = page.find("<body>");
  return start == std::string::npos ? page : page.substr(start);
}

/// The chapters written into `book` as 0.md, 1.md, ... in order; their paths.
std::vector<std::string> write_chapters(const test::TempDir& book, const std::vector<std::string>& chapters) {
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    inputs.push_back(book.write_file(std::to_string(i) + ".md", chapters[i]).string());
  }
  return inputs;
}

// A "---" block opening a chapter that is not front matter (a scene break) is
// the chapter's text: the installed Pandoc puts it in the book, whether the
// chapter opens the book (where Pandoc would read any YAML it finds there as
// the book's metadata) or follows another, and it never titles the book.
TEST(PandocExport, AChaptersOpeningSceneReachesTheBook) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  struct Chapter {
    std::string path;
    std::vector<std::string> texts;  // what must reach the book's body, and only it
  };
  const auto chapter = [&book](const std::string& name, const std::string& text, std::vector<std::string> texts) {
    return Chapter{book.write_file(name, text).string(), std::move(texts)};
  };
  const Chapter opens = chapter("01.md", "---\nShe said: wait.\n---\n\nThe fog lifted over the harbour.\n",
                                {"She said: wait.", "The fog lifted over the harbour."});
  const Chapter follows = chapter("02.md", "---\n\nThe rain had stopped.\n\n---\n\nMorning came.\n",
                                  {"The rain had stopped.", "Morning came."});
  const Chapter titled = chapter("03.md", "---\ntitle: 第三章\n---\n\nNight.\n", {"Night."});
  // Read as metadata, this block would fail the export.
  const Chapter unreadable = chapter("04.md", "---\nRain: wind: sun.\n---\n\nThe gulls came back.\n",
                                     {"Rain: wind: sun.", "The gulls came back."});
  const auto html = out.path() / "雾港.html";
  for (const std::vector<Chapter>& chapters :
       {std::vector<Chapter>{opens, follows}, std::vector<Chapter>{unreadable, opens},
        std::vector<Chapter>{titled, follows, opens}}) {
    std::vector<std::string> inputs;
    for (const Chapter& one : chapters) inputs.push_back(one.path);
    pandoc::export_files({inputs, html.string(), "html", {}}, installed, temp.path());
    const std::string page = read_all(html);
    const std::string head = page.substr(0, page.find("<body>"));
    const std::string body = body_of(page);
    for (const Chapter& one : chapters) {
      for (const std::string& text : one.texts) {
        EXPECT_NE(body.find(text), std::string::npos) << text << " in\n" << page;
        EXPECT_EQ(head.find(text), std::string::npos) << text << " in\n" << page;
      }
    }
  }
}

// A chapter that ends inside a code fence or an HTML comment it never closed
// ends there in the book, as in the editor: every later chapter still reaches
// the installed Pandoc as its own text, the open block keeps what it holds,
// and a fence a chapter closed itself is left as it is.
TEST(PandocExport, WhatAChapterLeavesOpenEndsWithIt) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::vector<std::pair<std::string, std::string>> chapters = {
      {"backticks", "# One\n\n```poem\nlet tide = 1;"},
      {"tildes, indented, with a shorter run inside", "# Two\n\n  ~~~~~\nsail\n~~~\n"},
      {"a comment", "# Three\n\n<!-- a note to self\nstill the note\n"},
      {"a fence inside a list item", "# Four\n\n- harbour\n\n  ````\n  anchor\n"},
      {"a fence in a quote, Windows line ends", "# Five\r\n\r\n> ```\r\n> gull\r\n"},
      {"a closed fence holding a shorter run", "# Six\n\n````\n```\nrope\n````\n\nThe end.\n"},
      {"indented code whose first line reads as a fence", "# Seven\n\n    ```\n    chart\n"},
      {"raw HTML that runs to its closing tag", "# Eight\n\n<pre>\nketch  and  yawl\n"},
      {"the last chapter", "# Nine\n\nThe tide turned.\n"},
  };
  std::vector<std::string> texts;
  for (const auto& chapter : chapters) texts.push_back(chapter.second);
  const std::vector<std::string> inputs = write_chapters(book, texts);
  const auto html = out.path() / "book.html";
  pandoc::export_files({inputs, html.string(), "html", {}}, installed, temp.path());
  const std::string body = body_of(read_all(html));
  for (const std::string heading : {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"}) {
    EXPECT_NE(body.find(">" + heading + "</h1>"), std::string::npos) << heading << " in\n" << body;
  }
  for (const std::string code : {"let tide = 1;</code>", "sail\n~~~</code>", "<code>anchor</code>", "gull</code>",
                                 "<code>```\nrope</code>", "<code>```\nchart</code>"}) {
    EXPECT_NE(body.find(code), std::string::npos) << code << " in\n" << body;
  }
  EXPECT_NE(body.find("<!-- a note to self\nstill the note\n"), std::string::npos) << body;
  EXPECT_NE(body.find("<pre>\nketch  and  yawl\n"), std::string::npos) << body;
  EXPECT_NE(body.find("<p>The end.</p>"), std::string::npos) << body;
  EXPECT_NE(body.find("<p>The tide turned.</p>"), std::string::npos) << body;
  EXPECT_EQ(body.find("```</"), std::string::npos) << body;  // no closing line of ours shows as code
}

// An HTML element a chapter's raw HTML leaves open ends with the chapter, as
// it does when the chapter is shown alone: the next chapter is not folded
// into a "<details>", set inside an aside or bold. Elements the chapter
// closed itself, or that close themselves, get no closing tag of ours.
TEST(PandocExport, AnHtmlElementAChapterLeavesOpenEndsWithIt) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  struct Case {
    std::string name;
    std::string chapter;
    std::vector<std::string> elements;  // those counted in the page before the next chapter
    std::string unclosed = {};          // an element of which no closing tag may show
  };
  const std::vector<Case> cases = {
      {"a div", "# One\n\n<div class=\"aside\">\n\nAn aside.\n", {"div"}},
      {"details, no line end", "# One\n\n<details>\n<summary>More</summary>\n\nHidden text.", {"details", "summary"}},
      {"bold left open in a paragraph", "# One\n\nThe <b>storm began.\n", {"b"}},
      {"nested, one closed, in a quote", "# One\n\n> <div><div class=\"x\">\n>\n> </div>\n>\n> Quoted.\n", {"div"}},
      {"a font tag with a '>' in a value, then a comment",
       "# One\n\n<font title=\"a>b\" color=red>\n\n<!-- <div> -->\n",
       {"font"},
       "div"},
      {"closed, and void ones", "# One\n\n<div>\n\nIn.\n\n</div>\n\n<br><img src=\"x.png\"/><hr>\n", {"div"}, "br"},
      {"a tag in code is text", "# One\n\n`<div>` and\n\n    <details>\n", {}, "div"},
      {"a paragraph's own tag", "# One\n\n<p>Set by hand.\n", {}, "p"},
      // A formula's "<E>" is no element: a closing tag for it would leave
      // an EPUB's chapter no well-formed XHTML.
      {"tags in formulas", "# One\n\nThe mean energy $<E>$ and $$<b>x$$ grow.\n", {"b"}, "e"},
      {"tags beside formulas, a code span, a '$' that opens none",
       "# One\n\n$x$ and <i>slanted $y$, `$`<s>$ and $ 5 <u>here\n",
       {"i", "s", "u"}},
  };
  const auto html = out.path() / "book.html";
  for (const Case& c : cases) {
    const std::vector<std::string> inputs = write_chapters(book, {c.chapter, "# Next\n\nAfter.\n"});
    pandoc::export_files({inputs, html.string(), "html", {}}, installed, temp.path());
    const std::string body = body_of(read_all(html));
    const std::size_t next = body.find("<h1 id=\"next\">");
    ASSERT_NE(next, std::string::npos) << c.name << "\n" << body;
    const std::string before = body.substr(0, next);
    for (const std::string& element : c.elements) {
      std::size_t opened = 0;
      std::size_t closed = 0;
      for (std::size_t at = before.find("<" + element); at != std::string::npos;
           at = before.find("<" + element, at + 1)) {
        const char after = before[at + 1 + element.size()];
        opened += after == '>' || after == ' ' ? 1 : 0;
      }
      for (std::size_t at = before.find("</" + element + ">"); at != std::string::npos;
           at = before.find("</" + element + ">", at + 1)) {
        ++closed;
      }
      EXPECT_EQ(opened, closed) << c.name << ": <" << element << "> in\n" << body;
    }
    if (!c.unclosed.empty()) {
      EXPECT_EQ(before.find("</" + c.unclosed + ">"), std::string::npos) << c.name << "\n" << body;
    }
    EXPECT_NE(body.find("<p>After.</p>"), std::string::npos) << c.name << "\n" << body;
  }
}

// A chapter whose first line is indented, or that opens with a list, opens
// a block of its own, as it does alone, whatever the chapter before it ends
// in: a list, a note or indented code does not take it in.
TEST(PandocExport, AChapterOpeningIndentedIsNoPartOfTheOneBefore) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::vector<std::string> chapters = {
      "# One\n\n- harbour\n- pier",
      "  It began indented.\n",
      "    let tide = 2;\n",
      "Calm[^calm].\n\n[^calm]: Calm water.",
      "\n\n   Set apart.\n",
      "\t(a tab)\n",
      "1. Anna\n2. Boris\n",
      "\n1. First step\n",
      "- gull\n",
      "- tern\n",
  };
  const std::vector<std::string> inputs = write_chapters(book, chapters);
  const auto html = out.path() / "book.html";
  pandoc::export_files({inputs, html.string(), "html", {}}, installed, temp.path());
  const std::string body = body_of(read_all(html));
  for (const std::string block :
       {"<li>pier</li>\n</ul>", "\n<p>It began indented.</p>", "\n<pre><code>let tide = 2;</code></pre>",
        "\n<p>Set apart.</p>", "\n<pre><code>(a tab)</code></pre>", "<p>Calm water.<a",
        // Each list numbered from its own start, its items as tight as written.
        "<li>Boris</li>\n</ol>", "<ol type=\"1\">\n<li>First step</li>\n</ol>", "<li>gull</li>\n</ul>",
        "<ul>\n<li>tern</li>"}) {
    EXPECT_NE(body.find(block), std::string::npos) << block << " in\n" << body;
  }
}

// Chapters that each number their footnotes from 1: in the book every note
// is its own chapter's, as each chapter shows it alone, labels alike in any
// letter case too, labels with spaces and notes defined in a list item. A
// mark in code, in a formula or in an address stays as written, and a chapter that
// defines no note of that label still points at the earlier chapter's.
TEST(PandocExport, EachChapterKeepsItsOwnFootnotes) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::vector<std::string> chapters = {
      "# One\n\nFog[^1] and rain[^Rain].\n\n[^1]: Note of one.\n[^Rain]: Rain of one.\n[^öl]: Oil of one.\n"
      "[^a b]: Sea of one.\n",
      "# Two\n\nGulls[^1], `code [^1]`, $x[^1]$ and rain[^rain].\n\n```\n[^1]: fenced, as written\n```\n\n"
      "[^1]: Note of two.\n[^rain]: Rain of two.\n",
      "# Three\r\n\r\nTide[^1] and oil[^ÖL].\r\n\r\n[^1]: Note of three.\r\n[^Öl]: Oil of three.\r\n",
      "# Four\n\nAs in chapter one[^Rain].\n",
      "# Five\n\nSea[^a  b], <https://e.example/[^1]> and [sky](https://s.example/[^1]).\n\n- [^A b]: Sea of five.\n",
  };
  const std::vector<std::string> inputs = write_chapters(book, chapters);
  const auto html = out.path() / "book.html";
  // Formulas as their TeX, to be read back.
  pandoc::export_files({inputs, html.string(), "html", {"--wrap=none", "--mathjax"}}, installed, temp.path());
  const std::string body = body_of(read_all(html));
  // Notes are numbered in the order their marks are met (a mark met again
  // repeats its note); each holds its own chapter's words.
  const std::vector<std::string> notes = {"Note of one.",   "Rain of one.",  "Note of two.", "Rain of two.",
                                          "Note of three.", "Oil of three.", "Rain of one.", "Sea of five."};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::string item = "<li id=\"fn" + std::to_string(i + 1) + "\" role=\"doc-endnote\"><p>" + notes[i];
    EXPECT_NE(body.find(item), std::string::npos) << item << " in\n" << body;
  }
  EXPECT_EQ(body.find("id=\"fn9\""), std::string::npos) << body;
  EXPECT_NE(body.find("<code>code [^1]</code>"), std::string::npos) << body;
  EXPECT_NE(body.find("<span class=\"math inline\">\\(x[^1]\\)</span>"), std::string::npos) << body;
  EXPECT_NE(body.find("href=\"https://e.example/[^1]\">https://e.example/[^1]</a>"), std::string::npos) << body;
  EXPECT_NE(body.find("href=\"https://s.example/[^1]\">sky</a>"), std::string::npos) << body;
  EXPECT_NE(body.find("[^1]: fenced, as written"), std::string::npos) << body;
}

// Chapters that each define a link under the same label: in the book every
// reference goes where its own chapter's definition says, written in any of
// the three forms, with the label in other letter case, as a picture, in a
// note's second paragraph, or defined in a block quote or a list item. Code
// and formulas stay as written, text in brackets that no chapter defines stays text, and
// a chapter that defines no such label still reaches the earlier chapter's
// address. A definition's title under its address is the definition's. A
// linked picture, a "<" that opens no tag, a bare address holding "$" and a
// note's mark right before a reference leave the chapter's links its own.
TEST(PandocExport, EachChaptersLinksGoWhereItsOwnDefinitionsSay) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::vector<std::string> chapters = {
      "# One\n\nOne cites [the source][source] and ![map][pic].\n\n[source]: https://a.example/one\n[pic]: one.png\n",
      "# Two\n\nTwo cites [Source][] and [source] and [其他].[^1]\n\n> [SOURCE]: https://b.example/two \"Two's\"\n\n"
      "[其他]: https://b.example/qita\n\n[^1]: A note.\n\n    Its second paragraph cites [source].\n",
      "# Three\n\nThree cites [x][Source] and ![map][PIC], `[source]`, $f[source]$ and [aside].\n\n- [source]: "
      "https://c.example/three\n"
      "\n[pic]: three.png\n",
      "# Four\n\nFour cites [source] of chapter one.\n",
      "# Five\n\nFive cites [source].\n\n[source]: https://e.example/five\n  \"On [source]\"\n",
      "# Six\n\nSix cites [![map][pic]][source], a<b, [source]; c>d, https://f.example/$5 [source] 6$ and a "
      "note[^6][source].\n\n[source]: https://f.example/six\n[pic]: three.png\n\n[^6]: Six's note.\n",
  };
  // Two pictures told apart by their bytes (a PNG reads on past its end).
  const std::string one_picture = kRedPixel + "one"s;
  const std::string three_picture = kRedPixel + "three"s;
  book.write_file("one.png", one_picture);
  book.write_file("three.png", three_picture);
  const std::vector<std::string> inputs = write_chapters(book, chapters);
  const auto html = out.path() / "book.html";
  pandoc::export_files({inputs, html.string(), "html", {"--wrap=none", "--mathjax"}, {book.path().string()}}, installed,
                       temp.path());
  const std::string body = body_of(read_all(html));
  // Every link and picture of the book, in order, as what it shows and where it goes.
  std::vector<std::string> found;
  const std::regex element(R"re(<a href="([^"]*)"( title="[^"]*")?>([^<]*)</a>|<img src="([^"]*)" alt="([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), element); it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    if (match[1].matched) {
      found.push_back(match[3].str() + " → " + match[1].str() + match[2].str());
      continue;
    }
    const std::string picture = read_all(out.path() / match[4].str());
    found.push_back(match[5].str() + " → " +
                    (picture == one_picture     ? "one.png"
                     : picture == three_picture ? "three.png"
                                                : match[4].str()));
  }
  const std::vector<std::string> expected = {
      "the source → https://a.example/one",
      "map → one.png",
      "Source → https://b.example/two title=\"Two&#39;s\"",
      "source → https://b.example/two title=\"Two&#39;s\"",
      "其他 → https://b.example/qita",
      "x → https://c.example/three",
      "map → three.png",
      "source → https://a.example/one",
      "source → https://e.example/five title=\"On [source]\"",
      "map → three.png",  // in a link to https://f.example/six, below
      "source → https://f.example/six",
      "https://f.example/$5 → https://f.example/$5",
      "source → https://f.example/six",
      "source → https://f.example/six",
      "source → https://b.example/two title=\"Two&#39;s\"",  // in the note, after the book
  };
  EXPECT_EQ(found, expected) << body;
  EXPECT_NE(body.find("<a href=\"https://f.example/six\"><img src="), std::string::npos) << body;
  EXPECT_NE(body.find("<code>[source]</code>, <span class=\"math inline\">\\(f[source]\\)</span> and [aside]."),
            std::string::npos)
      << body;
}

// Front matter the editor shows as such reaches the installed Pandoc as the
// book's metadata however it is laid out: with a blank line under its
// opening line (which Pandoc alone would print as a rule and a heading), with
// keys whose letters carry marks, or quoted keys, which Pandoc reads as keys
// too. Nothing of it is printed in the book, and the
// chapters' text all is.
TEST(PandocExport, FrontMatterLaidOutAsTheEditorTakesItIsNeverPrinted) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto html = out.path() / "book.html";
  const std::string later = book.write_file("later.md", "# Later\n\nThe tide turned.\n").string();
  for (const std::string front :
       {"---\n\nsubtitle: Harbour lights\n---\n", "---\r\n \r\nsubtitle: Harbour lights\r\n...\r\n",
        "---\nशीर्षक: Harbour lights\n---\n", "---\ncate\u0301gorie: Harbour lights\n---\n",
        "---\n\"sub title\": 'Harbour lights'\n---\n"}) {
    const std::string first = book.write_file("first.md", front + "\nThe fog lifted.\n").string();
    for (const auto& inputs : {std::vector<std::string>{first, later}, std::vector<std::string>{later, first}}) {
      pandoc::export_files({inputs, html.string(), "html", {}}, installed, temp.path());
      const std::string body = body_of(read_all(html));
      EXPECT_EQ(body.find("Harbour lights"), std::string::npos) << front << body;
      EXPECT_EQ(body.find("<hr"), std::string::npos) << front << body;
      EXPECT_NE(body.find("The fog lifted."), std::string::npos) << front << body;
      EXPECT_NE(body.find("The tide turned."), std::string::npos) << front << body;
    }
  }
}

// Without a title given, a page is titled after the book's file (Pandoc
// names it after its input, which is named so), never after the program's
// own temporary file.
TEST(PandocExport, APageWithoutATitleIsNamedAfterTheBooksFile) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto chapter = book.write_file("01.md", "# 第一章\n\n雾从海上来。\n");
  const auto html = out.path() / "雾港 上卷.html";
  pandoc::export_files({{chapter.string()}, html.string(), "html", {}}, installed, temp.path());
  const std::string page = read_all(html);
  EXPECT_NE(page.find("<title>雾港 上卷</title>"), std::string::npos) << page;
  EXPECT_EQ(page.find("kestrane"), std::string::npos) << page;
  EXPECT_TRUE(entries(temp.path()).empty());
}

// Pandoc finds each chapter's pictures where the editor shows them from: the
// chapter's folder (whatever its name, a ":" in it too), then the folder of
// the open project that holds it. Folders outside the open projects are not
// searched.
TEST(PandocExport, PicturesAreFoundInTheChaptersFoldersInsideTheOpenProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir elsewhere;
  test::TempDir out;
  test::TempDir temp;
  const std::string red = std::string("\x89PNG\r\n\x1a\n", 8) + "red";
  const std::string blue = std::string("\x89PNG\r\n\x1a\n", 8) + "blue";
  const std::string green = std::string("\x89PNG\r\n\x1a\n", 8) + "green";
  book.write_file("第一部: 雾/灯塔.png", red);
  book.write_file(".kestrane/images/paste-1.png", blue);
  elsewhere.write_file("码头.png", green);
  const auto one = book.write_file("第一部: 雾/第一章.md", "# 一\n\n![灯塔](灯塔.png)\n");
  // Written by an earlier version: named from the project folder.
  const auto two = book.write_file("第一部: 雾/第二章.md", "# 二\n\n![贴图](.kestrane/images/paste-1.png)\n");
  const auto three = elsewhere.write_file("第三章.md", "# 三\n\n![码头](码头.png)\n");
  const auto html = out.path() / "书.html";
  pandoc::export_files(
      {{one.string(), two.string(), three.string()}, html.string(), "html", {}, {book.path().string()}}, installed,
      temp.path());
  const std::string page = read_all(html);
  std::vector<std::string> found;
  for (const std::string& source : picture_sources(page)) found.push_back(read_all(out.path() / source));
  EXPECT_EQ(found, (std::vector<std::string>{red, blue})) << page;
  EXPECT_NE(page.find("码头"), std::string::npos);  // left as its description
  EXPECT_TRUE(entries(temp.path()).empty());
}

/// The `href` of each link of an HTML page, by the text it shows.
std::map<std::string, std::string> link_targets(const std::string& page) {
  std::map<std::string, std::string> targets;
  const std::regex link(R"re(<a href="([^"]*)"[^>]*>([^<]*)</a>)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
    targets[(*it)[2]] = (*it)[1];
  return targets;
}

// Chapters in volume folders, written as each reads alone: in the book a
// picture of the same name in two chapters' folders is each chapter's own,
// a link to a heading of the chapter leads to that chapter's heading (not an
// earlier chapter's of the same text), and a link to another chapter's file,
// with a heading or without (its first heading, a front-matter title too),
// leads to it in the book. A link to a file that is no chapter stays.
TEST(PandocExport, EachChaptersPicturesAndLinksAreItsOwnInTheBook) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::string red = kRedPixel;
  const std::string blue = std::string("\x89PNG\r\n\x1a\n", 8) + "blue";
  book.write_file("第一卷/img/map.png", red);
  book.write_file("第二卷/img/map.png", blue);
  const auto one = book.write_file("第一卷/ch1.md",
                                   "---\ntitle: Chapter One\n---\n\n## Notes\n\n![Map one](img/map.png)\n\n"
                                   "[see one](#notes), [next](ch2.md), [storm](../第二卷/ch3.md#the-storm).\n");
  const auto two = book.write_file("第一卷/ch2.md",
                                   "# 第二章\r\n\r\n## Notes\r\n\r\n[see two](#notes), [back](ch1.md), "
                                   "[list](notes.txt).\r\n");
  const auto three =
      book.write_file("第二卷/ch3.md",
                      "# Chapter Three\n\n## The Storm\n\n![Map three](img/map.png)\n\n## Notes\n\n"
                      "[see three](#notes)[^1]\n\n[^1]: [top](#the-storm) and [first](../第一卷/ch1.md#notes)");
  const std::vector<std::string> inputs = {one.string(), two.string(), three.string()};
  const std::vector<std::string> projects = {book.path().string()};

  const auto html = out.path() / "书.html";
  pandoc::export_files({inputs, html.string(), "html", {"--wrap=none"}, projects}, installed, temp.path());
  const std::string page = read_all(html);
  std::vector<std::string> pictures;
  for (const std::string& source : picture_sources(page)) pictures.push_back(read_all(out.path() / source));
  EXPECT_EQ(pictures, (std::vector<std::string>{red, blue})) << page;
  std::vector<std::string> notes;  // the id of each "Notes" heading, in order
  const std::regex heading(R"re(<h2 id="([^"]*)">Notes</h2>)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), heading); it != std::sregex_iterator(); ++it)
    notes.push_back((*it)[1]);
  ASSERT_EQ(notes.size(), 3u) << page;
  const std::map<std::string, std::string> expected = {
      {"see one", "#" + notes[0]}, {"see two", "#" + notes[1]}, {"see three", "#" + notes[2]},
      {"next", "#第二章"},         {"back", "#chapter-one"},    {"storm", "#the-storm"},
      {"top", "#the-storm"},       {"first", "#" + notes[0]},   {"list", "notes.txt"}};
  std::map<std::string, std::string> got = link_targets(page);
  std::erase_if(got,
                [](const auto& link) { return link.first.empty() || link.first == "1" || link.first == "↩︎"; });
  EXPECT_EQ(got, expected) << page;

  // Word and EPUB books hold each chapter's picture.
  for (const std::string format : {"docx", "epub"}) {
    const auto file = out.path() / ("书." + format);
    pandoc::export_files({inputs, file.string(), format, {}, projects}, installed, temp.path());
    const std::set<std::string> held = held_media(file);
    EXPECT_EQ(held, (std::set<std::string>{red, blue})) << format;
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A chapter can name any file as a picture: one outside the open projects
// (by "..", by its full path, through a link in the project) is left out of
// the book, as a picture not found is, rather than copied into it.
TEST(PandocExport, APictureOutsideTheProjectStaysOutOfTheBook) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir out;
  test::TempDir temp;
  const std::string secret = std::string("\x89PNG\r\n\x1a\n", 8) + "secret";
  const auto private_file = outside.write_file("id.png", secret);
  book.write_file("img/map.png", kRedPixel);
  std::filesystem::create_symlink(private_file, book.path() / "img" / "linked.png");
  const std::string up = "../../" + outside.path().filename().string() + "/id.png";
  const std::string full = private_file.string();
  const auto chapter =
      book.write_file("part/ch.md", "---\ncover-image: " + full + "\n---\n# One\n\n![own](../img/map.png)\n\n![up](" +
                                        up + ")\n\n![full](" + full + "?x=1)\n\n![address](file://" + full +
                                        ")\n\n![link](../img/linked.png)\n\n" + "<img src=\"" + full +
                                        "\">\n\nText <img alt=x src=" + full + "> inline.\n");
  const std::vector<std::string> projects = {book.path().string()};
  for (const std::string format : {"docx", "epub"}) {
    SCOPED_TRACE(format);
    const auto file = out.path() / ("book." + format);
    pandoc::export_files({{chapter.string()}, file.string(), format, {}, projects}, installed, temp.path());
    const std::set<std::string> held = held_media(file);
    EXPECT_EQ(held, (std::set<std::string>{kRedPixel}));
  }
  // A chapter outside the open projects may show a picture of its own folder.
  test::TempDir loose;
  const auto map = loose.write_file("map.png", kRedPixel);
  const auto alone = loose.write_file("alone.md", "# Alone\n\n![own](" + map.string() + ")\n\n![full](" + full + ")\n");
  const auto epub = out.path() / "alone.epub";
  pandoc::export_files({{alone.string()}, epub.string(), "epub", {}, projects}, installed, temp.path());
  const std::set<std::string> held = held_media(epub);
  EXPECT_EQ(held, (std::set<std::string>{kRedPixel}));

  const auto html = out.path() / "book.html";
  pandoc::export_files({{chapter.string()}, html.string(), "html", {}, projects}, installed, temp.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out.path())) {
    if (entry.is_regular_file()) {
      EXPECT_NE(read_all(entry.path()), secret) << entry.path();
    }
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// The ways a file outside the projects reached a Word or EPUB book past the
// chapters' own pictures: a picture or raw HTML in a front-matter value (a
// title, an abstract), and a name Pandoc reads as a path though it opens like
// an address ("x:/../..", through a folder "x:"), and raw HTML naming it by
// a character reference. A raw HTML block left out keeps each chapter's
// pictures its own.
TEST(PandocExport, FrontMatterPicturesAndOneLetterSchemesStayInsideTheProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir out;
  test::TempDir temp;
  const std::string secret = std::string("\x89PNG\r\n\x1a\n", 8) + "secret";
  const std::string blue = std::string("\x89PNG\r\n\x1a\n", 8) + "blue";
  const std::string full = outside.write_file("id.png", secret).string();
  book.write_file("a/img/map.png", kRedPixel);
  book.write_file("b/img/map.png", blue);
  std::filesystem::create_directories(book.path() / "a" / "x:");
  const std::string drive = "x:/../../../" + outside.path().filename().string() + "/id.png";
  const auto one =
      book.write_file("a/ch1.md", "---\ntitle: \"Book ![t](" + full + ")\"\nabstract: \"Text <img src='" + full +
                                      "'>\"\nsubtitle: \"![s](" + drive + ")\"\n---\n# One\n\n<p><img src=\"" + full +
                                      "\"></p>\n\n![one](img/map.png)\n\n![drive](" + drive + ")\n");
  // Raw HTML naming it by character references the EPUB writer decodes: any named one, one without ";"
  // (and a number too large for a character, which is no reason to fail).
  outside.write_file("café/id.png", secret);
  const std::string accented = (outside.path() / "caf").string();
  const auto two = book.write_file("b/ch2.md", "# Two\n\n![two](img/map.png)\n\nA <video poster=\"" + accented +
                                                   "&eacute;/id.png\"></video> and <img src=\"" + accented +
                                                   "&eacute/id&period;png\"> <img src=\"x&#99999999999;\">.\n");
  const std::vector<std::string> projects = {book.path().string()};
  for (const std::string format : {"docx", "epub"}) {
    SCOPED_TRACE(format);
    const auto file = out.path() / ("book." + format);
    pandoc::export_files({{one.string(), two.string()}, file.string(), format, {}, projects}, installed, temp.path());
    const std::set<std::string> held = held_media(file);
    EXPECT_EQ(held, (std::set<std::string>{kRedPixel, blue}));
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// Raw HTML is taken into an EPUB whichever of its formats it is marked as,
// where the writer reads the chapters as Pandoc's own Markdown.
TEST(PandocExport, RawHtmlOfEachHtmlFormatStaysInsideTheProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir out;
  test::TempDir temp;
  const std::string secret = std::string("\x89PNG\r\n\x1a\n", 8) + "secret";
  const std::string full = outside.write_file("id.png", secret).string();
  book.write_file("img/map.png", kRedPixel);
  const auto chapter =
      book.write_file("ch.md", "# One\n\n```{=html4}\n<img src=\"" + full + "\">\n```\n\nA `<img src=\"" + full +
                                   "\">`{=html4} and `<img src=\"" + full + "\">`{=html5}.\n\n![own](img/map.png)\n");
  const auto file = out.path() / "book.epub";
  pandoc::export_files({{chapter.string()}, file.string(), "epub", {"-f", "markdown"}, {book.path().string()}},
                       installed, temp.path());
  EXPECT_EQ(held_media(file), (std::set<std::string>{kRedPixel}));
  EXPECT_TRUE(entries(temp.path()).empty());
}

// Telling where a big book's pictures lead takes a few processes, not one or
// more for each picture (a few hundred pictures took many times Pandoc's own
// run), and every picture still goes in.
TEST(PandocExport, ABookOfManyPicturesIsCheckedInAFewProcesses) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  test::TempDir tools;
  const auto calls = tools.path() / "calls";
  test::write_script(tools, "realpath", "echo >> '" + calls.string() + "'; exec /usr/bin/realpath \"$@\"");
  std::string text = "# Pictures\n";
  std::set<std::string> pictures;
  for (int i = 0; i < 60; ++i) {
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::to_string(i);
    book.write_file("img/p" + std::to_string(i) + ".png", bytes);
    pictures.insert(bytes);
    text += "\n![p](img/p" + std::to_string(i) + ".png)\n";
  }
  const auto chapter = book.write_file("ch.md", text);
  const auto file = out.path() / "book.epub";
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", (tools.path().string() + ":" + saved_path).c_str(), 1);
  pandoc::export_files({{chapter.string()}, file.string(), "epub", {}, {book.path().string()}}, installed, temp.path());
  ::setenv("PATH", saved_path.c_str(), 1);
  const std::set<std::string> held = held_media(file);
  EXPECT_EQ(held, pictures);
  EXPECT_LE(read_all(calls).size(), 2u);
}

// The book is titled after the project (the page sets the title), each
// chapter's front-matter title stays its heading, and a formula in the HTML
// is MathML, shown without the network.
TEST(PandocExport, TheBookIsTitledAsGivenAndEachChapterKeepsItsOwnTitle) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto one = book.write_file("第一卷/第一章.md", "---\ntitle: 第一章 雾起\n---\n\n雾从海上来，$E = mc^2$。\n");
  const auto two = book.write_file("第一卷/第二章.md", "---\ntitle: '第二章 潮声'\n---\n# 第二章 潮\n\n潮来了。\n");
  const std::vector<std::string> inputs = {one.string(), two.string()};
  const std::vector<std::string> title = {"--metadata=title:雾港"};

  const auto html = out.path() / "雾港.html";
  pandoc::export_files({inputs, html.string(), "html", title}, installed, temp.path());
  const std::string page = read_all(html);
  EXPECT_NE(page.find("<title>雾港</title>"), std::string::npos);
  EXPECT_EQ(page.find("<title>第一章"), std::string::npos);
  EXPECT_NE(page.find(">第一章 雾起</h1>"), std::string::npos) << page;
  // A chapter that opens with its own heading keeps it, without a second one.
  EXPECT_NE(page.find(">第二章 潮</h1>"), std::string::npos);
  EXPECT_EQ(page.find("第二章 潮声"), std::string::npos);
  EXPECT_NE(page.find("<math"), std::string::npos) << page;
  EXPECT_EQ(page.find("mathjax"), std::string::npos);
  EXPECT_EQ(page.find("katex"), std::string::npos);
  EXPECT_EQ(page.find("$E"), std::string::npos);

  const auto docx = out.path() / "雾港.docx";
  pandoc::export_files({inputs, docx.string(), "docx", title}, installed, temp.path());
  EXPECT_NE(zip_member(docx, "docProps/core.xml").find("<dc:title>雾港</dc:title>"), std::string::npos);
  const std::string document = zip_member(docx, "word/document.xml");
  EXPECT_NE(document.find("第一章 雾起"), std::string::npos);
  EXPECT_LT(document.find("雾港"), document.find("第一章 雾起"));  // the title page first

  const auto epub = out.path() / "雾港.epub";
  pandoc::export_files({inputs, epub.string(), "epub", title}, installed, temp.path());
  std::string package;
  std::string chapters;
  std::istringstream lines(test::run_child({"unzip", "-Z1", epub.string()}).out);
  for (std::string member; std::getline(lines, member);) {
    if (member.ends_with(".opf")) package += zip_member(epub, member);
    if (member.ends_with(".xhtml") && member.find("/text/ch") != std::string::npos)
      chapters += zip_member(epub, member);
  }
  EXPECT_NE(package.find(">雾港</dc:title>"), std::string::npos) << package;
  EXPECT_NE(chapters.find("第一章 雾起"), std::string::npos);
}

TEST(PandocExport, PandocGetsAPrivateJoinedInputAndTheArgumentsInOrder) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir book;
  const auto record = tools.path() / "record";
  fs::create_directory(record);
  // The first run (of the joined input) hands on the book and no picture to copy; the second makes it.
  const std::string stand_in =
      test::write_script(tools, "pandoc",
                         "r='" + record.string() +
                             "'\n"
                             "case \"$1\" in *.json) printf '%s\\n' \"$@\" > \"$r/made\"; "
                             "echo chatter; exit 0;; esac\n"
                             "printf '%s\\n' \"$@\" > \"$r/args\"\n"
                             "cp \"$1\" \"$r/input\"; stat -c %a \"$1\" > \"$r/mode\"\n"
                             "d=$(dirname \"$1\"); stat -c %a \"$d\" > \"$r/folder\"\n"
                             "ls \"$d\" | grep -v '[.]md$' | while read l; do "
                             "readlink \"$d/$l\"; done > \"$r/links\"\n"
                             ": > \"$d/wanted\"; : > \"$d/renamed\"; cp \"$1\" \"${1%.md}.json\"\n"
                             "echo chatter");
  const auto lines_of = [](const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream text(read_all(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  };
  auto resolve = [&] { return std::optional<pandoc::Found>(pandoc::Found{stand_in, "pandoc 9"}); };
  const auto a = book.write_file("a.md", "A");
  const auto b = book.write_file("b.md", "B\n");
  const auto copy = book.write_file("b (outside 2026-12-13 22-47-48).md", "old B\n");
  const auto conflict = book.write_file("a.conflict-20261213T224748-2.md", "their A\n");
  const std::string output = (book.path() / "out.html").string();

  // The book already there keeps its permissions when the new one takes its place.
  book.write_file("out.html", "the last export");
  fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A kept copy of another version is left out of the book.
  pandoc::export_files({{a.string(), copy.string(), b.string(), conflict.string()}, output, "html", {"--toc", "-N"}},
                       resolve, temp.path());
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_all(record / "input"), "A\n\nB\n\n\n");
  EXPECT_EQ(read_all(record / "mode"), "600\n");
  std::vector<std::string> arguments = lines_of(record / "args");
  ASSERT_EQ(arguments.size(), 11u);
  // A file named after the book's, in a folder of the export's own that only its user can use.
  EXPECT_EQ(fs::path(arguments[0]).filename(), "out.md");
  const std::string own = fs::path(arguments[0]).parent_path().string();
  EXPECT_TRUE(fs::path(own).filename().string().starts_with("kestrane-export-"));
  EXPECT_EQ(fs::path(own).parent_path(), temp.path());
  EXPECT_EQ(read_all(record / "folder"), "700\n");
  // The first run reads it and hands the book on, the writer's options before the reading ones.
  EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            (std::vector<std::string>{"-f", std::string(pandoc::kEditorMarkdown), "-o", own + "/first",
                                      "--lua-filter=" + own + "/chapters.lua", "--toc", "-N", "-t", "json",
                                      "--shift-heading-level-by=0"}));
  // The second makes the book from what was handed on, reading only the pictures copied.
  const std::vector<std::string> made = lines_of(record / "made");
  ASSERT_EQ(made.size(), 16u);
  // The book is written beside the output, with its extension, and takes its place once Pandoc is done.
  const fs::path staged = made[4];
  EXPECT_EQ(staged.parent_path(), fs::canonical(book.path()));
  EXPECT_TRUE(staged.filename().string().starts_with(".kestrane-export-")) << staged;
  EXPECT_EQ(staged.extension(), ".html");
  EXPECT_EQ(made, (std::vector<std::string>{own + "/out.json", "-f", "json", "-o", staged.string(), "-t", "html5",
                                            "--standalone", "--mathml", "--extract-media=out_files", "--toc", "-N",
                                            "--lua-filter=" + own + "/names.lua", "-f", "json",
                                            "--resource-path=" + own + "/m/o"}));
  EXPECT_TRUE(entries(temp.path()).empty());
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::is_regular_file(output));

  // Front matter is metadata at the start of a file only: each chapter's
  // comes out of its text, and the first one found opens the joined input.
  // A scene break opening a chapter is its text.
  const auto plain = book.write_file("plain.md", "\xEF\xBB\xBF# Plain\n");
  const auto scene = book.write_file("scene.md", "---\nThe rain had stopped.\n---\n\nMorning.\n");
  const auto first = book.write_file("first.md", "--- \ntitle: 雾港\n---\n# One\n");
  const auto second = book.write_file("second.md", "---\nauthor: 某\n---\n\n# Two\n");
  const auto open = book.write_file("open.md", "---\nnever closed\n");
  const std::vector<std::string> chapters = {plain.string(), scene.string(), first.string(), second.string(),
                                             open.string()};
  pandoc::export_files({chapters, output, "html", {}}, resolve, temp.path());
  EXPECT_EQ(read_all(record / "input"),
            "--- \ntitle: 雾港\n---\n\n"
            "# Plain\n\n\n"
            "---\nThe rain had stopped.\n---\n\nMorning.\n\n\n"
            "# One\n\n\n"
            "\n# Two\n\n\n"
            "---\nnever closed\n\n\n");
  // Without front matter, nothing at the very start reads as metadata.
  pandoc::export_files({{scene.string(), plain.string()}, output, "html", {}}, resolve, temp.path());
  EXPECT_EQ(read_all(record / "input"), "\n---\nThe rain had stopped.\n---\n\nMorning.\n\n\n# Plain\n\n\n");

  // With the project open, Pandoc looks for pictures in the chapters' folders
  // (by links of the export's folder), then in the project's, before the
  // writer's own options.
  const auto volume = book.write_file("第一部: 雾/ch.md", "# Ch\n");
  pandoc::export_files({{volume.string(), a.string()}, output, "html", {"--toc"}, {book.path().string()}}, resolve,
                       temp.path());
  arguments = lines_of(record / "args");
  ASSERT_EQ(arguments.size(), 11u);
  const std::string folder = fs::path(arguments[0]).parent_path().string();
  EXPECT_EQ(arguments[5], "--lua-filter=" + folder + "/chapters.lua");
  EXPECT_EQ(arguments[6], "--resource-path=" + folder + "/1:" + folder + "/2");
  EXPECT_EQ(arguments[7], "--toc");
  const std::string real = fs::canonical(book.path()).string();
  EXPECT_EQ(read_all(record / "links"), real + "/第一部: 雾\n" + real + "\n");
  EXPECT_TRUE(entries(temp.path()).empty());

  const std::pair<std::string, std::vector<std::string>> formats[] = {
      {"pdf", {}}, {"docx", {"-t", "docx"}}, {"epub", {"-t", "epub"}}};
  for (const auto& [format, added] : formats) {
    pandoc::export_files({{}, output, format, {}}, resolve, temp.path());
    const std::vector<std::string> got = lines_of(record / "made");
    ASSERT_GT(got.size(), 4u);
    EXPECT_EQ(fs::path(got[4]).extension(), ".html");
    const std::string own_folder = fs::path(got[0]).parent_path().string();
    std::vector<std::string> expected = {"-f", "json", "-o", got[4]};
    expected.insert(expected.end(), added.begin(), added.end());
    expected.insert(expected.end(), {"--lua-filter=" + own_folder + "/names.lua", "-f", "json",
                                     "--resource-path=" + own_folder + "/m/o"});
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected) << format;
    EXPECT_EQ(read_all(record / "input"), "");  // no inputs: an empty file, Pandoc still runs
  }
}

// Chapters are read through the owner of the project that holds them: a
// chapter that is a link out of the project (a cloned project can hold one
// pointing at a key file) or a named pipe is refused, and no book is made.
TEST(PandocExport, AChapterThatLeadsOutOfItsProjectMakesNoBook) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir book;
  test::TempDir outside;
  int asked = 0;
  const pandoc::Found writes{
      test::write_script(tools, "writes", kHandsOn + "while [ \"$1\" != -o ]; do shift; done; touch \"$2\""), "v"};
  auto resolve = [&] {
    ++asked;
    return std::optional<pandoc::Found>(writes);
  };
  const std::string chapter = book.write_file("ch1.md", "# One\n").string();
  const std::string link = (book.path() / "ch2.md").string();
  fs::create_symlink(outside.write_file("id_key.md", "secret"), link);
  const std::string pipe = (book.path() / "ch3.md").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string output = (book.path() / "book.html").string();
  const std::string leads_out =
      "Path not allowed: " + link + " leads outside the project; nothing there is read or written";
  // With the project open in a window, and as a lone folder of chapters.
  for (const std::vector<std::string>& projects : {std::vector<std::string>{book.path().string()}, {}}) {
    EXPECT_EQ(error_of([&] {
                pandoc::export_files({{chapter, link}, output, "html", {}, projects}, resolve, temp.path());
              }),
              leads_out);
    EXPECT_EQ(error_of([&] {
                pandoc::export_files({{chapter, pipe}, output, "html", {}, projects}, resolve, temp.path());
              }),
              "IO error: Not a regular file (named pipe): " + pipe);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(entries(temp.path()).empty());
  // The chapters inside are exported as ever.
  EXPECT_EQ(pandoc::export_files({{chapter}, output, "html", {}, {book.path().string()}}, resolve, temp.path()),
            "Export complete: " + output);
  EXPECT_TRUE(fs::exists(output));
}

// Pandoc's input folder is removed through the descriptor held since it was
// made: renamed while Pandoc ran and a link to another folder put at its
// name, the files there of the same names are left alone.
TEST(PandocExport, TheInputFolderSwappedForALinkRemovesNothingWhereItLeads) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir book;
  test::TempDir outside;
  outside.write_file("book.md", "not the export's");
  outside.write_file("0", "not the export's either");
  book.write_file("pictures/p.png", "png");
  const std::string swap =
      kHandsOn + "case \"$1\" in *.md) folder=$(dirname \"$1\"); mv \"$folder\" \"$folder.away\"; ln -s '" +
      outside.path().string() + "' \"$folder\";; esac; while [ \"$1\" != -o ]; do shift; done; touch \"$2\"";
  const pandoc::Found swaps{test::write_script(tools, "swaps", swap), "v"};
  const std::string chapter = book.write_file("pictures/ch1.md", "# One\n\n![p](p.png)\n").string();
  const std::string output = (book.path() / "book.html").string();
  EXPECT_EQ(pandoc::export_files(
                {{chapter}, output, "html", {}, {book.path().string()}},
                [&] { return std::optional<pandoc::Found>(swaps); }, temp.path()),
            "Export complete: " + output);
  EXPECT_EQ(read_all(outside.path() / "book.md"), "not the export's");
  EXPECT_EQ(read_all(outside.path() / "0"), "not the export's either");
  // The folder renamed away is emptied of the export's files.
  for (const std::string& name : entries(temp.path())) {
    if (name.ends_with(".away")) {
      EXPECT_TRUE(entries(temp.path() / name).empty()) << name;
    }
  }
}

// An output that is a link gets the book where the link leads, the link
// staying as it was: also a link to a file not there yet, as Pandoc itself
// wrote through one.
TEST(PandocExport, AnOutputThatIsALinkGetsTheBookWhereItLeads) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir out;
  const pandoc::Found writes{
      test::write_script(tools, "writes", kHandsOn + "while [ \"$1\" != -o ]; do shift; done; printf book > \"$2\""),
      "v"};
  const auto chapter = out.write_file("01.md", "# One\n");
  out.write_file("real/there.html", "the last export");
  fs::create_symlink("real/there.html", out.path() / "there.html");
  fs::create_symlink("real/not-yet.html", out.path() / "not-yet.html");
  fs::create_symlink("not-yet-2.html", out.path() / "chain.html");
  fs::create_symlink("real/../real/not-yet-2.html", out.path() / "not-yet-2.html");
  for (const std::string name : {"there", "not-yet", "chain"}) {
    SCOPED_TRACE(name);
    const std::string output = (out.path() / (name + ".html")).string();
    EXPECT_EQ(pandoc::export_files(
                  {{chapter.string()}, output, "html", {}}, [&] { return std::optional<pandoc::Found>(writes); },
                  temp.path()),
              "Export complete: " + output);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(output)));
    EXPECT_EQ(read_all(output), "book");
  }
  EXPECT_EQ(read_all(out.path() / "real/not-yet.html"), "book");
  EXPECT_EQ(read_all(out.path() / "real/not-yet-2.html"), "book");
}

TEST(PandocExport, RefusalsAndFailures) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir book;
  int asked = 0;
  std::optional<pandoc::Found> found =
      pandoc::Found{test::write_script(tools, "fails", "printf 'bad input\\n' >&2; exit 1"), "v"};
  auto resolve = [&] {
    ++asked;
    return found;
  };
  const std::string good = book.write_file("ok.md", "# Fine\n").string();
  const std::string output = (book.path() / "out.html").string();
  auto fails = [&](pandoc::ExportJob job) {
    return error_of([&] { pandoc::export_files(job, resolve, temp.path()); });
  };

  EXPECT_EQ(fails({{good}, output, "HTML", {}}),
            R"(Invalid input: Unsupported export format: HTML. Allowed: ["html", "pdf", "docx", "epub"])");
  EXPECT_EQ(fails({{good}, output, "html", {"--toc", "--OutPut=/tmp/elsewhere.html"}}),
            "Invalid input: Forbidden argument in extra_args: --OutPut=/tmp/elsewhere.html");
  const std::string latin1 = book.write_file("latin1.md", "caf\xE9").string();
  EXPECT_EQ(fails({{good, latin1}, output, "html", {}}), "IO error: " + latin1 + " is not UTF-8 text");
  const std::string missing = (book.path() / "missing.md").string();
  EXPECT_TRUE(fails({{missing}, output, "html", {}}).starts_with("IO error: cannot read " + missing + ": "));
  EXPECT_TRUE(fails({{good}, (book.path() / "no/such/folder/out.html").string(), "html", {}})
                  .starts_with("IO error: the output folder " + (book.path() / "no/such/folder").string() +
                               " cannot be used: "));
  EXPECT_EQ(fails({{good}, good + "/out.html", "html", {}}),
            "IO error: the output folder " + good + " is not a folder");
  // The file chosen, replaced since by something Pandoc would write into
  // without making a book: a link to a device, a named pipe, a folder.
  const std::string device = (book.path() / "device.html").string();
  fs::create_symlink("/dev/null", device);
  EXPECT_EQ(fails({{good}, device, "html", {}}), "IO error: Not a regular file (character device): " + device);
  const std::string pipe = (book.path() / "pipe.html").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(fails({{good}, pipe, "html", {}}), "IO error: Not a regular file (named pipe): " + pipe);
  const std::string folder = (book.path() / "folder.html").string();
  fs::create_directory(folder);
  EXPECT_EQ(fails({{good}, folder, "html", {}}), "IO error: the output " + folder + " is a folder");
  EXPECT_EQ(asked, 0);  // none of these got as far as looking for Pandoc
  EXPECT_TRUE(entries(temp.path()).empty());

  EXPECT_EQ(fails({{good}, output, "html", {}}), "Pandoc error: bad input\n");
  found = std::nullopt;
  EXPECT_EQ(fails({{good}, output, "html", {}}),
            "Pandoc not found. Install Pandoc from https://pandoc.org/installing.html or set the binary path in "
            "Settings → Editor → Pandoc.");
  found = pandoc::Found{(tools.path() / "gone").string(), "v"};
  EXPECT_TRUE(fails({{good}, output, "html", {}}).starts_with("IO error: No such file or directory"));
  found = pandoc::Found{test::write_script(tools, "hangs", "exec sleep 30"), "v"};
  EXPECT_EQ(error_of([&] {
              pandoc::export_files({{good}, output, "html", {}}, resolve, temp.path(), std::chrono::seconds(1));
            }),
            "Pandoc error: stopped after 1 s without finishing");
  EXPECT_TRUE(entries(temp.path()).empty());

  // A chapter whose front matter the installed Pandoc cannot read.
  ASSERT_TRUE(installed());
  const std::string broken = book.write_file("broken.md", "---\ntitle: [unclosed\n---\n\nText\n").string();
  const std::string message = error_of([&] {
    pandoc::export_files({{broken}, output, "html", {}}, installed, temp.path());
  });
  EXPECT_TRUE(message.starts_with("Pandoc error: the front matter of " + broken + " cannot be read, at its line 3: "))
      << message;
  EXPECT_TRUE(entries(temp.path()).empty());
}

/// The process whose arguments name something inside `folder` (the export's
/// private input), once there is one; 0 if none comes within `limit`.
int process_reading_from(const fs::path& folder, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string arguments = read_all(entry.path() / "cmdline");
      if (arguments.find('\0' + folder.string() + "/") != std::string::npos) return std::stoi(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// A footnote that cites itself sends the installed Pandoc into a loop that
// ends only at the export's limit. The writer's stop ends it at once, from
// another thread, whether the book or that chapter alone goes out: Pandoc is
// gone, its private input too, the file already at the output untouched; the
// next export works.
TEST(PandocExport, AStopEndsARunawayPandocAtOnce) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  const auto first = book.write_file("01.md", "# One\n\nFog.\n");
  const auto looping = book.write_file("02.md", "# Two\n\nText[^1].\n\n[^1]: See [^1].\n");
  struct Case {
    std::vector<std::string> inputs;
    std::string format;
  };
  const Case cases[] = {{{first.string(), looping.string()}, "html"}, {{looping.string()}, "epub"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.format);
    test::TempDir temp;
    const auto output = out.write_file("book." + each.format, "the last export");
    child_process::Cancel cancel;
    auto running = std::async(std::launch::async, [&] {
      return error_of([&] {
        pandoc::export_files({each.inputs, output.string(), each.format, {}}, installed, temp.path(),
                             pandoc::kExportLimit, &cancel);
      });
    });
    const int pid = process_reading_from(temp.path(), std::chrono::seconds(60));
    ASSERT_GT(pid, 0) << "pandoc never started";
    cancel.fire();
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ::kill(-pid, SIGKILL);  // so that the failure does not wait for the export's limit
      FAIL() << "the stop did not end the export";
    }
    EXPECT_EQ(running.get(), "Export stopped before Pandoc finished");
    EXPECT_TRUE(test::wait_for_end(pid, std::chrono::seconds(10)));
    EXPECT_TRUE(entries(temp.path()).empty());
    EXPECT_EQ(read_all(output), "the last export");
  }
  const auto output = out.path() / "book.html";
  child_process::Cancel unused;
  EXPECT_EQ(pandoc::export_files({{first.string()}, output.string(), "html", {}}, installed, fs::temp_directory_path(),
                                 pandoc::kExportLimit, &unused),
            "Export complete: " + output.string());
  EXPECT_NE(read_all(output).find("Fog."), std::string::npos);
}

/// A process that has a file of `folder` open, once one has: Pandoc writing
/// the book there; 0 when none has within `limit`.
int process_writing_into(const fs::path& folder, std::chrono::seconds limit) {
  const std::string inside = fs::canonical(folder).string() + "/";
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      for (const auto& fd : fs::directory_iterator(entry.path() / "fd", error)) {
        std::error_code unread;
        if (fs::read_symlink(fd.path(), unread).string().starts_with(inside)) return std::stoi(name);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

/// A PDF engine working in a folder Pandoc made for it ("tex2pdf.…") in the
/// export's own folder below `temp` (not another run's, also of another test
/// or checkout running beside this one); 0 when none is within `limit`.
int pdf_engine_running(const fs::path& temp, std::chrono::seconds limit) {
  const std::string below = fs::canonical(temp).string() + "/";
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string arguments = read_all(entry.path() / "cmdline");
      if (arguments.find("pdflatex") != std::string::npos && arguments.find("/tex2pdf.") != std::string::npos &&
          arguments.find(below) != std::string::npos) {
        return std::stoi(name);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

/// Runs `job` and stops it once `started` names a running process; the
/// export's error text.
std::string stopped_export(const pandoc::ExportJob& job, const fs::path& temp, const std::function<int()>& started) {
  child_process::Cancel cancel;
  auto running = std::async(std::launch::async, [&] {
    return error_of([&] { pandoc::export_files(job, installed, temp, pandoc::kExportLimit, &cancel); });
  });
  const int pid = started();
  cancel.fire();
  if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    if (pid > 0) ::kill(pid, SIGKILL);  // so that the failure does not wait for the export's limit
    ADD_FAILURE() << "the stop did not end the export";
    return running.get();
  }
  EXPECT_GT(pid, 0) << "the export never got that far";
  if (pid > 0) {
    EXPECT_TRUE(test::wait_for_end(pid, std::chrono::seconds(10)));
  }
  return running.get();
}

// Word and EPUB files are zipped as Pandoc writes them: with a large picture
// the file stays empty for seconds. A stop then leaves the output as it was,
// a book already there or none at all, and nothing beside it.
TEST(PandocExport, AStopWhilePandocWritesLeavesTheOutputAsItWas) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  // A photograph-sized picture that does not compress.
  constexpr std::uint32_t kSide = 3000;
  std::string pixels(std::size_t{kSide} * kSide * 4, '\0');
  std::mt19937_64 random(29);
  for (std::size_t i = 0; i + 8 <= pixels.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(pixels.data() + i, &value, 8);
  }
  book.write_file("photo.png", png::encode_rgba(kSide, kSide, pixels));
  const auto chapter = book.write_file("01.md", "# One\n\n![Harbour](photo.png)\n");
  for (const std::string format : {"docx", "epub"}) {
    for (const bool there_before : {true, false}) {
      SCOPED_TRACE(format + (there_before ? " over a book" : " where none was"));
      test::TempDir out;
      test::TempDir temp;
      const fs::path output = out.path() / ("book." + format);
      if (there_before) out.write_file(output.filename().string(), "the last export");
      const std::string error =
          stopped_export({{chapter.string()}, output.string(), format, {}, {book.path().string()}}, temp.path(),
                         [&] { return process_writing_into(out.path(), std::chrono::seconds(120)); });
      EXPECT_EQ(error, "Export stopped before Pandoc finished");
      if (there_before) {
        EXPECT_EQ(read_all(output), "the last export");
        EXPECT_EQ(entries(out.path()), std::vector<std::string>{output.filename().string()});
      } else {
        EXPECT_TRUE(entries(out.path()).empty());
      }
      EXPECT_TRUE(entries(temp.path()).empty());
    }
  }
}

// A PDF is made by Pandoc's engine in a folder Pandoc makes in the temporary
// folder. A stop while the engine runs takes that folder away with the
// export's own; the writer's temporary folder and the output stay as they
// were. The engine here is Pandoc's default by name, found first on the path:
// one that never ends, as a TeX that loops on a definition does.
TEST(PandocExport, AStoppedPdfLeavesNoTemporaryFiles) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  test::TempDir writers_temp;
  test::TempDir engines;
  test::write_script(engines, "pdflatex", "while :; do sleep 1; done");
  const auto chapter = book.write_file("01.md", "# One\n\nFog.\n");
  const auto output = out.write_file("book.pdf", "the last export");
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  const std::string saved_path = std::getenv("PATH");
  ::setenv("TMPDIR", writers_temp.path().c_str(), 1);
  ::setenv("PATH", (engines.path().string() + ":" + saved_path).c_str(), 1);
  const std::string error = stopped_export({{chapter.string()}, output.string(), "pdf", {}}, temp.path(),
                                           [&] { return pdf_engine_running(temp.path(), std::chrono::seconds(120)); });
  ::setenv("PATH", saved_path.c_str(), 1);
  if (kept) {
    ::setenv("TMPDIR", kept->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(error, "Export stopped before Pandoc finished");
  EXPECT_TRUE(entries(writers_temp.path()).empty());
  EXPECT_TRUE(entries(temp.path()).empty());
  EXPECT_EQ(read_all(output), "the last export");
  EXPECT_EQ(entries(out.path()), std::vector<std::string>{"book.pdf"});
}

/// An environment variable set for a test and put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) kept_ = before;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (kept_) {
      ::setenv(name_, kept_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> kept_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A chapter's formulas reach the TeX engine as written. Whatever the writer's
// own TeX settings, the engine Pandoc starts is told to open no file by a
// full path outside its run folder (which lies in the export's own folder),
// to write none, and to run no program. The engine here is a stand-in found
// first on the path that records what it was given and makes a PDF.
TEST(PandocExport, ThePdfEngineIsKeptToItsRunFolder) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  test::TempDir engines;
  test::TempDir record;
  const std::string r = record.path().string();
  test::write_script(engines, "pdflatex",
                     "tr '\\0' '\\n' < /proc/$$/environ > '" + r + "/env'; printf '%s\\n' \"$@\" > '" + r +
                         "/args'\n"
                         "while [ $# -gt 1 ]; do [ \"$1\" = -output-directory ] && dir=$2; shift; done\n"
                         "printf '%%PDF-1.4\\n%% stand-in\\n' > \"$dir/input.pdf\"; : > \"$dir/input.log\"");
  const auto chapter = book.write_file("01.md", "# One\n\nFog $\\input{/etc/hostname}$.\n");
  const auto output = out.path() / "book.pdf";
  const ScopedVariable path("PATH", engines.path().string() + ":" + std::getenv("PATH"));
  const ScopedVariable reading("openin_any", "a");
  const ScopedVariable writing("openout_any", "a");
  const ScopedVariable shell("shell_escape", "t");
  // The engine takes a value named for it ("openin_any_pdflatex",
  // "openin_any.pdflatex") before the plain one: the writer's go. (The
  // environment is recorded as the engine was started with it: the shell
  // running the stand-in drops the names with a ".".)
  const std::vector<std::string> own_names = {"openin_any_pdflatex",  "openin_any.pdflatex",   "openout_any_pdflatex",
                                              "openout_any.xelatex",  "shell_escape_pdflatex", "shell_escape.pdflatex",
                                              "TEXMFOUTPUT_pdflatex", "TEXMFOUTPUT.pdflatex"};
  std::vector<std::unique_ptr<ScopedVariable>> own;
  for (const std::string& name : own_names) own.push_back(std::make_unique<ScopedVariable>(name.c_str(), "a"));
  EXPECT_EQ(pandoc::export_files({{chapter.string()}, output.string(), "pdf", {}, {book.path().string()}}, installed,
                                 temp.path()),
            "Export complete: " + output.string());
  EXPECT_EQ(read_all(output), "%PDF-1.4\n% stand-in\n");
  const std::vector<std::string> environment = lines_of(read_all(record.path() / "env"));
  const auto value = [&](const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& entry : environment) {
      if (entry.starts_with(name + "=")) values.push_back(entry.substr(name.size() + 1));
    }
    return values;
  };
  EXPECT_EQ(value("openin_any"), std::vector<std::string>{"p"});
  EXPECT_EQ(value("openout_any"), std::vector<std::string>{"p"});
  EXPECT_EQ(value("shell_escape"), std::vector<std::string>{"f"});
  for (const std::string& name : own_names) EXPECT_EQ(value(name), std::vector<std::string>{}) << name;
  // Full paths are read only below the run folder: inside the export's own.
  ASSERT_EQ(value("TEXMFOUTPUT").size(), 1u);
  const fs::path run = value("TEXMFOUTPUT")[0];
  EXPECT_EQ(run.parent_path().parent_path(), temp.path()) << run;
  EXPECT_EQ(lines_of(read_all(record.path() / "args")).back(), (run / "input.tex").string());
  EXPECT_TRUE(entries(temp.path()).empty());
}

bool on_path(const std::string& name) {
  std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// With the real engine, where one is installed (the test command installs
// none): a formula naming a file outside the book, by a full path, by ".."
// steps from where Pandoc runs, or through the engine's own file primitives,
// brings none of it into a PDF, while a chapter with a formula and a picture
// of its project still makes one. The PDF is written uncompressed so that its
// text can be searched.
TEST(PandocExport, WithARealEngineAFormulaReadsNoFileOutsideTheBook) {
  ASSERT_TRUE(installed());
  if (!on_path("pdflatex")) GTEST_SKIP() << "no pdflatex installed";
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  test::TempDir outside;
  const std::string secret = outside.write_file("secret.txt", "31415926\n").string();
  book.write_file("red.png", png::encode_rgba(8, 8, std::string(8 * 8 * 4, '\x7f')));
  const auto plain = book.write_file("01.md", "# One\n\nFog $x^2 + \\alpha$.\n\n![Red](red.png)\n");
  const std::vector<std::string> uncompressed = {"-V", "header-includes=\\pdfcompresslevel=0 \\pdfobjcompresslevel=0"};
  const auto output = out.path() / "book.pdf";
  const auto run = [&](const std::vector<std::string>& chapters) {
    return test::error_of([&] {
      pandoc::export_files({chapters, output.string(), "pdf", uncompressed, {book.path().string()}}, installed,
                           temp.path());
    });
  };
  ASSERT_EQ(run({plain.string()}), "(no error)");
  const std::string made = read_all(output);
  EXPECT_TRUE(made.starts_with("%PDF-"));
  EXPECT_TRUE(std::regex_search(made, std::regex("/Subtype\\s*/Image"))) << "the picture is in the PDF";
  fs::remove(output);

  std::string up;
  for (const auto& step : fs::canonical(out.path()).relative_path()) {
    (void)step;
    up += "../";
  }
  const std::string formulas[] = {
      "$\\input{" + secret + "}$",
      "$\\input{" + up + fs::path(secret).relative_path().string() + "}$",
      "$\\immediate\\openin5=" + secret + " \\read5 to\\x \\x$",
      "$\\pdffiledump length 8 {" + secret + "}$",
  };
  for (const std::string& formula : formulas) {
    SCOPED_TRACE(formula);
    const auto leaking = book.write_file("02.md", "# Two\n\nA " + formula + " B\n");
    const std::string error = run({plain.string(), leaking.string()});
    if (fs::exists(output)) {
      const std::string pdf = read_all(output);
      EXPECT_EQ(pdf.find("31415926"), std::string::npos);
      EXPECT_EQ(pdf.find("3331343135393236"), std::string::npos);  // the bytes as hex
      fs::remove(output);
    } else {
      EXPECT_NE(error, "(no error)");
    }
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// What each refused spelling would do if it reached the installed Pandoc:
// the file it would make outside the export (empty when the installed Pandoc
// rejects the spelling itself and the guard refuses it all the same).
struct Spelling {
  std::vector<std::string> arguments;
  std::string makes;
};

TEST(PandocExport, TheGuardRefusesEverySpellingThatRedirectsOrRunsSomething) {
  ASSERT_TRUE(installed());
  test::TempDir dir;
  const std::string d = dir.path().string();
  const auto input = dir.write_file("in.md", "# Hi\n\n![x](pic.png)\n");
  dir.write_file("pic.png", std::string("\x89PNG\r\n\x1a\n", 8));
  test::write_script(dir, "filter", "touch '" + d + "/ran-filter'; cat");
  dir.write_file("filter.lua", "io.open('" + d + "/ran-lua', 'w'):close()\n");
  dir.write_file("writer.lua", "io.open('" + d + "/ran-writer', 'w'):close()\nfunction Doc(body) return body end\n");
  dir.write_file("defaults.yaml", "output-file: " + d + "/by-defaults.html\n");
  const std::string f = d + "/filter";
  const Spelling spellings[] = {
      {{"-o", d + "/o1.html"}, "o1.html"},
      {{"-o" + d + "/o2.html"}, "o2.html"},
      {{"-so" + d + "/o3.html"}, "o3.html"},
      {{"-sNo", d + "/o4.html"}, "o4.html"},
      {{"--output=" + d + "/o5.html"}, "o5.html"},
      {{"--output", d + "/o6.html"}, "o6.html"},
      {{"--outp=" + d + "/o7.html"}, "o7.html"},
      {{"--o=" + d + "/o8.html"}, "o8.html"},
      {{"--out=" + d + "/o10.html"}, "o10.html"},
      {{"--OUTPUT=" + d + "/o9.html"}, ""},
      {{"--extract-media=" + d + "/media"}, "media"},
      {{"--extract=" + d + "/media2"}, "media2"},
      {{"--ex", d + "/media3"}, "media3"},
      {{"--log=" + d + "/log.json"}, "log.json"},
      {{"--lo=" + d + "/log2.json"}, "log2.json"},
      {{"--filter=" + f}, "ran-filter"},
      {{"--filt", f}, "ran-filter"},
      {{"-F" + f}, "ran-filter"},
      {{"-sF", f}, "ran-filter"},
      {{"--lua-filter=" + d + "/filter.lua"}, "ran-lua"},
      {{"--lua=" + d + "/filter.lua"}, "ran-lua"},
      {{"--lua-f=" + d + "/filter.lua"}, "ran-lua"},
      {{"-sNL" + d + "/filter.lua"}, "ran-lua"},
      {{"-L", d + "/filter.lua"}, "ran-lua"},
      {{"--defaults=" + d + "/defaults.yaml"}, "by-defaults.html"},
      {{"--defaults", d + "/defaults.yaml"}, "by-defaults.html"},
      {{"-d" + d + "/defaults.yaml"}, "by-defaults.html"},
      {{"-t", d + "/writer.lua"}, "ran-writer"},
      {{"--to=" + d + "/writer.lua"}, "ran-writer"},
      {{"-Nw" + d + "/writer.lua"}, "ran-writer"},
      {{"+RTS", "-S" + d + "/rts.txt", "-RTS"}, "rts.txt"},
      {{"--pdf-engine=" + f}, ""},
  };
  for (const auto& spelling : spellings) {
    const std::string shown = spelling.arguments.front();
    EXPECT_TRUE(pandoc::first_refused_argument(spelling.arguments)) << shown;
    if (spelling.makes.empty()) continue;
    // Unguarded, the installed pandoc does what the guard keeps from it.
    std::vector<std::string> argv = {"pandoc", input.string(), "-o", d + "/ours.html"};
    argv.insert(argv.end(), spelling.arguments.begin(), spelling.arguments.end());
    const auto ran = test::run_child(argv, {.working_directory = dir.path()});
    EXPECT_TRUE(fs::exists(dir.path() / spelling.makes)) << shown << ": " << ran.err;
    fs::remove_all(dir.path() / spelling.makes);
  }

  const std::vector<std::string> allowed[] = {
      {"--toc"},
      {"-s", "-N"},
      {"--metadata=title:Book", "-Mlang=zh-CN", "-V", "mainfont=Noto Serif CJK SC"},
      {"--pdf-engine=xelatex"},
      {"--pdf-engine", "lualatex"},
      {"--css=style.css", "--resource-path=/book/images"},
      {"-t", "html4"},
      {"-fmarkdown+east_asian_line_breaks"},
      {"--reference-doc=/book/reference.docx", "--epub-cover-image=/book/cover.png"},
      {"--file-scope", "--toc-depth=2", "--top-level-division=chapter"},
      {"--number-sections", "--listings"},
  };
  for (const auto& arguments : allowed) EXPECT_FALSE(pandoc::first_refused_argument(arguments)) << arguments.front();
}

/// Two chapters in their own folders, each showing its own "img/map.png"
/// (red and blue), and the pictures they hold.
struct TwoPictureBook {
  test::TempDir folder;
  std::vector<std::string> chapters;
  std::set<std::string> pictures = {kRedPixel, std::string("\x89PNG\r\n\x1a\n", 8) + "blue"};
  TwoPictureBook() {
    folder.write_file("a/img/map.png", kRedPixel);
    folder.write_file("b/img/map.png", std::string("\x89PNG\r\n\x1a\n", 8) + "blue");
    chapters = {folder.write_file("a/ch1.md", "# One\n\n![one](img/map.png)\n").string(),
                folder.write_file("b/ch2.md", "# Two\n\n![two](img/map.png)\n").string()};
  }
};

// Where the book's pictures lead is told by `realpath`: when it fails, is
// killed or answers for fewer names than it was given, the export makes no
// book and says why, rather than one missing its pictures.
TEST(PandocExport, APictureThatCannotBeCheckedMakesNoBook) {
  ASSERT_TRUE(installed());
  const TwoPictureBook book;
  test::TempDir out;
  test::TempDir temp;
  const std::string stand_ins[] = {
      "exit 1",
      "kill -9 $$",
      "/usr/bin/realpath \"$@\" | head -z -n -1",
      "/usr/bin/realpath \"$@\" | tr '\\0' '\\n'",
      "/usr/bin/realpath \"$@\"; exit 3",
  };
  for (const std::string& body : stand_ins) {
    SCOPED_TRACE(body);
    test::TempDir tools;
    test::write_script(tools, "realpath", body);
    const ScopedVariable path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
    for (const std::string format : {"html", "epub"}) {
      const auto output = out.path() / ("book." + format);
      const std::string error = error_of([&] {
        pandoc::export_files({book.chapters, output.string(), format, {}, {book.folder.path().string()}}, installed,
                             temp.path());
      });
      EXPECT_TRUE(error.starts_with(pandoc::kPicturesUnchecked)) << format << ": " << error;
      EXPECT_TRUE(entries(out.path()).empty()) << format;
    }
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A named pipe named as a picture, in the project or outside it, is no
// picture: the export goes on without waiting for something to be written
// into it (Pandoc itself reads one as empty).
TEST(PandocExport, ANamedPipeNamedAsAPictureHoldsNothingUp) {
  ASSERT_TRUE(installed());
  const TwoPictureBook book;
  test::TempDir outside;
  test::TempDir out;
  test::TempDir temp;
  ASSERT_EQ(::mkfifo((book.folder.path() / "a" / "img" / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((outside.path() / "pipe.png").c_str(), 0600), 0);
  const std::string chapter = book.folder
                                  .write_file("a/ch3.md", "# Three\n\n![in](img/pipe.png)\n\n![out](" +
                                                              (outside.path() / "pipe.png").string() + ")\n")
                                  .string();
  std::vector<std::string> chapters = book.chapters;
  chapters.push_back(chapter);
  const auto output = out.path() / "book.epub";
  EXPECT_EQ(pandoc::export_files({chapters, output.string(), "epub", {}, {book.folder.path().string()}}, installed,
                                 temp.path(), std::chrono::seconds(60)),
            "Export complete: " + output.string());
  std::set<std::string> held = held_media(output);
  held.erase("");  // the pipe in the project, read as Pandoc reads it
  EXPECT_EQ(held, book.pictures);
  EXPECT_TRUE(entries(temp.path()).empty());
}

// The outcome of `job` run in a child process as a user of its own (whose
// process limit binds, unlike root's) allowed `processes` processes at once:
// "" when it succeeded, else its error. The limit counts every process and
// thread of the user, so the user is one nothing else runs as: "nobody" is
// the test WebDAV servers' user, whose threads would use the allowance up.
std::string as_nobody_with_processes(int processes, const std::function<void()>& job) {
  const auto user = static_cast<uid_t>(1'500'000'000 + ::getpid());
  int channel[2];
  if (::pipe(channel) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const rlimit limit{static_cast<rlim_t>(processes), static_cast<rlim_t>(processes)};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
      std::_Exit(2);
    }
    std::string error;
    try {
      job();
    } catch (const std::exception& failure) {
      error = failure.what();
      if (error.empty()) error = "(an error with no text)";
    }
    [[maybe_unused]] const auto written = ::write(channel[1], error.data(), error.size());
    std::_Exit(0);
  }
  ::close(channel[1]);
  std::string error;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) error.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the child ended with " + std::to_string(status) + ")";
  return error;
}

// Short of processes, an export either makes the whole book, each chapter
// with its own picture, or fails: never a book without its pictures.
TEST(PandocExport, ShortOfProcessesTheBookHoldsEveryPictureOrIsNotMade) {
  ASSERT_TRUE(installed());
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user whose process limit binds";
  const TwoPictureBook book;
  test::TempDir out;
  test::TempDir temp;
  for (const auto* folder : {&out, &temp}) fs::permissions(folder->path(), fs::perms::all);
  fs::permissions(book.folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  bool made = false;
  bool unchecked = false;
  // Once the allowance is enough for a few limits in a row it is enough for
  // any more: each export is two Pandoc runs, and 40 of them took minutes.
  int made_in_a_row = 0;
  for (int processes = 1; processes <= 40 && made_in_a_row < 4; ++processes) {
    SCOPED_TRACE("processes: " + std::to_string(processes));
    const auto output = out.path() / "book.epub";
    fs::remove(output);
    const std::string error = as_nobody_with_processes(processes, [&] {
      pandoc::export_files({book.chapters, output.string(), "epub", {}, {book.folder.path().string()}}, installed,
                           temp.path());
    });
    made_in_a_row = error.empty() ? made_in_a_row + 1 : 0;
    if (error.empty()) {
      made = true;
      EXPECT_EQ(held_media(output), book.pictures);
    } else {
      unchecked = unchecked || error.starts_with(pandoc::kPicturesUnchecked);
      EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(entries(temp.path()).empty());
  }
  EXPECT_TRUE(made);
  // Among the failures, the one of a resolving step that could not start.
  EXPECT_TRUE(unchecked);
}

// Where the joined book's blocks do not add up to the chapters' (the
// writer's own reader format reads a paragraph and a list, or an HTML block,
// otherwise than the editor), each chapter still shows its own picture of
// a name two chapters use; where even their order does not tell them apart,
// the export fails naming the picture rather than show one chapter's in both.
// Chapters the editor reads oddly (front matter, a byte-order mark, line
// ends, a fence left open, a chapter that is only a comment) keep theirs.
TEST(PandocExport, WhereTheChaptersCannotBeToldApartEachKeepsItsPicturesOrTheExportSaysWhy) {
  ASSERT_TRUE(installed());
  test::TempDir out;
  test::TempDir temp;
  struct Case {
    std::string first;  // the first chapter's text before its picture
    std::vector<std::string> extra;
  };
  const Case kept[] = {
      {"# One\ntext\n- item\n\n", {"-fmarkdown"}},
      {"# One\n\n::: note\n\nx\n\n", {"-fcommonmark_x"}},
      {"\xEF\xBB\xBF---\r\ntitle: One\r\n---\r\n\r\ntext\r\n\r\n", {}},
      {"---\nShe said: wait.\n---\n\n", {}},
      {"<!-- only a comment\n\n", {}},
      {"# One\n\n```\nopen fence\n\n", {}},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.first);
    TwoPictureBook book;
    // The first chapter's picture goes after its odd text (not in a fence or comment left open).
    const std::string text = c.first + "\n![one](img/map.png)\n";
    const bool hidden = c.first.find("open fence") != std::string::npos || c.first.starts_with("<!--");
    book.chapters[0] = book.folder.write_file("a/ch1.md", hidden ? "![one](img/map.png)\n\n" + c.first : text).string();
    const auto output = out.path() / "book.epub";
    pandoc::export_files({book.chapters, output.string(), "epub", c.extra, {book.folder.path().string()}}, installed,
                         temp.path());
    EXPECT_EQ(held_media(output), book.pictures);
    fs::remove(output);
  }
  // An HTML block the editor shows as written, which Pandoc's own Markdown
  // reads into, in a chapter that does not add up either.
  TwoPictureBook book;
  book.chapters[0] = book.folder
                         .write_file("a/ch1.md",
                                     "# One\ntext\n- item\n\n<div>\n![one](img/map.png)\n</div>\n\n"
                                     "![one](img/map.png)\n")
                         .string();
  const auto output = out.path() / "book.epub";
  EXPECT_EQ(error_of([&] {
              pandoc::export_files(
                  {book.chapters, output.string(), "epub", {"-fmarkdown"}, {book.folder.path().string()}}, installed,
                  temp.path());
            }),
            std::string(pandoc::kPicturesMixed) + "img/map.png");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(entries(temp.path()).empty());
}

/// Whether `data` holds `secret` as its bytes, in Base64 (as a page or book
/// holding it as a picture's data does, lines broken anywhere) or in hexadecimal.
bool holds(std::string data, const std::string& secret) {
  if (data.find(secret) != std::string::npos) return true;
  std::erase_if(data, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i + 2 < secret.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(secret[i]) << 16) |
                       (static_cast<unsigned char>(secret[i + 1]) << 8) | static_cast<unsigned char>(secret[i + 2]);
    for (const int shift : {18, 12, 6, 0}) base64 += kDigits[(n >> shift) & 63];
  }
  std::string hex;
  for (const char c : secret) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 15];
  }
  std::string lower = data;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return data.find(base64) != std::string::npos || lower.find(hex) != std::string::npos;
}

// A file outside the open projects, named by a chapter every way Pandoc
// reads a picture's name, reaches no format the writer can have (the
// dialog's four, and each other writer "-t" chooses), also with the writer's
// own resource path: no byte of it is in the output or beside it. The PDF's
// stand-in engine puts everything Pandoc gave it into the PDF.
TEST(PandocExport, NoFormatTakesInAPictureOutsideTheProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir temp;
  test::TempDir engines;
  const std::string secret = std::string("\x89PNG\r\n\x1a\n", 8) + "kestrane secret picture bytes 0123456789";
  const std::string full = outside.write_file("id.png", secret).string();
  outside.write_file("café.png", secret);
  book.write_file("img/map.png", kRedPixel);
  fs::create_symlink(full, book.path() / "img" / "linked.png");
  const std::string up = "../../" + outside.path().filename().string();
  const std::string escaped = (outside.path() / "caf%C3%A9.png").string();
  const auto chapter = book.write_file(
      "part/ch.md", "---\ntitle: \"Book ![t](" + full + ")\"\ncover-image: " + full +
                        "\n---\n# One\n\n![own](../img/map.png)\n\n![up](" + up + "/id.png)\n\n![full](" + full +
                        "?x=1)\n\n![address](file://" + full + ")\n\n![escaped](" + escaped +
                        ")\n\n![link](../img/linked.png)\n\n"
                        "<img src=\"" +
                        full + "\">\n\nText <video poster=" + full + "></video> inline.\n");
  test::write_script(engines, "pdflatex",
                     "while [ $# -gt 1 ]; do [ \"$1\" = -output-directory ] && dir=$2; shift; done\n"
                     "{ printf '%%PDF-1.4\\n'; find \"$dir\" -type f ! -name '*.pdf' -exec cat {} +; } > \"$dir/x\"\n"
                     "mv \"$dir/x\" \"$dir/input.pdf\"");
  const ScopedVariable path("PATH", engines.path().string() + ":" + std::getenv("PATH"));
  struct Format {
    std::string format;
    std::string extension;
    std::vector<std::string> extra;
  };
  const Format formats[] = {
      {"html", "html", {}},           {"html", "html", {"--self-contained"}},    {"docx", "docx", {}},
      {"epub", "epub", {}},           {"epub", "epub", {"-t", "epub2"}},         {"pdf", "pdf", {}},
      {"docx", "odt", {"-t", "odt"}}, {"docx", "pptx", {"-t", "pptx"}},          {"docx", "rtf", {"-t", "rtf"}},
      {"docx", "fb2", {"-t", "fb2"}}, {"docx", "icml", {"-t", "icml"}},          {"docx", "tex", {"-t", "latex"}},
      {"docx", "ms", {"-t", "ms"}},   {"epub", "epub", {"--resource-path=.:/"}},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.extension + " " + (format.extra.empty() ? "" : format.extra.back()));
    test::TempDir out;
    const auto output = out.path() / ("book." + format.extension);
    pandoc::export_files({{chapter.string()}, output.string(), format.format, format.extra, {book.path().string()}},
                         installed, temp.path());
    ASSERT_TRUE(fs::exists(output));
    for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string data = read_all(entry.path());
      EXPECT_FALSE(holds(data, secret)) << entry.path();
      if (!data.starts_with("PK")) continue;
      std::istringstream members(test::run_child({"unzip", "-Z1", entry.path().string()}).out);
      for (std::string member; std::getline(members, member);) {
        EXPECT_FALSE(holds(zip_member(entry.path(), member), secret)) << entry.path() << ": " << member;
      }
    }
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

/// Every file below `folder` (a book and the folder of its pictures), by its
/// path there; a zip file's members each on their own, by "book.docx!member".
std::map<std::string, std::string> made_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    const std::string data = read_all(entry.path());
    if (!data.starts_with("PK")) {
      files[name] = data;
      continue;
    }
    std::istringstream members(test::run_child({"unzip", "-Z1", entry.path().string()}).out);
    for (std::string member; std::getline(members, member);) {
      files[name + "!" + member] = zip_member(entry.path(), member);
    }
  }
  return files;
}

// A book whose chapters show pictures every way a writer names them: from
// the chapter's folder and a folder below it (a name with Chinese characters
// and spaces), from the project's shared pictures folder, by its full path,
// one name twice in a chapter and in two chapters' folders (each its own),
// one not there (by a relative and a full name) and one leading out of the
// project. Each format holds the pictures found, each chapter's own; those
// not found stay as written; the one outside stays out.
TEST(PandocExport, EveryWayOfNamingAPictureKeepsItsPictureInEachFormat) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir temp;
  const auto png = [](const std::string& name) { return std::string("\x89PNG\r\n\x1a\n", 8) + name; };
  const std::string secret = png("secret");
  book.write_file("第一部/map.png", png("map one"));
  book.write_file("第一部/img/小 图.png", png("small"));
  book.write_file("images/shared.png", png("shared"));
  book.write_file("images/full.png", png("full"));
  book.write_file("第二部/map.png", png("map two"));
  fs::create_symlink(outside.write_file("secret.png", secret), book.path() / "第一部" / "img" / "leak.png");
  const std::string full = (book.path() / "images").string();
  const auto one = book.write_file("第一部/ch1.md",
                                   "# 第一章\n\n![own](map.png)\n\n![sub](<img/小 图.png>)\n\n"
                                   "![shared](../images/shared.png)\n\n![twice](map.png)\n\n"
                                   "![full](<" +
                                       full +
                                       "/full.png>)\n\n![missing](img/none.png)\n\n"
                                       "![leak](img/leak.png)\n");
  const auto two = book.write_file("第二部/ch2.md", "# 第二章\n\n![map](map.png)\n\n![shared](images/shared.png)\n");
  const std::vector<std::string> chapters = {one.string(), two.string()};
  for (const std::string format : {"html", "docx", "epub"}) {
    SCOPED_TRACE(format);
    test::TempDir out;
    const auto output = out.path() / ("书 稿." + format);
    pandoc::export_files({chapters, output.string(), format, {}, {book.path().string()}}, installed, temp.path());
    const std::map<std::string, std::string> files = made_files(out.path());
    for (const auto& [name, data] : files) EXPECT_FALSE(holds(data, secret)) << name;
    if (format == "html") {
      const std::string page = read_all(output);
      std::vector<std::string> shown;
      for (const std::string& source : picture_sources(page)) {
        shown.push_back(fs::exists(out.path() / source) ? read_all(out.path() / source) : source);
      }
      EXPECT_EQ(shown, (std::vector<std::string>{png("map one"), png("small"), png("shared"), png("map one"),
                                                 png("full"), png("map two"), png("shared")}))
          << page;
      EXPECT_NE(page.find("<span class=\"image\">missing</span>"), std::string::npos) << page;
    } else {
      EXPECT_EQ(held_media(output),
                (std::set<std::string>{png("map one"), png("small"), png("shared"), png("full"), png("map two")}));
    }
  }
  // A picture not found by its full path makes Pandoc fail a page or a Word
  // book, naming it as written.
  const auto gone = book.write_file("第一部/gone.md", "# Gone\n\n![gone](<" + full + "/none.png>)\n");
  for (const std::string format : {"html", "docx"}) {
    test::TempDir out;
    const std::string error = error_of([&] {
      pandoc::export_files(
          {{gone.string()}, (out.path() / ("book." + format)).string(), format, {}, {book.path().string()}}, installed,
          temp.path());
    });
    EXPECT_EQ(error, "Pandoc error: pandoc: " + full +
                         "/none.png: openBinaryFile: does not exist (No such file or "
                         "directory)\n")
        << format;
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A picture folder swapped for a link to a folder outside the project while
// the book is made (before Pandoc starts, and again once where the picture
// lies was told) brings nothing from outside into any format: the picture is
// left out as one not found is.
TEST(PandocExport, AFolderSwappedForALinkWhileTheBookIsMadeBringsNothingFromOutside) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir tools;
  test::TempDir temp;
  const std::string secret = std::string("\x89PNG\r\n\x1a\n", 8) + "secret";
  outside.write_file("img/pic.png", secret);
  book.write_file("a/img/pic.png", kRedPixel);
  const auto chapter = book.write_file("a/ch.md", "# One\n\n![pic](img/pic.png)\n");
  const std::string folder = (book.path() / "a").string();
  const std::string away = "cd '" + folder + "' && { [ -L img ] || { mv img img.real && ln -s '" +
                           (outside.path() / "img").string() + "' img; }; }";
  const std::string back = "cd '" + folder + "' && { [ -L img ] && rm img && mv img.real img; }";
  // Pandoc starts with the folder away; the check finds it back, and it goes away again at once.
  const std::string pandoc = test::write_script(tools, "pandoc", "(" + away + ")\nexec /usr/bin/pandoc \"$@\"");
  test::write_script(tools, "realpath", "(" + back + ")\n/usr/bin/realpath \"$@\"\nr=$?\n(" + away + ")\nexit $r");
  const ScopedVariable path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
  const auto resolve = [&] { return std::optional<pandoc::Found>(pandoc::Found{pandoc, "pandoc"}); };
  for (const std::string format : {"html", "docx", "epub"}) {
    SCOPED_TRACE(format);
    test::TempDir out;
    const auto output = out.path() / ("book." + format);
    pandoc::export_files({{chapter.string()}, output.string(), format, {}, {book.path().string()}}, resolve,
                         temp.path());
    for (const auto& [name, data] : made_files(out.path())) EXPECT_FALSE(holds(data, secret)) << name;
    [[maybe_unused]] const int restored = std::system(back.c_str());
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A book whose pictures are more than an export copies, in number or in
// bytes, is not made, and the export says so naming the first past the bound.
TEST(PandocExport, PicturesPastTheBoundsMakeNoBook) {
  ASSERT_TRUE(installed());
  const TwoPictureBook book;
  test::TempDir out;
  test::TempDir temp;
  const auto output = out.path() / "book.epub";
  struct Bounds {
    std::size_t files;
    std::uint64_t bytes;
  };
  for (const Bounds bounds : {Bounds{1, 1 << 20}, Bounds{10, kRedPixel.size() + 5}}) {
    SCOPED_TRACE(bounds.files);
    pandoc::ExportJob job{book.chapters, output.string(), "epub", {}, {book.folder.path().string()}};
    job.picture_files = bounds.files;
    job.picture_bytes = bounds.bytes;
    const std::string error = error_of([&] { pandoc::export_files(job, installed, temp.path()); });
    EXPECT_TRUE(error.starts_with(pandoc::kPicturesTooMany)) << error;
    EXPECT_NE(error.find("map.png"), std::string::npos) << error;
    EXPECT_TRUE(entries(out.path()).empty());
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A stop while the pictures are copied ends the copying at once, as it ends
// Pandoc: the book is not made, and the pictures not copied yet are not read.
TEST(PandocExport, AStopWhileThePicturesAreCopiedEndsTheCopying) {
  test::TempDir book;
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir out;
  constexpr int kPictures = 2000;
  for (int i = 0; i < kPictures; ++i) book.write_file("a/img/p" + std::to_string(i) + ".png", kRedPixel);
  const auto chapter = book.write_file("a/ch.md", "# One\n\n![one](img/p0.png)\n");
  // The first run hands on a book showing every picture of the folder.
  const std::string stand_in =
      test::write_script(tools, "pandoc",
                         "case \"$1\" in *.md) d=$(dirname \"$1\"); : > \"$d/renamed\"; cp \"$1\" \"${1%.md}.json\"\n"
                         "{ printf 'e\\0%s\\0' '" +
                             (book.path() / "a").string() + "'; i=0; while [ $i -lt " + std::to_string(kPictures) +
                             " ]; do printf 'r\\0%s\\0%s\\0' 0 img/p$i.png; i=$((i+1)); done; } > \"$d/wanted\";;\n"
                             "*) touch '" +
                             (tools.path() / "second").string() + "';; esac");
  const auto resolve = [&] { return std::optional<pandoc::Found>(pandoc::Found{stand_in, "pandoc 9"}); };
  // Each picture opened is heard; the stop comes with the first.
  const UniqueFd heard(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(heard);
  ASSERT_GE(::inotify_add_watch(heard.get(), (book.path() / "a/img").c_str(), IN_OPEN), 0);
  child_process::Cancel cancel;
  auto running = std::async(std::launch::async, [&] {
    return error_of([&] {
      pandoc::export_files(
          {{chapter.string()}, (out.path() / "book.epub").string(), "epub", {}, {book.path().string()}}, resolve,
          temp.path(), pandoc::kExportLimit, &cancel);
    });
  });
  int opened = 0;
  const auto count_opened = [&] {
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t got; (got = ::read(heard.get(), buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;
           at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
        ++opened;
      }
    }
  };
  while (opened == 0 && running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) count_opened();
  // Those opened before the stop, also while this waited for a core on a busy machine, are not counted.
  count_opened();
  const int before_stop = opened;
  cancel.fire();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  count_opened();
  EXPECT_EQ(running.get(), "Export stopped before Pandoc finished");
  EXPECT_LT(opened - before_stop, 10);
  EXPECT_FALSE(fs::exists(tools.path() / "second"));
  EXPECT_TRUE(entries(out.path()).empty());
  EXPECT_TRUE(entries(temp.path()).empty());
}

// A picture's name with an escaped NUL ("%00") names no file: it is left as
// a picture not found is, and the rest of the book is made with its pictures.
TEST(PandocExport, APictureNameWithAnEscapedNulLeavesTheRestOfTheBook) {
  const auto found = installed();
  ASSERT_TRUE(found);
  test::TempDir book;
  test::TempDir temp;
  book.write_file("a/ok.png", kRedPixel);
  const auto chapter = book.write_file("a/ch.md", "# One\n\n![none](nul%00.png)\n\n![ok](ok.png)\n");
  for (const std::string format : {"html", "epub"}) {
    SCOPED_TRACE(format);
    test::TempDir out;
    const auto output = out.path() / ("book." + format);
    EXPECT_EQ(error_of([&] {
                pandoc::export_files(
                    {{chapter.string()}, output.string(), format, {}, {book.path().string()}}, [&] { return found; },
                    temp.path());
              }),
              "(no error)");
    if (format == "epub") {
      EXPECT_EQ(held_media(output), std::set<std::string>{kRedPixel});
    }
    if (format == "html") {
      std::set<std::string> pictures;
      for (const auto& [name, data] : made_files(out.path())) {
        if (name != "book.html") pictures.insert(data);
      }
      EXPECT_EQ(pictures, std::set<std::string>{kRedPixel});
    }
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// Short of descriptors while the pictures are copied (one deep in folders
// takes one for each on its way), an export makes the whole book or fails
// saying why: never a book without its picture.
TEST(PandocExport, ShortOfDescriptorsTheBookHoldsItsPictureOrIsNotMade) {
  const auto found = installed();
  ASSERT_TRUE(found);
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const std::string deep = std::string("\x89PNG\r\n\x1a\n", 8) + "deep";
  book.write_file("a/1/2/3/4/5/6/7/8/9/pic.png", deep);
  const auto chapter = book.write_file("a/ch.md", "# One\n\n![deep](1/2/3/4/5/6/7/8/9/pic.png)\n");
  const auto output = out.path() / "book.epub";
  // The program has many files open where Pandoc, which starts with none of
  // them, has room to spare: the copying is short first.
  std::vector<UniqueFd> held;
  for (int i = 0; i < 200; ++i) held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  bool made = false;
  bool unchecked = false;
  int made_in_a_row = 0;
  for (int spare = 0; spare <= 60 && made_in_a_row < 3; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    fs::remove(output);
    std::string error;
    {
      const test::ScarceDescriptors scarce(spare);
      error = error_of([&] {
        pandoc::export_files(
            {{chapter.string()}, output.string(), "epub", {}, {book.path().string()}}, [&] { return found; },
            temp.path());
      });
    }
    const bool whole = error == "(no error)";
    made_in_a_row = whole ? made_in_a_row + 1 : 0;
    if (whole) {
      made = true;
      EXPECT_EQ(held_media(output), std::set<std::string>{deep});
    } else {
      unchecked = unchecked || error.starts_with(pandoc::kPicturesUnchecked);
      EXPECT_FALSE(fs::exists(output)) << error;
    }
    // Short of descriptors even once the run has ended, its private folder may
    // not be removed; that is not what this test looks at.
    for (const std::string& left : entries(temp.path())) fs::remove_all(temp.path() / left);
  }
  EXPECT_TRUE(made);
  EXPECT_TRUE(unchecked);
}

// The private folder of an export whose program was killed (its copies of
// the pictures can take gigabytes) is removed by the next export; those of
// a program still running, of another user's name form and links stay.
TEST(PandocExport, AnExportRemovesThePrivateFoldersOfExportsWhoseProgramIsGone) {
  test::TempDir tools;
  test::TempDir temp;
  test::TempDir book;
  test::TempDir outside;
  const std::string stand_in =
      test::write_script(tools, "pandoc",
                         kHandsOn +
                             "case \"$1\" in *.json) for a; do case \"$a\" in -o) o=1;; *) [ \"$o\" = 1 ] && "
                             "echo made > \"$a\" && o=;; esac; done;; esac\nexit 0");
  const auto resolve = [&] { return std::optional<pandoc::Found>(pandoc::Found{stand_in, "pandoc 9"}); };
  const pid_t gone = ::fork();
  if (gone == 0) std::_Exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const pid_t living = ::fork();
  if (living == 0) {
    ::pause();
    std::_Exit(0);
  }
  ASSERT_GT(living, 0);
  const std::shared_ptr<void> ended(nullptr, [living](void*) {
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
  });
  const std::string left = "kestrane-export-" + std::to_string(gone) + "-a1B2c3";
  const std::string running = "kestrane-export-" + std::to_string(living) + "-d4E5f6";
  temp.write_file(left + "/m/0/_/img/pic.png", kRedPixel);
  temp.write_file(left + "/book.md", "# One");
  temp.write_file(running + "/book.md", "# One");
  temp.write_file("kestrane-export-Zx9Yw8/book.md", "# One");
  // In use by a program in a container, whose process numbers are not this one's: locked.
  const std::string in_use = "kestrane-export-" + std::to_string(gone) + "-g7H8i9";
  temp.write_file(in_use + "/book.md", "# One");
  const UniqueFd lock(::open((temp.path() / in_use).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(lock);
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  // Left an hour before a process of the same number began: not that one's.
  const std::string reused = "kestrane-export-" + std::to_string(living) + "-j1K2l3";
  temp.write_file(reused + "/m/0/pic.png", kRedPixel);
  const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / reused).c_str(), hour_ago, 0), 0);
  outside.write_file("kept.png", kRedPixel);
  fs::create_directory_symlink(outside.path(), temp.path() / ("kestrane-export-" + std::to_string(gone) + "-link"));
  const auto chapter = book.write_file("ch.md", "# One\n");
  pandoc::export_files({{chapter.string()}, (book.path() / "book.html").string(), "html", {}}, resolve, temp.path());
  std::vector<std::string> kept = entries(temp.path());
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = {"kestrane-export-" + std::to_string(gone) + "-link", running,
                                       "kestrane-export-Zx9Yw8", in_use};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  EXPECT_TRUE(fs::exists(outside.path() / "kept.png"));
  EXPECT_EQ(read_all(book.path() / "book.html"), "made\n");
}

// The table the writer's extra arguments are read by is the installed
// Pandoc's: every option its help lists (and none else), each taking a value
// as Pandoc has it take one (its own complaints say so: an option given a
// value it takes none of, one left without the value it needs).
TEST(PandocExport, TheOptionTableIsTheInstalledPandocs) {
  ASSERT_TRUE(installed());
  const std::string help = test::run_child({"pandoc", "--help"}).out;
  std::set<std::string> listed_long;
  std::set<char> listed_short;
  const std::regex long_name(R"(--([a-z][a-z-]*))");
  const std::regex short_name(R"((?:^|[ ,])-([A-Za-z])\b)");
  for (std::sregex_iterator at(help.begin(), help.end(), long_name), end; at != end; ++at) listed_long.insert((*at)[1]);
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const std::string shorts = line.substr(0, std::min<std::size_t>(line.size(), 24));
    for (std::sregex_iterator at(shorts.begin(), shorts.end(), short_name), end; at != end; ++at) {
      listed_short.insert((*at)[1].str()[0]);
    }
  }
  std::set<std::string> table_long;
  std::set<char> table_short;
  for (const pandoc::PandocOption& option : pandoc::pandoc_options()) {
    for (const std::string_view name : option.long_names) {
      if (!name.empty()) table_long.insert(std::string(name));
    }
    for (const char letter : option.short_names) table_short.insert(letter);
  }
  EXPECT_EQ(table_long, listed_long);
  EXPECT_EQ(table_short, listed_short);

  // Every "--name=x" at once: Pandoc names each that takes no value.
  std::vector<std::string> valued = {"pandoc"};
  for (const pandoc::PandocOption& option : pandoc::pandoc_options()) {
    valued.push_back("--" + std::string(option.long_names[0]) + "=x");
  }
  const std::string refused_values = test::run_child(valued).err;
  for (const pandoc::PandocOption& option : pandoc::pandoc_options()) {
    const std::string name(option.long_names[0]);
    SCOPED_TRACE(name);
    const bool takes_none = refused_values.find("`--" + name + "' doesn't allow an argument") != std::string::npos;
    EXPECT_EQ(takes_none, option.value == pandoc::OptionValue::none);
    if (option.value == pandoc::OptionValue::none) continue;
    // Last and without a value: one that needs one says so.
    const std::string alone = test::run_child({"pandoc", "--" + name}).err;
    EXPECT_EQ(alone.find("`--" + name + "' requires an argument") != std::string::npos,
              option.value == pandoc::OptionValue::required)
        << alone;
    for (const char letter : option.short_names) {
      const std::string short_alone = test::run_child({"pandoc", std::string("-") + letter}).err;
      EXPECT_NE(short_alone.find(std::string("`-") + letter + "' requires an argument"), std::string::npos)
          << short_alone;
    }
  }
}

// A file among the writer's extra options is one more input, as Pandoc reads
// every argument that is neither an option nor an option's value: it is read
// once, after the chapters, and the book is made with the writer's options,
// however they are spelled (a value apart, joined, after "=", a long name
// shortened, an option whose value is optional, "--" before the files).
TEST(PandocExport, TheWritersOwnInputFilesAreReadOnceBesideTheirOptions) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto chapter = book.write_file("ch.md", "# One\n\nThe chapter.\n");
  // The writer's own files named relatively are the project's, as every file
  // their options name is (see TheFilesTheWritersOptionsNameAreTheProjects):
  // not a stranger's beside the book.
  book.write_file("extra.md", "More *words*.\n");
  out.write_file("extra.md", "A stranger's words.\n");
  book.write_file("tpl.html", "<main>$body$</main>\n");
  book.write_file("meta.yaml", "lang: de\n");
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"extra.md"}, {}},
      {{"--toc", "extra.md"}, {"id=\"TOC\""}},
      {{"--css", "style.css", "extra.md"}, {"href=\"style.css\""}},
      {{"-sNcstyle.css", "extra.md"}, {"href=\"style.css\"", "header-section-number"}},
      {{"-M", "lang=de", "extra.md"}, {"lang=\"de\""}},
      {{"--metadata-f", "meta.yaml", "extra.md"}, {"lang=\"de\""}},
      {{"--mathjax", "extra.md"}, {}},
      {{"--template", "tpl.html", "extra.md"}, {"<main>"}},
      {{"--toc", "--", "extra.md"}, {"id=\"TOC\""}},
      {{"extra.md", "-"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.front() + " " + c.extra.back());
    const auto page = out.path() / "book.html";
    EXPECT_EQ(pandoc::export_files({{chapter.string()}, page.string(), "html", c.extra, {book.path().string()}},
                                   installed, temp.path()),
              "Export complete: " + page.string());
    const std::string made = read_all(page);
    EXPECT_NE(made.find("The chapter."), std::string::npos) << made;
    // Read once, after the chapter.
    const std::size_t more = made.find("More <em>words</em>.");
    EXPECT_NE(more, std::string::npos) << made;
    EXPECT_GT(more, made.find("The chapter."));
    EXPECT_EQ(made.find("More <em>words</em>.", more + 1), std::string::npos) << made;
    for (const std::string& shown : c.shown) EXPECT_NE(made.find(shown), std::string::npos) << shown << "\n" << made;
    EXPECT_EQ(made.find("stranger"), std::string::npos) << made;
  }
  // One the project lacks is not the stranger's of that name.
  out.write_file("only-here.md", "A stranger's words.\n");
  const auto page = out.path() / "book.html";
  fs::remove(page);
  EXPECT_EQ(error_of([&] {
              pandoc::export_files(
                  {{chapter.string()}, page.string(), "html", {"--toc", "only-here.md"}, {book.path().string()}},
                  installed, temp.path());
            }),
            "IO error: only-here.md, which the extra options add to the book, is not in the project (a file outside "
            "it is named by its full path)");
  EXPECT_FALSE(fs::exists(page));
  EXPECT_TRUE(entries(temp.path()).empty());
}

// The files an EPUB's writer reads by their names, the cover and the style
// sheets, named relatively by a chapter's front matter or the writer's own
// options, are the project's, as the chapters' pictures are: not a file of
// that name the output folder (where Pandoc runs) happens to hold. A file
// the writer's options name outside the project, or one the project does not
// hold, stays theirs, read by its name; one a chapter's front matter names
// that the project does not hold is not taken from the output folder.
TEST(PandocExport, AnEpubsCoverAndStyleSheetsAreTheProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir temp;
  const auto png = [](const std::string& name) { return std::string("\x89PNG\r\n\x1a\n", 8) + name; };
  book.write_file("part/cover.png", png("the book's cover"));
  book.write_file("part/style.css", "p { color: teal; }\n");
  book.write_file("other/theirs.css", "p { color: olive; }\n");
  const std::string own_cover = outside.write_file("own.png", png("their own cover")).string();
  const std::string own_style = outside.write_file("own.css", "p { color: navy; }\n").string();
  const std::string own_meta =
      outside.write_file("meta.yaml", "cover-image: " + own_cover + "\ncss: " + own_style + "\n").string();
  const auto plain = book.write_file("part/ch.md", "# One\n\nText.\n");
  const auto covered = book.write_file("part/covered.md", "---\ncover-image: cover.png\ncss: style.css\n---\n# One\n");
  const auto missing = book.write_file("part/missing.md", "---\ncover-image: stranger.png\n---\n# One\n");
  const std::string theirs = "cover-image: " + own_cover + "\ncss: " + own_style + "\n";
  const auto leading_out = book.write_file("part/out.md", "---\n" + theirs + "---\n# One\n");
  const auto later_out = book.write_file("part/later.md", "# One\n\nText.\n\n---\n" + theirs + "---\n\nMore.\n");
  struct Case {
    std::string name;
    fs::path chapter;
    std::vector<std::string> extra;
    std::string cover;  // the cover the book holds ("" for none)
    std::string style;  // what its style sheets hold
  };
  const std::string shared = book.path().string() + "/other/theirs.css";
  const Case cases[] = {
      {"front matter", covered, {}, png("the book's cover"), "teal"},
      {"cover option", plain, {"--epub-cover-image", "cover.png"}, png("the book's cover"), ""},
      {"cover option joined", plain, {"--epub-cover-image=cover.png"}, png("the book's cover"), ""},
      {"style option", plain, {"-c", "style.css"}, "", "teal"},
      {"style option joined", plain, {"-sNcstyle.css"}, "", "teal"},
      // Pandoc reads a format's name in any case.
      {"EPUB named in capitals",
       plain,
       {"-t", "EPUB3", "-c", "style.css", "--epub-cover-image=cover.png"},
       png("the book's cover"),
       "teal"},
      {"cover metadata", plain, {"-M", "cover-image=cover.png"}, png("the book's cover"), ""},
      {"cover option by full path", plain, {"--epub-cover-image=" + own_cover}, png("their own cover"), ""},
      {"style option by full path", plain, {"--css=" + shared}, "", "olive"},
      // Their metadata options name their own files by full path as their
      // options do (the command line's over the front matter's).
      {"cover metadata by full path", plain, {"-M", "cover-image=" + own_cover}, png("their own cover"), ""},
      {"style metadata by full path", plain, {"-M", "css=" + own_style}, "", "navy"},
      {"cover metadata by full path over the front matter's",
       covered,
       {"-Mcover-image=" + own_cover},
       png("their own cover"),
       "teal"},
      {"metadata file by full path", plain, {"--metadata-file=" + own_meta}, png("their own cover"), "navy"},
      // A chapter's never bring in a file outside the project, wherever in it
      // the reader takes them for metadata.
      {"front matter by full path", leading_out, {}, "", ""},
      {"front matter by full path over a metadata file", leading_out, {"--metadata-file=" + own_meta}, "", ""},
      {"metadata later in a chapter by full path", later_out, {"-f", "markdown"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir out;
    // A stranger's files of those names beside the book.
    out.write_file("cover.png", png("a stranger's cover"));
    out.write_file("style.css", "p { color: red; }\n");
    const auto epub = out.path() / "book.epub";
    pandoc::export_files({{c.chapter.string()}, epub.string(), "epub", c.extra, {book.path().string()}}, installed,
                         temp.path());
    const std::set<std::string> held = held_media(epub);
    EXPECT_EQ(held, c.cover.empty() ? std::set<std::string>{} : std::set<std::string>{c.cover});
    const std::string style = zip_member(epub, "EPUB/styles/stylesheet1.css");
    if (!c.style.empty()) {
      EXPECT_NE(style.find(c.style), std::string::npos) << style;
    }
    EXPECT_EQ(style.find("color: red"), std::string::npos) << style;
    if (c.style != "navy") {
      EXPECT_EQ(style.find("navy"), std::string::npos) << style;
    }
  }
  // A cover a chapter names that the project does not hold is not a stranger's.
  test::TempDir out;
  out.write_file("stranger.png", png("a stranger's cover"));
  const std::string error = error_of([&] {
    pandoc::export_files({{missing.string()}, (out.path() / "book.epub").string(), "epub", {}, {book.path().string()}},
                         installed, temp.path());
  });
  EXPECT_EQ(error, "Pandoc error: pandoc: stranger.png: openBinaryFile: does not exist (No such file or directory)\n");
  EXPECT_FALSE(fs::exists(out.path() / "book.epub"));
  // Nor is a style sheet an option names that the project does not hold.
  out.write_file("only-here.css", "p { color: maroon; }\n");
  EXPECT_EQ(error_of([&] {
              pandoc::export_files({{plain.string()},
                                    (out.path() / "book.epub").string(),
                                    "epub",
                                    {"--css=only-here.css"},
                                    {book.path().string()}},
                                   installed, temp.path());
            }),
            "IO error: only-here.css, which --css names, is not in the project (a file outside it is named by its "
            "full path)");
  EXPECT_FALSE(fs::exists(out.path() / "book.epub"));
  // Any other book names them as written: a Word book keeps them among its properties.
  const auto absolute =
      book.write_file("part/absolute.md", "---\ncover-image: " + (book.path() / "part" / "cover.png").string() +
                                              "\nkeywords: [one]\n---\n# One\n");
  for (const fs::path& chapter : {covered, absolute}) {
    const auto docx = out.path() / "book.docx";
    pandoc::export_files({{chapter.string()}, docx.string(), "docx", {}, {book.path().string()}}, installed,
                         temp.path());
    const std::string properties = zip_member(docx, "docProps/custom.xml");
    EXPECT_NE(properties.find("cover.png</vt:lpwstr>"), std::string::npos) << properties;
    EXPECT_EQ(properties.find("kestrane-export"), std::string::npos) << properties;
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// The other files the writer's options and front matter name are the
// project's as the cover is: a relative name is looked for in the project
// (the output's folder when it is inside, then where the pictures are), never
// taken from an output folder outside it; one the project lacks fails the
// export naming it; a full path outside stays the writer's own.
TEST(PandocExport, TheFilesTheWritersOptionsNameAreTheProjects) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir outside;
  test::TempDir temp;
  const auto bib = [](const std::string& title) {
    return "@book{k1, title={" + title + "}, author={Ann Author}, year={2001}}\n";
  };
  book.write_file("part/refs.bib", bib("Projectbook"));
  book.write_file("part/h.html", "<meta name=\"x\" content=\"project header\">\n");
  book.write_file("part/t.html", "project template $body$\n");
  book.write_file("part/meta.xml", "<dc:rights>project rights</dc:rights>\n");
  book.write_file("part/abbr.txt", "Zq.\n");
  book.write_file("part/out/beside.html", "<meta name=\"x\" content=\"beside the book\">\n");
  book.write_file("part/s.css", "p { color: teal; }\n");
  book.write_file("part/meta.yaml", "header-includes: '<meta name=\"x\" content=\"project metadata\">'\n");
  // A template, a citation style and a data folder named without an
  // extension or relatively.
  book.write_file("part/t.html5", "project template $body$\n");
  // A template with partials beside it, one naming another.
  book.write_file("part/tpl/main.html5", "main ${ head() } $body$\n");
  book.write_file("part/tpl/head.html5", "head ${ inner() }\n");
  book.write_file("part/tpl/inner.html5", "nested partial\n");
  const std::string csl = test::run_child({"pandoc", "--print-default-data-file=default.csl"}).out;
  const auto styled = [&csl](const std::string& mark) {
    return std::regex_replace(csl, std::regex("<layout prefix=\"\\(\""), "<layout prefix=\"" + mark + "(\"");
  };
  ASSERT_NE(styled("Projectstyle").find("Projectstyle("), std::string::npos);
  book.write_file("part/st.csl", styled("Projectstyle"));
  book.write_file("part/pd/templates/dt.html5", "project data template $body$\n");
  const auto highlighted = [](const std::string& colour) {
    std::string theme = test::run_child({"pandoc", "--print-highlight-style=tango"}).out;
    return std::regex_replace(theme, std::regex("\"#204a87\""), "\"" + colour + "\"");
  };
  book.write_file("part/th.theme", highlighted("#0a0b0c"));
  const auto code = book.write_file("part/code.md", "# One\n\n```c\nint x;\n```\n");
  const auto styled_front =
      book.write_file("part/styled.md", "---\nbibliography: refs.bib\ncsl: st\n---\n# One\n\nSee [@k1].\n");
  const std::string own = outside.write_file("own.html", "<meta name=\"x\" content=\"their own header\">\n").string();
  const auto cited = book.write_file("part/ch.md", "# One\n\nSee [@k1]. Zq. Smith.\n");
  const auto fronted = book.write_file("part/front.md", "---\nbibliography: refs.bib\n---\n# One\n\nSee [@k1].\n");
  struct Case {
    std::string name;
    fs::path chapter;
    std::vector<std::string> extra;
    std::string format;
    std::string member;  // of a Word or EPUB book; the page itself when empty
    std::string holds;
    bool inside = false;  // the book is written into the project
  };
  const Case cases[] = {
      {"header", cited, {"-H", "h.html"}, "html", "", "project header"},
      {"before the body, joined", cited, {"-sBh.html"}, "html", "", "project header"},
      {"template", cited, {"--template=t.html"}, "html", "", "project template"},
      {"bibliography",
       cited,
       {"-f", "markdown", "--citeproc", "--bibliography", "refs.bib"},
       "html",
       "",
       "Projectbook"},
      {"front-matter bibliography", fronted, {"-fmarkdown", "-C"}, "html", "", "Projectbook"},
      {"metadata bibliography",
       cited,
       {"-f", "markdown", "--citeproc", "-M", "bibliography=refs.bib"},
       "html",
       "",
       "Projectbook"},
      {"Word bibliography",
       cited,
       {"--from=markdown", "-C", "--bibliography=refs.bib"},
       "docx",
       "word/document.xml",
       "Projectbook"},
      {"EPUB metadata", cited, {"--epub-metadata=meta.xml"}, "epub", "EPUB/content.opf", "project rights"},
      {"abbreviations", cited, {"-f", "markdown", "--abbreviations=abbr.txt"}, "html", "", "Zq.\u00a0Smith"},
      {"full path outside", cited, {"--include-in-header=" + own}, "html", "", "their own header"},
      {"self-contained page's style sheet", cited, {"--self-contained", "-c", "s.css"}, "html", "", "teal"},
      {"metadata file", cited, {"--metadata-file", "meta.yaml"}, "html", "", "project metadata"},
      {"template without its extension", cited, {"--template=t"}, "html", "", "project template"},
      {"template with partials", cited, {"--template", "tpl/main.html5"}, "html", "", "nested partial"},
      {"citation style without its extension",
       cited,
       {"-f", "markdown", "--citeproc", "--bibliography", "refs.bib", "--csl", "st"},
       "html",
       "",
       "Projectstyle("},
      {"front-matter citation style without its extension",
       styled_front,
       {"-f", "markdown", "--citeproc"},
       "html",
       "",
       "Projectstyle("},
      {"data folder", cited, {"--data-dir=pd", "--template=dt"}, "html", "", "project data template"},
      {"highlighting theme", code, {"--highlight-style=th.theme"}, "html", "", "#0a0b0c"},
      {"beside a book inside", cited, {"-H", "beside.html"}, "html", "", "beside the book", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir stranger;
    const fs::path folder = c.inside ? book.path() / "part" / "out" : stranger.path();
    // A stranger's files of those names beside the book.
    if (!c.inside) {
      stranger.write_file("refs.bib", bib("Strangerbook"));
      stranger.write_file("h.html", "<meta name=\"x\" content=\"stranger\">\n");
      stranger.write_file("t.html", "stranger $body$\n");
      stranger.write_file("meta.xml", "<dc:rights>stranger</dc:rights>\n");
      stranger.write_file("abbr.txt", "Qz.\n");
      stranger.write_file("s.css", "p::after { content: \"stranger\"; }\n");
      stranger.write_file("meta.yaml", "header-includes: '<meta name=\"x\" content=\"stranger\">'\n");
      stranger.write_file("t.html5", "stranger $body$\n");
      stranger.write_file("tpl/inner.html5", "stranger\n");
      stranger.write_file("st.csl", styled("Strangerstyle"));
      stranger.write_file("pd/templates/dt.html5", "stranger $body$\n");
      stranger.write_file("pd/init.lua", "io.open('" + stranger.path().string() + "/ran', 'w'):close()\n");
      stranger.write_file("th.theme", highlighted("#0d0e0f"));
    }
    const auto output = folder / ("book." + c.format);
    pandoc::export_files({{c.chapter.string()}, output.string(), c.format, c.extra, {book.path().string()}}, installed,
                         temp.path());
    const std::string made = c.member.empty() ? read_all(output) : zip_member(output, c.member);
    EXPECT_NE(made.find(c.holds), std::string::npos) << made;
    EXPECT_EQ(made.find("tranger"), std::string::npos) << made;
    EXPECT_EQ(made.find("kestrane-export"), std::string::npos) << made;
    EXPECT_EQ(made.find("#0d0e0f"), std::string::npos) << made;
    EXPECT_FALSE(fs::exists(stranger.path() / "ran"));
    fs::remove(output);
  }
  // A Word book's properties name the bibliography as written.
  test::TempDir out;
  const auto docx = out.path() / "book.docx";
  pandoc::export_files({{fronted.string()}, docx.string(), "docx", {"-f", "markdown", "-C"}, {book.path().string()}},
                       installed, temp.path());
  EXPECT_NE(zip_member(docx, "docProps/custom.xml").find(">refs.bib</vt:lpwstr>"), std::string::npos);
  // A file named relatively that the project lacks is not the stranger's beside the book.
  out.write_file("gone.html", "<meta name=\"x\" content=\"stranger\">\n");
  out.write_file("gone.bib", bib("Strangerbook"));
  out.write_file("gone.yaml", "title: stranger\n");
  out.write_file("gone.html5", "stranger $body$\n");
  out.write_file("gonedata/init.lua", "io.open('" + out.path().string() + "/ran', 'w'):close()\n");
  const auto missing = book.write_file("part/missing.md", "---\nbibliography: gone.bib\n---\n# One\n\nSee [@k1].\n");
  struct Failing {
    fs::path chapter;
    std::vector<std::string> extra;
    std::string said;
  };
  const std::string not_in = ", is not in the project (a file outside it is named by its full path)";
  const Failing failing[] = {
      {cited, {"-H", "gone.html"}, "IO error: gone.html, which --include-in-header names" + not_in},
      {cited, {"--abbreviations=gone.txt"}, "IO error: gone.txt, which --abbreviations names" + not_in},
      {cited, {"--metadata-file=gone.yaml"}, "IO error: gone.yaml, which --metadata-file names" + not_in},
      {cited, {"--template", "gone"}, "IO error: gone, which --template names" + not_in},
      {cited, {"--data", "gonedata"}, "IO error: gonedata, which --data-dir names" + not_in},
      {missing,
       {"-f", "markdown", "--citeproc"},
       "Pandoc error: pandoc: gone.bib: openBinaryFile: does not exist (No such file or directory)\n"},
  };
  const auto page = out.path() / "book.html";
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.said);
    EXPECT_EQ(error_of([&] {
                pandoc::export_files({{f.chapter.string()}, page.string(), "html", f.extra, {book.path().string()}},
                                     installed, temp.path());
              }),
              f.said);
    EXPECT_FALSE(fs::exists(page));
    EXPECT_FALSE(fs::exists(out.path() / "ran"));
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// What the project lacks is still taken from the writer's own Pandoc data
// folder where Pandoc looks there: a template, a citation style, a metadata
// file; never from beside the book.
TEST(PandocExport, TheWritersOwnDataFolderServesWhatTheProjectLacks) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir data;
  test::TempDir out;
  test::TempDir temp;
  const auto chapter = book.write_file("ch.md", "# One\n\nSee [@k1].\n");
  data.write_file("pandoc/templates/mine.html5", "data template $body$\n");
  data.write_file("pandoc/templates/theirs.html", "named data template $body$\n");
  data.write_file("pandoc/metadata/m.yaml", "header-includes: '<meta name=\"x\" content=\"data metadata\">'\n");
  const std::string csl = test::run_child({"pandoc", "--print-default-data-file=default.csl"}).out;
  const auto styled = [&csl](const std::string& mark) {
    return std::regex_replace(csl, std::regex("<layout prefix=\"\\(\""), "<layout prefix=\"" + mark + "(\"");
  };
  data.write_file("pandoc/csl/ds.csl", styled("Datastyle"));
  book.write_file("refs.bib", "@book{k1, title={T}, author={Ann Author}, year={2001}}\n");
  const auto cited = book.write_file("cited.md", "---\nbibliography: refs.bib\ncsl: ds\n---\n# One\n\nSee [@k1].\n");
  out.write_file("mine.html5", "stranger $body$\n");
  out.write_file("m.yaml", "title: stranger\n");
  out.write_file("ds.csl", styled("stranger"));
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> kept = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  struct Case {
    fs::path chapter;
    std::vector<std::string> extra;
    std::string holds;
  };
  const Case cases[] = {
      {chapter, {"--template=mine"}, "data template"},
      {chapter, {"--template", "theirs.html"}, "named data template"},
      {chapter, {"--metadata-file=m.yaml"}, "data metadata"},
      {chapter, {"-f", "markdown", "-C", "--bibliography=refs.bib", "--csl=ds"}, "Datastyle("},
      {cited, {"-f", "markdown", "-C"}, "Datastyle("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.back());
    const auto page = out.path() / "book.html";
    pandoc::export_files({{c.chapter.string()}, page.string(), "html", c.extra, {book.path().string()}}, installed,
                         temp.path());
    const std::string made = read_all(page);
    EXPECT_NE(made.find(c.holds), std::string::npos) << made;
    EXPECT_EQ(made.find("stranger"), std::string::npos) << made;
  }
  if (kept) {
    ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  EXPECT_TRUE(entries(temp.path()).empty());
}

// The options that make Pandoc print something and stop, and one left
// without its value at the end, are refused before Pandoc is run, naming
// them.
TEST(PandocExport, OptionsThatMakeNoBookAreRefusedBeforeAnyRun) {
  test::TempDir book;
  const auto chapter = book.write_file("ch.md", "# One\n");
  const std::string prints =
      " makes Pandoc print its own information and stop without a book: take it out of the "
      "extra options";
  const std::string bare = " needs a value after it in the extra options";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--version"}, "--version" + prints},
      {{"--vers"}, "--vers" + prints},
      {{"-v"}, "-v" + prints},
      {{"-sh"}, "-sh" + prints},
      {{"--list-output-formats"}, "--list-output-formats" + prints},
      {{"--list-extensions=markdown"}, "--list-extensions=markdown" + prints},
      {{"-D", "html"}, "-D" + prints},
      {{"--print-default-data-file=reference.docx"}, "--print-default-data-file=reference.docx" + prints},
      {{"--bash-completion"}, "--bash-completion" + prints},
      {{"--toc", "--css"}, "--css" + bare},
      {{"-sNc"}, "-sNc" + bare},
      {{"--template"}, "--template" + bare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(error_of([&] {
                pandoc::export_files(
                    {{chapter.string()}, (book.path() / "book.html").string(), "html", c.first},
                    [] {
                      ADD_FAILURE() << "Pandoc was looked for";
                      return installed();
                    },
                    book.path());
              }),
              "Invalid input: " + c.second);
  }
}

// Front matter that Pandoc's YAML reader refuses fails the export naming
// the chapter it opens and the chapter's own line, not a line of the joined
// book; a metadata file of the writer's that it refuses is not blamed on a
// chapter.
TEST(PandocExport, FrontMatterPandocRefusesIsNamedByItsChapterAndLine) {
  ASSERT_TRUE(installed());
  test::TempDir book;
  test::TempDir out;
  test::TempDir temp;
  const auto first = book.write_file("1.md", "# One\n\nNo front matter.\n");
  struct Case {
    std::string text;
    std::string said;  // after the chapter's line
  };
  const Case cases[] = {
      {"---\ntitle: Two\n\tmood: calm\nauthor: X\n---\n# Two\n", "3: mapping values are not allowed in this context"},
      {"---\ntitle: Two\nauthor: X\nkeywords: [a, b]]\nlang: en\n---\n# Two\n",
       "4: while parsing a block mapping:\ndid not find expected key"},
      {"---\n\n\ntitle: Two\nkeywords: [a, b]]\n---\n", "5: while parsing a block mapping:\ndid not find expected key"},
      {"\xEF\xBB\xBF---\r\ntitle: Two\r\ntags: [a, b\r\n---\r\n",
       "4: while parsing a flow sequence:\ndid not find expected ',' or ']'"},
  };
  const auto page = out.path() / "book.html";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto second = book.write_file("第二章.md", c.text);
    EXPECT_EQ(
        error_of([&] {
          pandoc::export_files({{first.string(), second.string()}, page.string(), "html", {}}, installed, temp.path());
        }),
        "Pandoc error: the front matter of " + second.string() + " cannot be read, at its line " + c.said);
  }
  // The chapter's front matter is sound; the writer's metadata file is not.
  book.write_file("meta.yaml", "mood: calm: still\n");
  const auto sound = book.write_file("2.md", "---\ntitle: Two\n---\n# Two\n");
  const std::string error = error_of([&] {
    pandoc::export_files({{first.string(), sound.string()},
                          page.string(),
                          "html",
                          {"--metadata-file=meta.yaml"},
                          {book.path().string()}},
                         installed, temp.path());
  });
  EXPECT_TRUE(error.starts_with("Pandoc error: YAML parse exception at line 0, column ")) << error;
  EXPECT_FALSE(fs::exists(page));
  EXPECT_TRUE(entries(temp.path()).empty());
}

TEST(PandocCommands, StatusAndTheStoredOverride) {
  test::TempDir root;
  test::TempDir tools;
  const std::string stand_in = test::write_script(tools, "my-pandoc", "echo 'pandoc 9.9'");
  commands::store_pandoc_path(root.path(), "  " + stand_in + "\n");
  auto status = commands::pandoc_status(root.path());
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.version, "pandoc 9.9");
  EXPECT_EQ(status.resolved_path, stand_in);
  EXPECT_EQ(status.override_path, stand_in);

  // An override that does not run: the one found otherwise, the override still shown.
  commands::store_pandoc_path(root.path(), (tools.path() / "gone").string());
  status = commands::pandoc_status(root.path());
  EXPECT_EQ(status.resolved_path, "pandoc");
  EXPECT_EQ(status.override_path, (tools.path() / "gone").string());

  commands::store_pandoc_path(root.path(), "   ");
  EXPECT_EQ(read_all(root.path() / "settings.json").find("pandoc_path"), std::string::npos);
  EXPECT_FALSE(commands::pandoc_status(root.path()).override_path);
}

TEST(PandocCommands, NoPandocAnywhere) {
  test::TempDir root;
  test::TempDir empty;
  test::TempDir book;
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  ::setenv("KESTRANE_TEST_PANDOC_LOCATIONS", "", 1);
  const auto status = commands::pandoc_status(root.path());
  const std::string message = error_of([&] {
    commands::export_with_settings(root.path(), {book.write_file("a.md", "x").string()},
                                   (book.path() / "a.html").string(), "html", {});
  });
  ::setenv("PATH", saved_path.c_str(), 1);
  ::unsetenv("KESTRANE_TEST_PANDOC_LOCATIONS");
  EXPECT_FALSE(status.available);
  EXPECT_FALSE(status.version);
  EXPECT_FALSE(status.resolved_path);
  EXPECT_TRUE(message.starts_with("Pandoc not found. Install Pandoc from ")) << message;
  EXPECT_FALSE(fs::exists(book.path() / "a.html"));
}

}  // namespace
}  // namespace kestrane
