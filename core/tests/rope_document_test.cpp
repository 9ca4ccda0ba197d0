// The rope against a plain string of code points: thousands of seeded random
// edits (multi-byte characters, every break kind, CR and LF joined and split
// across edits), then the shapes and counts at the edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "services/rope/rope_document.hpp"
#include "util/utf8.hpp"

namespace kestrane::rope_document {
namespace {

// Bytes, characters and lines are distinct types: a count of one is never
// taken for another, nor a plain number for any.
static_assert(!std::is_convertible_v<Chars, Lines> && !std::is_convertible_v<Lines, Chars>);
static_assert(!std::is_convertible_v<Bytes, Chars> && !std::is_convertible_v<std::size_t, Chars>);
static_assert(!std::is_invocable_v<decltype(&Rope::line_start), const Rope&, Chars>);
static_assert(!std::is_invocable_v<decltype(&Rope::slice), const Rope&, Lines, Lines>);
static_assert(!std::is_invocable_v<decltype(&Rope::insert), Rope&, Bytes, std::string_view>);
static_assert(std::is_same_v<decltype(std::declval<const Rope&>().line_start(Lines(1))), Chars>);

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) utf8::append(out, c);
  return out;
}

// The naive model: line starts found by walking every character. Checked
// after every other edit, so the list's room is kept from one check to the
// next rather than allocated (and filled by the sanitizer) again each time.
const std::vector<std::size_t>& line_starts(std::u32string_view text) {
  static std::vector<std::size_t> starts;
  starts.assign(1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool lf_after_cr = c == U'\n' && i > 0 && text[i - 1] == U'\r';
    const bool is_break = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!is_break || lf_after_cr) continue;
    // A CR followed by an LF ends its line after the LF.
    starts.push_back(c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n' ? i + 2 : i + 1);
  }
  return starts;
}

