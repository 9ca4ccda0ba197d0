// Project search on real folders: case mapping (İ, ß, sigma), UTF-16
// positions (astral characters, the byte-order mark), lines and overlapping
// hits, the walk (order, hidden folders, ".kestrane" without its drafts,
// links, extensions) and the 200-row cap.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/draft.hpp"
#include "commands/file_search.hpp"
#include "commands/file_text.hpp"
#include "lib/dispatch/app_error.hpp"
#include "program/command_bindings.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/encoding_state.hpp"
#include "services/project_walk.hpp"
#include "services/read_scope.hpp"
#include "services/search_lowercase.hpp"
#include "util/confined_open.hpp"
#include "util/utf8.hpp"
#include "support/dispatch_harness.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;

// One row reduced to what the case tables compare: the 1-based line number, the line without its
// line end, and the hit's start and end in UTF-16 units of that line, end exclusive. The defaulted
// == compares all four, so vectors of Hits can be compared with EXPECT_EQ.
struct Hit {
  std::size_t line;
  std::string text;
  std::size_t start;
  std::size_t end;
  bool operator==(const Hit&) const = default;
};

// Lets gtest print mismatched rows readably in failure messages.
std::ostream& operator<<(std::ostream& out, const Hit& hit) {
  return out << "{" << hit.line << ", \"" << hit.text << "\", " << hit.start << ", " << hit.end << "}";
}

// Drops the file path and name; the tables search one file, so they carry no information there.
std::vector<Hit> hits_of(const std::vector<SearchMatch>& rows) {
  std::vector<Hit> hits;
  for (const SearchMatch& row : rows) hits.push_back({row.line_number, row.line_text, row.match_start, row.match_end});
  return hits;
}

TEST(ProjectSearch, MatchesByLowerCaseMappingWithUtf16Positions) {
  struct Case {
    const char* name;
    std::string content;
    std::string query;
    std::vector<Hit> hits;
  };
  // Each case writes content to ch.md in a fresh folder and expects exactly these rows in order.
  // Positions count units of the original line, not of its lowered form. A hit covering only part
  // of what one character lowers to maps both ends to that character's start, which gives the
  // empty span 1..1 in the first case.
  const Case cases[] = {
      {"dotted capital I lowers to i and a dot", "x\xC4\xB0y", "i", {{1, "x\xC4\xB0y", 1, 1}}},
      {"positions after it are the line's own", "x\xC4\xB0y", "Y", {{1, "x\xC4\xB0y", 2, 3}}},
      {"sharp s is not STRASSE",
       "Stra\xC3\x9F"
       "e",
       "STRASSE",
       {}},
      {"sharp s finds itself",
       "Stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E",
       {{1,
         "Stra\xC3\x9F"
         "e",
         0, 6}}},
      {"astral characters count twice",
       "\xF0\x9F\x98\x80"
       "ab",
       "AB",
       {{1,
         "\xF0\x9F\x98\x80"
         "ab",
         2, 4}}},
      {"the byte-order mark is one unit of line 1",
       "\xEF\xBB\xBF"
       "abc",
       "a",
       {{1,
         "\xEF\xBB\xBF"
         "abc",
         1, 2}}},
      {"a capital word with a final sigma finds itself",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       {{1, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 0, 4}}},
      {"a small final sigma finds the capital one",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 x",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       {{1, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 x", 0, 4}}},
      {"long ASCII runs around other characters",
       "The Quick Brown Fox Jumps\xC3\x89 Over The Lazy Dog",
       "jumps\xC3\xA9 over the lazy",
       {{1, "The Quick Brown Fox Jumps\xC3\x89 Over The Lazy Dog", 20, 40}}},
      {"overlapping hits are all reported", "aaaa", "aa", {{1, "aaaa", 0, 2}, {1, "aaaa", 1, 3}, {1, "aaaa", 2, 4}}},
      {"a space is searched as it stands", "a b", " ", {{1, "a b", 1, 2}}},
      {"lines end at LF with a CR before it dropped",
       "one\r\ntwo\n\nfour\rfive",
       "F",
       {{4, "four\rfive", 0, 1}, {4, "four\rfive", 5, 6}}},
      {"a hit never runs into the line's end", "ab\r\ncd", "b\r", {}},
      {"no line holds a line feed", "ab\ncd", "b\nc", {}},
      {"an empty query finds nothing", "abc", "", {}},
      {"one bad line hides the whole file", "match\n\xFF\nmatch", "match", {}},
      {"a bad byte far from the hit hides the file", "match\n" + std::string(5000, 'x') + "\xC3", "MATCH", {}},
      {"the Kelvin sign lowers to k",
       "\xE2\x84\xAA"
       "elvin",
       "kelvin",
       {{1,
         "\xE2\x84\xAA"
         "elvin",
         0, 6}}},
      {"k finds the Kelvin sign among capitals",
       "OK \xE2\x84\xAA",
       "k",
       {{1, "OK \xE2\x84\xAA", 1, 2}, {1, "OK \xE2\x84\xAA", 3, 4}}},
      {"a query in capitals finds prose around accents",
       "Mara wrote caf\xC3\xA9 twice",
       "WROTE CAF\xC3\x89",
       {{1, "Mara wrote caf\xC3\xA9 twice", 5, 15}}},
      {"Chinese finds itself",
       "\xE4\xB8\xAD\xE6\x96\x87 and \xE4\xB8\xAD",
       "\xE4\xB8\xAD",
       {{1, "\xE4\xB8\xAD\xE6\x96\x87 and \xE4\xB8\xAD", 0, 1},
        {1, "\xE4\xB8\xAD\xE6\x96\x87 and \xE4\xB8\xAD", 7, 8}}},
      {"an accented capital alone",
       "\xC3\x89t\xC3\xA9",
       "\xC3\xA9",
       {{1, "\xC3\x89t\xC3\xA9", 0, 1}, {1, "\xC3\x89t\xC3\xA9", 2, 3}}},
      {"two letters side by side in either case, across blocks of the scan and at the very end",
       std::string(31, 'x') + "gH" + std::string(38, 'y') + "Gh",
       "GH",
       {{1, std::string(31, 'x') + "gH" + std::string(38, 'y') + "Gh", 31, 33},
        {1, std::string(31, 'x') + "gH" + std::string(38, 'y') + "Gh", 71, 73}}},
      {"two letters side by side beside the Kelvin sign",
       "the oa\xE2\x84\xAAs",
       "OAK",
       {{1, "the oa\xE2\x84\xAAs", 4, 7}}},
      {"a letter beside a sign, which matches only itself",
       "a.b A.B a\x0E"
       "b",
       ".b",
       {{1,
         "a.b A.B a\x0E"
         "b",
         1, 3},
        {1,
         "a.b A.B a\x0E"
         "b",
         5, 7}}},
      {"hits on many lines of one file",
       "Keeper\nno\nthe KEEPER\r\n",
       "keeper",
       {{1, "Keeper", 0, 6}, {3, "the KEEPER", 4, 10}}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write_file("ch.md", c.content);
    EXPECT_EQ(hits_of(search_in_project(dir.path().string(), c.query)), c.hits);
  }
}

// The rows of one file as lowering it whole and looking for the lowered
// query gives them: each line lowered, every hit (overlapping ones too).
std::vector<Hit> lowered_whole_hits(const std::string& content, const std::string& query) {
  // The reference model lowers the query with the same function the search uses. An empty lowered
  // query, one holding a line feed, or content that is not valid UTF-8 gives no rows, matching the
  // case table.
  std::string lowered_query;
  search::lowercase_for_search(query, lowered_query);
  if (lowered_query.empty() || lowered_query.find('\n') != std::string::npos || !utf8::is_valid(content)) return {};
  std::vector<Hit> hits;
  std::size_t number = 1;
  // start may equal content.size(), so text after the last LF, even empty, is a line. The loop
  // ends at the break once no LF is left.
  for (std::size_t start = 0; start <= content.size(); ++number) {
    const std::size_t feed = content.find('\n', start);
    const std::size_t end = feed == std::string::npos ? content.size() : feed;
    std::string line = content.substr(start, end - start);
    // A CR is dropped only when an LF follows it; a last line without LF keeps a trailing CR, and
    // lone CRs inside a line stay.
    if (feed != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    std::string lowered;
    std::vector<std::uint32_t> origins;
    // origins maps each byte of lowered back to a byte offset in line. It is indexed up to
    // lowered.size() inclusive, for a hit that ends at the end of the line.
    search::lowercase_for_search(line, lowered, &origins);
    // Restarting one byte after each hit reports overlapping hits, so "aa" in "aaaa" gives three.
    for (std::size_t at = lowered.find(lowered_query); at != std::string::npos;
         at = lowered.find(lowered_query, at + 1)) {
      hits.push_back(
          {number, line, utf16_offset(line, origins[at]), utf16_offset(line, origins[at + lowered_query.size()])});
    }
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  // The same 200-row cap the search applies; here it falls on one file only.
  if (hits.size() > 200) hits.resize(200);
  return hits;
}

// Random prose of letters in both cases and characters whose lowered forms
// are or hold ASCII letters (the Kelvin sign, İ, ſ), that have several
// capitals (σ, ς, Σ; å, Å and the Angstrom sign) or a capital of another
// length (ß and ẞ), accents and Chinese, with line ends of each kind; the
// queries are pieces of such prose in any case.
TEST(ProjectSearch, FindsWhatLoweringEachFileWholeFinds) {
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "e",
                                           "E",
                                           "k",
                                           "K",
                                           "\xE2\x84\xAA",
                                           "i",
                                           "I",
                                           "\xC4\xB0",
                                           "\xC4\xB1",
                                           "\xCC\x87",
                                           "s",
                                           "S",
                                           "\xC5\xBF",
                                           "\xC3\x9F",
                                           "\xC3\xA9",
                                           "\xC3\x89",
                                           "\xE4\xB8\xAD",
                                           "\xE6\xB8\xAF",
                                           "\xE1\xBA\x9E",
                                           "\xC3\xA5",
                                           "\xC3\x85",
                                           "\xE2\x84\xAB",
                                           "\xCF\x83",
                                           "\xCF\x82",
                                           "\xCE\xA3",
                                           " ",
                                           " ",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "\xF0\x90\x90\x80",
                                           "\xF0\x90\x90\xA8",
                                           "z",
                                           "Z",
                                           "q",
                                           "\"",
                                           "."};
  // The fixed seed makes every run draw the same 150 files and 600 queries, so a failing round
  // number reproduces.
  std::mt19937 random(46);
  const auto prose = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  test::TempDir dir;
  for (int round = 0; round < 150; ++round) {
    // Content of 0 to 299 pieces, so an empty file is among them; queries have 1 to 4 pieces.
    const std::string content = prose(random() % 300);
    dir.write_file("ch.md", content);
    for (int q = 0; q < 4; ++q) {
      const std::string query = prose(1 + random() % 4);
      // ASSERT stops at the first mismatch and prints the round, the query and the content.
      ASSERT_EQ(hits_of(search_in_project(dir.path().string(), query)), lowered_whole_hits(content, query))
          << "round " << round << ", query \"" << query << "\" in \"" << content << "\"";
    }
  }
}

TEST(ProjectSearch, FilesThatAreNotUtf8GiveNoRows) {
  // Each file is invalid UTF-8 in a different way. The bad file must give no rows, while the good
  // one in sub still gives its single row.
  const std::string bad[] = {"hit \xC0\xAF", "hit \xED\xA0\x80", "hit \xF4\x90\x80\x80",
                             "hit \xE4\xB8", "hit \x80",         "\xFE\xFF\x00h\x00i\x00t"};
  for (const std::string& content : bad) {
    test::TempDir dir;
    dir.write_file("bad.txt", content);
    dir.write_file("sub/good.txt", "hit");
    const std::vector<SearchMatch> rows = search_in_project(dir.path().string(), "hit");
    ASSERT_EQ(rows.size(), 1u) << content;
    EXPECT_EQ(rows[0].file_name, "good.txt");
  }
}

// At a character boundary the result is the number of UTF-16 units before that byte, a four-byte
// character counting two. Rows derive match_start and match_end this way from byte positions.
TEST(ProjectSearch, Utf16OffsetsOfWholeAndPartialCharacters) {
  const std::string line = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: 1 + 1 + 2 + 1 units
  EXPECT_EQ(utf16_offset(line, 0), 0u);
  EXPECT_EQ(utf16_offset(line, 3), 2u);
  EXPECT_EQ(utf16_offset(line, 7), 4u);
  EXPECT_EQ(utf16_offset(line, 8), 5u);
  EXPECT_EQ(utf16_offset(line, 2), 5u);   // inside é: the whole line
  EXPECT_EQ(utf16_offset(line, 99), 5u);  // past the end: the whole line
}

// The files the file system's own pre-order walk reaches, as the search names them.
std::vector<std::string> walk_order(const fs::path& root, const std::vector<std::string>& wanted) {
  std::vector<std::string> order;
  // Keeps only the wanted names, in the order this iterator yields them. That order comes from the
  // file system's listing, not from sorting, and the search must follow it.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    for (const std::string& name : wanted) {
      if (path == (root / name).string()) order.push_back(path);
    }
  }
  return order;
}