class RandomText {
 public:
  explicit RandomText(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  // Mostly letters, with CR and LF common so edits keep joining and parting them.
  std::u32string text(std::size_t length) {
    static constexpr char32_t kAlphabet[] = {U'a', U'b', U' ', U'\r',  U'\n',  U'\r', U'\n', 0xE9, 0x4E2D, 0x1F600,
                                             0x0B, 0x0C, 0x85, 0x2028, 0x2029, U'x',  U'y',  U'z', 0xFEFF};
    std::u32string out;
    for (std::size_t i = 0; i < length; ++i) out += kAlphabet[below(std::size(kAlphabet))];
    return out;
  }

 private:
  std::mt19937_64 random_;
};

// How much of a rope `expect_same` checks beyond its counts and a few probes.
enum class Whole {
  no,
  text_and_tree,   // the whole text and every node's counts
  every_line_too,  // and the start of every line
};

void expect_same(const Rope& rope, std::u32string_view model, RandomText& random, Whole whole) {
  const std::vector<std::size_t>& starts = line_starts(model);
  ASSERT_EQ(rope.chars(), Chars(model.size()));
  ASSERT_EQ(rope.lines(), Lines(starts.size()));
  for (int probe = 0; probe < 4; ++probe) {
    const std::size_t line = probe == 0 ? starts.size() - 1 : random.below(starts.size());
    ASSERT_EQ(rope.line_start(Lines(line)), Chars(starts[line])) << "line " << line;
    const std::size_t from = random.below(model.size() + 1);
    const std::size_t longest = probe == 0 ? 5'000 : 200;
    const std::size_t to = from + random.below(std::min(model.size() - from, longest) + 1);
    ASSERT_EQ(rope.slice(Chars(from), Chars(to)), utf8_of(model.substr(from, to - from)));
  }
  if (whole == Whole::every_line_too) {
    const std::size_t step = starts.size() > 20'000 ? 37 : 1;
    for (std::size_t line = 0; line < starts.size(); line += step) {
      ASSERT_EQ(rope.line_start(Lines(line)), Chars(starts[line]));
    }
  }
  if (whole != Whole::no) {
    const std::string text = utf8_of(model);
    ASSERT_EQ(rope.bytes(), Bytes(text.size()));
    ASSERT_EQ(rope.text(), text);
    ASSERT_TRUE(rope.well_formed());
  }
}

// Checks against the model after every `check_every`-th edit, and the whole
// text and tree now and then.
void run_random_edits(std::uint64_t seed, std::size_t initial, std::size_t edits, std::size_t cap,
                      std::size_t check_every) {
  RandomText random(seed);
  std::u32string model = random.text(initial);
  Rope rope(utf8_of(model));
  ASSERT_TRUE(rope.well_formed());
  for (std::size_t edit = 0; edit < edits; ++edit) {
    const std::size_t kind = random.below(10);
    const std::size_t from = random.below(model.size() + 1);
    if (kind < 5 || model.size() < cap / 4) {
      // Typing, and now and then a paste large enough to split leaves.
      const std::size_t length = kind == 0 ? random.below(cap / 4) : random.below(6);
      const std::u32string piece = random.text(length);
      rope.insert(Chars(from), utf8_of(piece));
      model.insert(from, piece);
    } else {
      const std::size_t span = kind == 9 || model.size() > cap
                                   ? random.below(model.size() - from + 1)
                                   : random.below(std::min<std::size_t>(8, model.size() - from + 1));
      rope.remove(Chars(from), Chars(from + span));
      model.erase(from, span);
    }
    if (edit % check_every != 0 && edit + 1 != edits) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", edit " + std::to_string(edit));
    expect_same(rope, model, random, edit % 499 == 0 || edit + 1 == edits ? Whole::every_line_too : Whole::no);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Rope, ThousandsOfRandomEditsAgreeWithAPlainString) {
  run_random_edits(12, 6'000, 3'000, 24'000, 2);
  run_random_edits(2026, 200, 3'000, 6'000, 1);
}

TEST(Rope, RandomEditsOnADeepTreeAgreeWithAPlainString) { run_random_edits(7, 600'000, 100, 800'000, 10); }

TEST(Rope, CountsEveryBreakKindAndCrLfOnce) {
  struct Case {
    const char* text;
    std::size_t lines;
    std::size_t line1_start;
  };
  const Case cases[] = {
      {"", 1, 0},
      {"a\nb\n", 3, 2},
      {"a\nb", 2, 2},
      {"a\r\nb", 2, 3},
      {"a\rb", 2, 2},
      {"a\vb", 2, 2},
      {"a\fb", 2, 2},
      {"a\xC2\x85"
       "b",
       2, 2},
      {"a\xE2\x80\xA8"
       "b",
       2, 2},
      {"a\xE2\x80\xA9"
       "b",
       2, 2},
      {"\r\r\n\n", 4, 1},
      {"\xF0\x9F\x98\x80\n", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Rope rope(c.text);
    EXPECT_EQ(rope.lines(), Lines(c.lines));
    if (c.lines > 1) {
      EXPECT_EQ(rope.line_start(Lines(1)), Chars(c.line1_start));
    }
    // Long enough to be counted many bytes at a time, breaks at every offset.
    std::string repeated;
    for (int k = 0; k < 40; ++k) repeated += c.text;
    EXPECT_EQ(Rope(repeated).lines(), Lines((c.lines - 1) * 40 + 1));
    EXPECT_EQ(Rope(std::string(7, 'x') + repeated).lines(), Lines((c.lines - 1) * 40 + 1));
  }
}

TEST(Rope, JoinsAndPartsCrLfAcrossLeavesAndEdits) {
  // A CR at the end of one leaf and an LF at the start of the next are one break.
  std::string text(3071, 'a');
  text += "\r\n";
  text += std::string(5000, 'b');
  Rope rope(text);
  EXPECT_EQ(rope.lines(), Lines(2));
  EXPECT_EQ(rope.line_start(Lines(1)), Chars(3073));
  EXPECT_EQ(rope.slice(Chars(3070), Chars(3073)), "a\r\n");

  rope.insert(Chars(3072), "x");  // between the CR and the LF
  EXPECT_EQ(rope.lines(), Lines(3));
  rope.remove(Chars(3072), Chars(3073));
  EXPECT_EQ(rope.lines(), Lines(2));

  Rope small("a\rx\nb");
  EXPECT_EQ(small.lines(), Lines(3));
  small.remove(Chars(2), Chars(3));
  EXPECT_EQ(small.lines(), Lines(2));
  EXPECT_EQ(small.text(), "a\r\nb");
}

TEST(Rope, BuilderCutsBetweenCharactersWhereverPiecesEnd) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\xE4\xB8\xAD\r";
  Rope::Builder builder;
  for (std::size_t at = 0; at < text.size(); at += 7) builder.append(std::string_view(text).substr(at, 7));
  const Rope rope = builder.finish();
  EXPECT_TRUE(rope.well_formed());
  EXPECT_EQ(rope.text(), text);
  EXPECT_EQ(rope.chars(), Chars(10'000));
  EXPECT_EQ(rope.lines(), Lines(5001));
  EXPECT_EQ(rope.line_start(Lines(4321)), Chars(8642));
}

TEST(RopeText, CopyingChecksAndCountsAtEveryVectorWidthAsEachApart) {
  // Pieces that fall on every offset of 32- and 64-byte blocks, and bytes
  // that are not UTF-8 among them now and then.
  const std::string pieces[] = {
      "a",           "b c",          "\r\n",         "\r",           "\n",       "\v",           "\f",
      "\xC3\xA9",    "\xE4\xB8\xAD", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85", "\xE2\x80\x94", "\xF0\x9F\x98\x80",
      "\xEF\xBB\xBF"};
  const std::string bad[] = {"\xFF",         "\x80",     "\xC3",         "\xE4\xB8",
                             "\xED\xA0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                             "\xF0\x9F\x98", "\xC2\xC2"};
  std::mt19937_64 random(57);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = round % 10 == 0 ? 6000 : random() % 300;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    if (round % 3 == 0) text.insert(random() % (text.size() + 1), bad[random() % std::size(bad)]);
    // What each part of the program says apart: the check, and the counts of
    // a plain walk over the bytes.
    const bool valid = utf8::valid_prefix(text) == text.size();
    std::size_t chars = 0;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      const auto back = [&](std::size_t k) { return i >= k ? static_cast<unsigned char>(text[i - k]) : 0; };
      chars += (b & 0xC0) != 0x80;
      breaks += (b >= 0x0B && b <= 0x0D) || (b == '\n' && back(1) != '\r') || (b == 0x85 && back(1) == 0xC2) ||
                ((b == 0xA8 || b == 0xA9) && back(1) == 0x80 && back(2) == 0xE2);
    }
    for (const VectorWidth width : {VectorWidth::none, VectorWidth::avx2, VectorWidth::widest}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", width " + std::to_string(static_cast<int>(width)));
      // Copied to every offset from a cache line, nothing written around it.
      const std::size_t offset = static_cast<std::size_t>(round) % 64;
      std::string out(offset + text.size() + 64, '\x55');
      TextMetrics metrics;
      ASSERT_EQ(copy_if_utf8(text, out.data() + offset, metrics, width), valid) << ::testing::PrintToString(text);
      copies_done();
      if (!valid) continue;
      ASSERT_EQ(out.substr(offset, text.size()), text);
      ASSERT_EQ(out.substr(0, offset) + out.substr(offset + text.size()), std::string(offset + 64, '\x55'));
      ASSERT_EQ(metrics.bytes, Bytes(text.size()));
      ASSERT_EQ(metrics.chars, Chars(chars));
      ASSERT_EQ(metrics.breaks, Lines(breaks)) << ::testing::PrintToString(text);
      ASSERT_EQ(metrics.starts_with_lf, !text.empty() && text.front() == '\n');
      ASSERT_EQ(metrics.ends_with_cr, !text.empty() && text.back() == '\r');
    }
  }
}

// Bytes given to the builder as the file loader gives them: read in pieces
// of random sizes into a window of `window` bytes, what is not yet taken kept
// at its front. Each call must take exactly the valid prefix; returns how
// much was taken in all (the loader stops where a full window or the end is
// left that is not UTF-8).
std::size_t feed_as_the_loader(Rope::Builder& builder, std::string_view bytes, std::size_t window, RandomText& random) {
  std::string held;
  std::size_t read = 0;
  std::size_t taken = 0;
  for (;;) {
    const std::size_t got = std::min(bytes.size() - read, 1 + random.below(window - held.size()));
    held.append(bytes.substr(read, got));
    read += got;
    const std::size_t valid = builder.append_utf8(held);
    EXPECT_EQ(valid, utf8::valid_prefix(held)) << "after " << read << " bytes";
    taken += valid;
    held.erase(0, valid);
    if (held.size() == window || got == 0) return taken;
  }
}

TEST(Rope, LoadingChecksCopiesAndCountsInOnePassAsEachApart) {
  // Every break kind, CR LF and multi-byte characters falling on every offset
  // of the check's 32-byte blocks, of the window and of the leaves.
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    RandomText random(seed);
    const std::u32string model = random.text(20'000 + random.below(20'000));
    const std::string bytes = utf8_of(model);
    // The leaves are cut where the text fills them, however the window
    // handed it over: every window's rope has the same leaves. Its text and
    // each leaf's counts are checked for every window, the start of every
    // line (a walk through each leaf for each line) once, in the rope fed
    // in the smallest pieces.
    for (const std::size_t window : {std::size_t{5}, std::size_t{33}, std::size_t{4096}, std::size_t{70'000}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", window " + std::to_string(window));
      Rope::Builder builder;
      ASSERT_EQ(feed_as_the_loader(builder, bytes, window, random), bytes.size());
      expect_same(builder.finish(), model, random, window == 5 ? Whole::every_line_too : Whole::text_and_tree);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // Ill-formed bytes anywhere: the text before them is taken, nothing after.
  const std::string bad[] = {"\xFF",
                             "\x80",
                             "\xE4\xB8",
                             "\xE4\xB8"
                             "a",
                             "\xED\xA0\x80",
                             "\xC0\xAF",
                             "\xF4\x90\x80\x80",
                             "\xF0\x9F\x98"};
  RandomText random(99);
  const std::u32string model = random.text(12'000);
  for (int round = 0; round < 60; ++round) {
    const std::string& fault = bad[static_cast<std::size_t>(round) % std::size(bad)];
    const std::size_t at =
        round < 8 ? static_cast<std::size_t>(3584 * (round % 4) + round / 4) : random.below(model.size());
    const std::string before = utf8_of(model.substr(0, at));
    const std::string bytes = before + fault + utf8_of(model.substr(at));
    SCOPED_TRACE("round " + std::to_string(round) + ", at byte " + std::to_string(before.size()));
    Rope::Builder builder;
    const std::size_t taken = feed_as_the_loader(builder, bytes, 4096, random);
    ASSERT_EQ(taken, utf8::valid_prefix(bytes));
    const Rope rope = builder.finish();
    ASSERT_EQ(rope.text(), bytes.substr(0, taken));
    ASSERT_TRUE(rope.well_formed());
  }
}

TEST(RopeText, ValidPrefixStopsAtTheFirstSequenceThatIsNotWholeUtf8) {
  struct Case {
    std::string bytes;
    std::size_t valid;
  };
  const std::string ascii(40, 'a');
  const Case cases[] = {
      {ascii + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 49},
      {ascii + "\xC0\xAF", 40},          // overlong
      {ascii + "\xE0\x80\xAF", 40},      // overlong
      {ascii + "\xED\xA0\x80", 40},      // surrogate
      {ascii + "\xF4\x90\x80\x80", 40},  // past U+10FFFF
      {ascii + "\xF0\x9F\x98", 40},      // cut short
      {ascii + "\x80" + ascii, 40},
      {"\xC3\xA9" + ascii + "\xFF", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::valid_prefix(c.bytes), c.valid) << c.bytes;
}

TEST(Rope, DeletingEverythingLeavesOneEmptyLine) {
  Rope rope(std::string(100'000, 'q') + "\n");
  rope.remove(Chars(0), rope.chars());
  EXPECT_EQ(rope.lines(), Lines(1));
  EXPECT_EQ(rope.bytes(), Bytes(0));
  EXPECT_EQ(rope.text(), "");
  EXPECT_TRUE(rope.well_formed());
}

}  // namespace
}  // namespace kestrane::rope_document