TEST(ProjectSearch, WalksTheTreeSkippingHiddenPathsButNotTheProjectFolder) {
  test::TempDir dir;
  // The project lies below a hidden folder: only hidden names inside the project are skipped, not
  // those of its ancestors.
  const fs::path root = dir.path() / ".hidden-parent" / "proj";
  const std::vector<std::string> searched = {
      "ch1.md",     "notes.txt",       "data.json",
      "rows.jsonl", "table.csv",       "long.markdown",
      "vol/one.md", "vol/deep/two.md", ".kestrane/ai/session.json",
  };
  // Skipped: the drafts under .kestrane, other hidden folders and files, and names without a
  // searched extension. The extension check is case-sensitive, so README.MD is left out while
  // long.markdown is searched.
  const std::vector<std::string> skipped = {
      ".kestrane/drafts/vol__one.md.draft.md",
      ".git/HEAD.md",
      ".cache/x.md",
      "vol/.old/three.md",
      ".env.md",
      "README.MD",
      "Makefile",
      "vol/.hidden.txt",
  };
  for (const std::string& name : searched) dir.write_file(".hidden-parent/proj/" + name, "the word\n");
  for (const std::string& name : skipped) dir.write_file(".hidden-parent/proj/" + name, "the word\n");
  dir.write_file("outside.md", "the word\n");
  // Neither link is followed, since the expected paths are walk_order of the searched names alone;
  // the folder link would otherwise reach outside.md by a second route.
  fs::create_symlink(dir.path() / "outside.md", root / "link.md");
  fs::create_directory_symlink(dir.path(), root / "linked-folder");

  std::vector<std::string> paths;
  for (const SearchMatch& row : search_in_project(root.string(), "WORD")) {
    paths.push_back(row.file_path);
    // file_name is always the last component of file_path.
    EXPECT_EQ(row.file_name, fs::path(row.file_path).filename().string());
  }
  EXPECT_EQ(paths, walk_order(root, searched));

  // The folder as sent, with its trailing slash; a link to the folder; a file.
  const auto first_path = [](const std::string& folder, const std::string& query) {
    const auto rows = search_in_project(folder, query);
    return rows.empty() ? std::string("(none)") : rows.front().file_path;
  };
  // A root sent with a trailing slash gives paths joined with one slash.
  EXPECT_EQ(first_path(root.string() + "/vol/deep/", "word"), root.string() + "/vol/deep/two.md");
  fs::create_directory_symlink(root / "vol" / "deep", dir.path() / "deep-link");
  // A root that is itself a link is searched, and rows keep the link's spelling of the path.
  EXPECT_EQ(first_path((dir.path() / "deep-link").string(), "word"), (dir.path() / "deep-link/two.md").string());
  // A file as root searches just that file, even a hidden one; a missing or empty root gives no
  // rows rather than an error.
  EXPECT_EQ(first_path((root / "vol/one.md").string(), "word"), (root / "vol/one.md").string());
  EXPECT_EQ(first_path((root / ".env.md").string(), "word"), (root / ".env.md").string());
  EXPECT_EQ(first_path((root / "missing").string(), "word"), "(none)");
  EXPECT_EQ(first_path("", "word"), "(none)");
}

// A file, or the folder holding it, swapped for a link between the walk and
// the read is not read through that link.
TEST(ProjectSearch, ReadsNoWalkedFileSwappedForALinkAfterTheWalk) {
  test::TempDir dir;
  dir.write_file("outside/ch.md", "secret\n");
  dir.write_file("proj/ch.md", "word\n");
  dir.write_file("proj/vol/ch.md", "word\n");
  std::vector<search::WalkedFile> files;
  // A one-thread walk calls back once per file; a default Handover returns nothing to run
  // afterwards.
  search::walk_project((dir.path() / "proj").string(), 1, [&](const search::WalkedFile& file) {
    files.push_back(file);
    return search::Handover();
  });
  ASSERT_EQ(files.size(), 2U);
  std::uint64_t size = 0;
  // Right after the walk both entries open.
  for (const auto& file : files) EXPECT_TRUE(search::open_walked_file(file, size)) << file.path;

  // Then ch.md becomes a link to the outside file and vol a link to the outside folder. Both saved
  // entries must now fail to open, so open_walked_file does not follow a link put in place of a
  // walked name.
  fs::remove(dir.path() / "proj/ch.md");
  fs::create_symlink(dir.path() / "outside/ch.md", dir.path() / "proj/ch.md");
  fs::remove_all(dir.path() / "proj/vol");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "proj/vol");
  for (const auto& file : files) EXPECT_FALSE(search::open_walked_file(file, size)) << file.path;
}

// A project far deeper than the most folders the walk keeps open, and a
// folder deep in it swapped again and again for a link to an outside tree
// of the same names while it is searched, on every thread and on one: no
// search reads a line of the outside tree.
TEST(ProjectSearch, StaysInsideTheProjectWhileADeepFolderIsSwappedForALink) {
  // The swapped folder lies 150 levels down in a 220-level chain, below more folders than the walk
  // keeps open at once.
  constexpr int kDepth = 220;
  constexpr int kSwapped = 150;
  test::TempDir dir;
  std::string inside = "proj";
  std::string outside = "outside";
  fs::path swapped;
  // The outside tree mirrors the inside one from the swapped folder down, with the same file and
  // folder names but the text "outside". A read through the link would therefore find real paths
  // with the wrong text.
  for (int depth = 0; depth < kDepth; ++depth) {
    // Files beside each next folder, some of them listed after it, so that
    // the folders above stay open while the walk goes down.
    for (int file = 0; file < 8; ++file) {
      const std::string name = "/f" + std::to_string(depth) + "-" + std::to_string(file) + ".md";
      dir.write_file(inside + name, depth + 1 == kDepth ? "inside bottom\n" : "inside\n");
      if (depth > kSwapped) dir.write_file(outside + name, "outside\n");
    }
    inside += "/d" + std::to_string(depth);
    if (depth > kSwapped) outside += "/d" + std::to_string(depth);
    if (depth == kSwapped) swapped = dir.path() / inside;
  }
  const fs::path root = dir.path() / "proj";
  // Before any swapping, the 8 files of the deepest level are found, so the whole depth is walked.
  ASSERT_EQ(search_in_project(root.string(), "bottom").size(), 8u);

  // The real folder is parked under a hidden name, so the walk does not search it twice while it
  // is aside.
  const fs::path aside = swapped.parent_path() / ".aside";
  std::atomic<bool> stop = false;
  // Each turn moves the real folder aside, puts a link to the outside tree in its place, yields,
  // removes the link and moves the folder back. Errors are ignored so the loop keeps going when a
  // step loses a race.
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop) {
      fs::rename(swapped, aside, ignored);
      fs::create_directory_symlink(dir.path() / "outside", swapped, ignored);
      std::this_thread::yield();
      fs::remove(swapped, ignored);
      fs::rename(aside, swapped, ignored);
    }
  });
  std::vector<std::string> leaked;
  const auto started = std::chrono::steady_clock::now();
  // Up to 60 rounds or 4 seconds, whichever ends first; each round runs a full search, then a
  // one-thread walk that opens every walked file itself.
  for (int round = 0; round < 60 && std::chrono::steady_clock::now() - started < std::chrono::seconds(4); ++round) {
    for (const SearchMatch& row : search_in_project(root.string(), "outside")) leaked.push_back(row.file_path);
    search::walk_project(root.string(), 1, [&](const search::WalkedFile& file) -> search::Handover {
      std::uint64_t size = 0;
      const UniqueFd opened = search::open_walked_file(file, size);
      char bytes[8] = {};
      // The first seven bytes tell the trees apart, since only outside files start with "outside".
      if (opened && ::read(opened.get(), bytes, sizeof bytes) > 0 && std::string_view(bytes, 7) == "outside")
        leaked.push_back(file.path);
      return nullptr;
    });
  }
  stop = true;
  swapper.join();
  // gtest evaluates the streamed message only on failure, so leaked.front() is reached only when
  // leaked is non-empty.
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " reads outside, the first " << leaked.front();
  // Every swapper turn ends with the real folder back, so once the thread is joined the tree is
  // whole again.
  EXPECT_EQ(search_in_project(root.string(), "bottom").size(), 8u);
}

// How the walk opens what lies below a folder it keeps open: by the kernel's
// refusal of links, and one component at a time where the kernel has no
// such call. A link anywhere on the way fails the open.
TEST(ProjectSearch, OpensBelowAFolderThroughNoLink) {
  test::TempDir dir;
  dir.write_file("proj/a/b/ch.md", "inside\n");
  dir.write_file("outside/b/ch.md", "outside\n");
  fs::create_directory_symlink(dir.path() / "outside/b", dir.path() / "proj/a/out");
  fs::create_directory_symlink(dir.path() / "proj/a/b", dir.path() / "proj/a/in");
  fs::create_symlink(dir.path() / "proj/a/b/ch.md", dir.path() / "proj/a/b/link.md");
  // An O_PATH descriptor of the project, the folder every open in this test is made below.
  const UniqueFd root(::open((dir.path() / "proj").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root);
  struct Case {
    const char* relative;
    bool opens;
  };
  // Only a path of real folders ending at a regular file opens. A folder link out or in, a link as
  // the last name, a ".." component, an empty component from "//" and a missing file each fail.
  const Case cases[] = {{"a/b/ch.md", true},      {"a/out/ch.md", false},    {"a/in/ch.md", false},
                        {"a/b/link.md", false},   {"a/b/../b/ch.md", false}, {"a//b/ch.md", false},
                        {"a/b/missing.md", false}};
  // The kernel's way and the one-component-at-a-time way must agree on every case.
  for (const auto how : {Confinement::Kernel, Confinement::Descriptor}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (how == Confinement::Kernel ? " (kernel)" : " (by component)"));
      const UniqueFd opened = open_unlinked_below(root.get(), c.relative, O_RDONLY | O_CLOEXEC, how);
      EXPECT_EQ(static_cast<bool>(opened), c.opens);
    }
  }
}

// A search asked for a folder (or file) inside an open project is refused
// where it leads out of the project, with the error reading a file there
// gives; a link that stays inside is searched, and so is a folder outside
// every project, link or not.
TEST(ProjectSearch, RefusesARootThatLeadsOutOfAnOpenProject) {
  test::TempDir dir;
  dir.write_file("proj/vol/ch.md", "word inside\n");
  dir.write_file("outside/ch.md", "word outside\n");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "proj/out");
  fs::create_symlink(dir.path() / "outside/ch.md", dir.path() / "proj/out.md");
  fs::create_directory_symlink(dir.path() / "proj/vol", dir.path() / "proj/in");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "elsewhere");
  const std::vector<std::string> projects = {(dir.path() / "proj").string()};

  // The scope holds one open project; search roots are judged against it.
  read_scope::ReadScope scope;
  scope.open_project("main", projects[0]);
  encoding::EncodingState encodings;
  // For each link leading out, a read and a search must fail alike. The search's kind and exact
  // message are checked, then the read's error is checked for the same wording around its own
  // path.
  for (const char* link : {"proj/out", "proj/out.md"}) {
    const std::string path = (dir.path() / link).string();
    std::string read_error;
    try {
      // A folder link gets /ch.md appended so the read targets a file.
      read_file(path + (std::string_view(link).ends_with(".md") ? "" : "/ch.md"), encodings, scope);
    } catch (const AppError& error) {
      read_error = error.message();
    }
    try {
      search_project_files(path, "word", scope);
      ADD_FAILURE() << link << " was searched";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppError::Kind::path_not_allowed) << error.message();
      EXPECT_EQ(error.message(),
                "Path not allowed: " + path + " leads outside the project; nothing there is read or written");
      EXPECT_TRUE(read_error.starts_with("Path not allowed: ") &&
                  read_error.ends_with(" leads outside the project; nothing there is read or written"))
          << read_error;
    }
  }
  const auto lines = [](const std::vector<SearchMatch>& rows) {
    std::vector<std::string> texts;
    for (const SearchMatch& row : rows) texts.push_back(row.file_path + ": " + row.line_text);
    return texts;
  };
  const std::string in = (dir.path() / "proj/in").string();
  // A link that stays inside is searched, and its rows keep the link's path.
  EXPECT_EQ(lines(search_project_files(in, "word", scope)), std::vector<std::string>{in + "/ch.md: word inside"});
  // Searching the project itself follows none of its links: only the real vol/ch.md appears.
  EXPECT_EQ(lines(search_project_files((dir.path() / "proj").string(), "word", scope)),
            std::vector<std::string>{(dir.path() / "proj/vol/ch.md").string() + ": word inside"});
  // A link outside every open project is searched.
  const std::string elsewhere = (dir.path() / "elsewhere").string();
  EXPECT_EQ(lines(search_project_files(elsewhere, "word", scope)),
            std::vector<std::string>{elsewhere + "/ch.md: word outside"});
  // A missing folder inside the project gives no rows, not an error.
  EXPECT_TRUE(search_project_files((dir.path() / "proj/missing").string(), "word", scope).empty());
}

// Short of descriptors, a search says it could not finish rather than
// answer the rows it found so far as if they were all.
TEST(ProjectSearch, SaysItCouldNotFinishWhenShortOfDescriptors) {
  test::TempDir dir;
  // Six chains, each six folders deep with one file at the bottom, so a walk needs several folders
  // open at once.
  for (int folder = 0; folder < 6; ++folder) {
    std::string path = "f" + std::to_string(folder);
    for (int depth = 0; depth < 6; ++depth) path += "/d" + std::to_string(depth);
    dir.write_file(path + "/ch.md", "word\n");
  }
  ASSERT_EQ(search_in_project(dir.path().string(), "word").size(), 6u);
  // For each spare count given to ScarceDescriptors, the search must throw the same io error that
  // AppError::io_errno(EMFILE) gives, rather than return a partial count.
  for (const int spare : {0, 1, 2}) {
    SCOPED_TRACE(spare);
    const test::ScarceDescriptors scarce(spare);
    try {
      const std::size_t found = search_in_project(dir.path().string(), "word").size();
      ADD_FAILURE() << "answered " << found << " rows";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppError::Kind::io);
      EXPECT_EQ(error.message(), AppError::io_errno(EMFILE).message());
    }
  }
}

TEST(ProjectSearch, LeavesOutTheDraftNotesAndRecoveryCopiesOfTheProjectAndOfProjectsInIt) {
  test::TempDir dir;
  const std::string project = dir.path().string();
  const std::string chapter = (dir.path() / "vol" / "ferry.md").string();
  const std::string inner = (dir.path() / "series").string();
  const std::string inner_chapter = inner + "/two.md";
  dir.write_file("vol/ferry.md", "The ferry left at dawn.\n");
  dir.write_file("series/two.md", "No ferry today.\n");
  dir.write_file(".kestrane/ai/ferry.json", "{\"about\": \"the ferry\"}\n");
  dir.write_file("notes/drafts/ferry.md", "ferry plans\n");
  // Draft notes for a chapter and for a recovery copy in the project, and a recovery copy for a
  // folder inside it treated as a project of its own.
  write_draft_note(project, chapter, "idea: the ferry is late\n");
  write_draft_note(project, chapter + ".~recovery", "The ferry left at dawn, unsaved.\n");
  write_draft_note(inner, inner_chapter + ".~recovery", "No ferry today, unsaved.\n");
  ASSERT_TRUE(has_draft_note(project, chapter + ".~recovery"));
  ASSERT_TRUE(has_draft_note(inner, inner_chapter + ".~recovery"));

  std::vector<std::string> paths;
  for (const SearchMatch& row : search_in_project(project, "ferry")) paths.push_back(row.file_path);
  std::sort(paths.begin(), paths.end());
  // Only the real files appear: the chapter, the inner chapter, a file under .kestrane/ai, and
  // notes/drafts, which sits outside .kestrane and is searched. None of the three notes written by
  // write_draft_note appear.
  EXPECT_EQ(paths, (std::vector<std::string>{project + "/.kestrane/ai/ferry.json", project + "/notes/drafts/ferry.md",
                                             inner_chapter, chapter}));

  // Searching the project's own settings folder by itself leaves them out too.
  EXPECT_TRUE(search_in_project(project + "/.kestrane/", "unsaved").empty());
}

TEST(ProjectSearch, StopsAtTwoHundredRowsInWalkOrder) {
  test::TempDir dir;
  std::string hundred;
  // 100 matching lines per file, 300 hits across three files, so the cap at 200 falls between
  // files.
  for (int i = 0; i < 100; ++i) hundred += "hit\n";
  const std::vector<std::string> names = {"a.md", "b.md", "c.md"};
  for (const std::string& name : names) dir.write_file(name, hundred);
  const std::vector<std::string> order = walk_order(dir.path(), names);

  const std::vector<SearchMatch> rows = search_in_project(dir.path().string(), "HIT");
  ASSERT_EQ(rows.size(), 200u);
  // Rows 0 to 99 are all of the first walked file and rows 100 to 199 of the second; the third
  // walked file contributes none.
  EXPECT_EQ(rows[0].file_path, order[0]);
  EXPECT_EQ(rows[99].line_number, 100u);
  EXPECT_EQ(rows[100].file_path, order[1]);
  EXPECT_EQ(rows[199].file_path, order[1]);

  test::TempDir one;
  // 300 a's on one line hold 299 overlapping hits of "aa"; the cap keeps the first 200, the last
  // starting at 199.
  one.write_file("line.txt", std::string(300, 'a'));
  const std::vector<SearchMatch> overlapping = search_in_project(one.path().string(), "aa");
  ASSERT_EQ(overlapping.size(), 200u);
  EXPECT_EQ(overlapping.back().match_start, 199u);
}

// Descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  // The count includes the descriptor this iterator holds while listing.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A chain of folders deeper than the most kept open, each holding files
// beside the next, a wide level of folders, and links out at the bottom: on
// one thread and on eight every file is visited once and handed back in walk
// order, the open folders stay bounded, and no link is followed.
TEST(ProjectSearch, WalksADeepAndWideTreeOnEveryThreadInWalkOrder) {
  test::TempDir dir;
  dir.write_file("outside/x.md", "hit\n");
  std::string folder = "proj";
  // 200 levels of 5 files, one last.md at the bottom and 40 wide folders of 5: 1000 + 1 + 200 =
  // 1201 files.
  for (int depth = 0; depth < 200; ++depth) {
    // Names unlike at each level, so that the file system lists them in a
    // different order at each.
    for (int file = 0; file < 5; ++file)
      dir.write_file(folder + "/" + std::to_string(depth) + "-" + std::to_string(file) + ".md", "hit\n");
    folder += "/d" + std::to_string(depth);
  }
  dir.write_file(folder + "/last.md", "hit\n");
  // Links at the bottom are not in the reference order: the iterator follows no folder links, and
  // link.md is excluded as a symlink.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / folder / "out");
  fs::create_symlink(dir.path() / "outside/x.md", dir.path() / folder / "link.md");
  for (int wide = 0; wide < 40; ++wide) {
    for (int file = 0; file < 5; ++file)
      dir.write_file("proj/w" + std::to_string(wide) + "/" + std::to_string(file) + ".md", "hit\n");
  }
  const fs::path root = dir.path() / "proj";
  std::vector<std::string> order;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink()) order.push_back(entry.path().string());
  }
  ASSERT_EQ(order.size(), 1201u);

  // One baseline for both runs, so each run must close everything it opened.
  const std::size_t before = open_descriptors();
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> most_open = 0;
    std::vector<std::string> handed;
    search::walk_project(root.string(), threads, [&](const search::WalkedFile& file) -> search::Handover {
      const std::size_t now = open_descriptors();
      // Raises most_open to now unless another thread already recorded more; compare_exchange_weak
      // reloads seen on failure, and the loop ends once most_open is at least now.
      for (std::size_t seen = most_open; now > seen && !most_open.compare_exchange_weak(seen, now);) {
      }
      // The returned callable records the path, not the callback itself; handed equal to order
      // shows that handovers run in walk order whichever thread visited the file.
      return [&handed, path = file.path] {
        handed.push_back(path);
        return true;
      };
    });
    EXPECT_EQ(handed, order);
    // 128 folders, and for each thread a file, a folder being listed and the
    // listing of /proc/self/fd.
    EXPECT_LE(most_open - before, 128u + threads * 3);
    EXPECT_EQ(open_descriptors(), before);
  }

  // The search stops at the first 200 rows in walk order, whatever thread found them.
  const std::vector<SearchMatch> rows = search_in_project(root.string(), "HIT");
  ASSERT_EQ(rows.size(), 200u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].file_path, order[i]) << i;
}

TEST(ProjectSearchDispatch, TakesItsPageKeysAndSendsSnakeCaseRows) {
  test::TempDir dir;
  dir.write_file("ch.md", "Find me\n");
  test::DispatchHarness harness;
  // The harness needs a mutable table, so the shared program table has its const cast away.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  test::ReplyRecorder recorder;
  // The request uses the page's key names; the rows come back in snake_case, with "me" at 5..7 in
  // "Find me".
  const wire::Json body = {{"dirPath", dir.path().string()}, {"query", "me"}};
  ASSERT_TRUE(harness.call("search_in_project", wire::write_compact(body), recorder));
  ASSERT_TRUE(recorder.wait_for(1));
  const Reply reply = recorder.replies().at(0);
  ASSERT_TRUE(reply.ok);
  // The expected path goes through the same JSON writer, so any escaping in the temp path matches.
  const std::string path = wire::write_compact(wire::Json((dir.path() / "ch.md").string()));
  EXPECT_EQ(reply.json, "[{\"file_path\":" + path +
                            ",\"file_name\":\"ch.md\",\"line_number\":1,\"line_text\":\"Find me\","
                            "\"match_start\":5,\"match_end\":7}]");
}

}  // namespace
}  // namespace kestrane::commands
