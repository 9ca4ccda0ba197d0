/*
 * Checks a fast JSON reader against the nlohmann library's SAX parser by feeding both into the
 * same Trace and comparing the recorded event strings. Fixed valid texts must be accepted with
 * identical events, and fixed invalid texts must be refused. Random valid documents, and damaged
 * copies of them, must never be accepted by the fast reader alone or read differently by it. The
 * fast reader may refuse what the library takes, but acceptance by the fast reader alone fails the
 * test. Numbers the fast reader declines must still come out of wire::parse with the library's
 * value.
 */
#include "lib/wire/json_fast_reader.hpp"
#include "lib/wire/wire_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace fast_json = kestrane::wire::fast_json;
using wire::Json;

// Writes every event down, so two readers can be compared event by event.
struct Trace {
  // Each event is followed by a 0x1f byte, so adjacent events cannot run together into one.
  std::string events;

  bool null() { return add("n"); }
  bool boolean(bool value) { return add(value ? "T" : "F"); }
  // Signed and unsigned integers get different prefixes, so a reader that picks the other number
  // type gives a different trace, e.g. "i1" against "u1".
  bool number_integer(Json::number_integer_t value) { return add("i" + std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add("u" + std::to_string(value)); }
  bool number_float(Json::number_float_t value, const std::string&) {
    // Floats are recorded by their bit pattern, so 0.0 and -0.0 differ and any rounding difference
    // shows. The raw number text is ignored.
    return add("f" + std::to_string(std::bit_cast<std::uint64_t>(value)));
  }
  // The length prefix keeps boundaries unambiguous even when the string holds the separator byte,
  // e.g. "ab" becomes "s2:ab".
  bool string(std::string& value) { return add("s" + std::to_string(value.size()) + ":" + value); }
  bool binary(Json::binary_t&) { return add("bin"); }
  // The size hint is left out, so only the structure of the two readers' events is compared.
  bool start_object(std::size_t) { return add("{"); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  bool key(std::string& value) { return add("k" + std::to_string(value.size()) + ":" + value); }
  // Returning false makes sax_parse stop and return false, so a library refusal shows as accepted
  // == false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool add(const std::string& event) {
    events += event;
    events += '\x1f';
    return true;
  }
};

struct Outcome {
  bool accepted;
  std::string events;
};

Outcome read_fast(std::string_view text) {
  Trace trace;
  const bool accepted = fast_json::read(text, trace);
  return {accepted, trace.events};
}

Outcome read_library(std::string_view text) {
  Trace trace;
  // Strict parsing (the default) makes the library refuse trailing content after the value, like
  // the fast reader.
  const bool accepted = Json::sax_parse(text.begin(), text.end(), &trace);
  return {accepted, trace.events};
}

// Whatever the fast reader accepts, the library accepts with the same events.
void expect_agrees(std::string_view text) {
  const Outcome fast = read_fast(text);
  // A refusal by the fast reader alone is allowed, so the library is only consulted on texts the
  // fast reader took.
  if (!fast.accepted) return;
  const Outcome library = read_library(text);
  ASSERT_TRUE(library.accepted) << "fast reader accepted what the library refuses: " << text;
  ASSERT_EQ(fast.events, library.events) << text;
}

TEST(JsonFastReader, ReadsValidTextLikeTheLibrary) {
  const char* const valid[] = {
      "0",
      "-0",
      "1",
      "-1",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5",
      "-0.0",
      "1e5",
      "1E+5",
      "2.5e-3",
      "123456789.125",
      "true",
      "false",
      "null",
      "\"\"",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u0041\u00e9\u4e2d\uD83D\uDE00")",
      "\"中文 ü 😀\"",
      "[]",
      "{}",
      " [ 1 , [ ] , { } ] ",
      R"({"a":1,"a":2,"b":[true,null,"x"]})",
      "\xEF\xBB\xBF{\"bom\":1}",
      "\t\r\n[\n]\n",
      R"({"path":"/tmp/a.md","content":"# T\n\nline","encoding":"GBK"})",
  };
  // The largest unsigned and smallest signed 64-bit integers must come out as "u" and "i" events
  // in both readers.
  for (const char* text : valid) {
    SCOPED_TRACE(text);
    const Outcome fast = read_fast(text);
    EXPECT_TRUE(fast.accepted);
    const Outcome library = read_library(text);
    ASSERT_TRUE(library.accepted);
    EXPECT_EQ(fast.events, library.events);
  }
}

TEST(JsonFastReader, RefusesWhatIsNotJson) {
  // std::string rather than const char*, so the entry with an embedded NUL keeps all five bytes.
  // Only the fast reader's refusal is checked here, not the library's.
  const std::string invalid[] = {
      "",
      " ",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      "tru",
      "nul",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\"}",
      "{a:1}",
      "[1 2]",
      "\"abc",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\uD800\"",
      "\"\\uDC00\"",
      "\"\\uD800\\u0041\"",
      std::string("\"a\0b\"", 5),
      "\"\t\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe4\xb8\"",
      "[] []",
      "1e999",
      "\xEF\xBB{}",
      "// c\n1",
      "[1]x",
      "NaN",
  };
  for (const std::string& text : invalid) EXPECT_FALSE(read_fast(text).accepted) << text;
}

// Numbers the fast reader leaves to the library still come out as the
// library reads them.
TEST(JsonFastReader, ParseGivesTheLibraryValueForAwkwardNumbers) {
  // Inputs: one past the largest uint64, one below the smallest int64, and doubles at or below the
  // smallest subnormal.
  for (const char* text : {"18446744073709551616", "-9223372036854775809", "1e-400", "4.9e-324"}) {
    EXPECT_EQ(wire::parse(text), Json::parse(text)) << text;
  }
}

// Random documents, written with random spacing and escapes, then damaged at
// random: whatever the fast reader still accepts must read the same way.
class Generator {
 public:
  // A fixed seed makes every run produce the same documents and damage.
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

  // Makes one to three edits: erase one to three bytes, insert a piece, or overwrite a byte with a
  // piece's first byte. An erase near the end is clamped by std::string::erase, e.g. erase(size-1,
  // 3) removes one byte.
  std::string damage(std::string text) {
    static const std::string pieces[] = {"\"",
                                         "\\",
                                         "{",
                                         "}",
                                         "[",
                                         "]",
                                         ",",
                                         ":",
                                         " ",
                                         "\n",
                                         "-",
                                         "0",
                                         "9",
                                         ".",
                                         "e",
                                         "u",
                                         "\\u",
                                         "\\uD83D",
                                         "\\uDE00",
                                         "\xc3",
                                         "\xa9",
                                         "\xe4\xb8\xad",
                                         "\xff",
                                         "\x01",
                                         std::string(1, '\0'),
                                         "true",
                                         "nul"};
    const int edits = pick(1, 3);
    // Stopping on empty text keeps pick from being called as pick(0, -1).
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const std::size_t at = static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1));
      switch (pick(0, 2)) {
        case 0:
          text.erase(at, static_cast<std::size_t>(pick(1, 3)));
          break;
        case 1:
          text.insert(at, pieces[pick(0, std::size(pieces) - 1)]);
          break;
        default:
          // Only the first byte of a piece is used here, so a multibyte piece leaves a lone lead
          // byte and the NUL piece writes a 0 byte.
          text[at] = pieces[pick(0, std::size(pieces) - 1)][0];
          break;
      }
    }
    return text;
  }

 private:
  // Both bounds are inclusive.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void blanks(std::string& out) {
    // Three of the seven entries are empty, so about three slots in seven get no whitespace.
    static const char* const kinds[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kinds[pick(0, 6)];
  }

  void value(std::string& out, int depth) {
    blanks(out);
    // From depth 5 only scalars are chosen (kinds 0 to 3), so containers nest at most five levels
    // deep.
    const int kind = depth > 4 ? pick(0, 3) : pick(0, 5);
    switch (kind) {
      case 0:
        // Gives true with chance 1/2, and false and null with 1/4 each.
        out += pick(0, 1) ? "true" : (pick(0, 1) ? "false" : "null");
        break;
      case 1:
        number(out);
        break;
      case 2:
      case 3:
        string(out);
        break;
      case 4: {
        out += '[';
        const int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
          // Commas go only between elements, so no trailing comma is ever written.
          if (i) out += ',';
          value(out, depth + 1);
        }
        blanks(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
          if (i) out += ',';
          blanks(out);
          string(out);
          blanks(out);
          out += ':';
          value(out, depth + 1);
        }
        blanks(out);
        out += '}';
        break;
      }
    }
    blanks(out);
  }

  void number(std::string& out) {
    if (pick(0, 1)) out += '-';
    if (pick(0, 3) == 0) {
      out += '0';
    } else {
      out += static_cast<char>('1' + pick(0, 8));
      // The first digit is 1 to 9, followed by at most 17 more digits, so an integer has at most
      // 18 digits and always fits int64.
      for (int i = pick(0, 17); i > 0; --i) out += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 2) == 0) {
      out += '.';
      for (int i = pick(1, 6); i > 0; --i) out += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 3) == 0) {
      out += pick(0, 1) ? 'e' : 'E';
      if (pick(0, 1)) out += pick(0, 1) ? '+' : '-';
      // Exponents have one or two digits, so magnitudes stay within double range even with an
      // 18-digit mantissa.
      for (int i = pick(1, 2); i > 0; --i) out += static_cast<char>('0' + pick(0, 9));
    }
  }

  void string(std::string& out) {
    static const char* const parts[] = {"a",       "Zz",   " ",   "中",  "é",       "😀",       "\\n",
                                        "\\\"",    "\\\\", "\\/", "\\t", "\\u00e9", "\\u4E2D", "\\uD83D\\uDE00",
                                        "\\u0000", "\\b"};
    out += '"';
    // Zero to six parts, each a whole escape or whole UTF-8 character. The surrogate pair is a
    // single part, so it is never split.
    for (int i = pick(0, 6); i > 0; --i) out += parts[pick(0, std::size(parts) - 1)];
    out += '"';
  }

  std::mt19937 random_;
};

TEST(JsonFastReader, AgreesWithTheLibraryOnRandomDamagedText) {
  Generator generator(20261213);
  int accepted = 0;
  for (int i = 0; i < 20'000; ++i) {
    const std::string document = generator.document();
    const Outcome fast = read_fast(document);
    const Outcome library = read_library(document);
    // The generator writes only valid JSON, so the library must accept every undamaged document.
    ASSERT_TRUE(library.accepted) << document;
    // Valid documents take the fast path unless a number is out of its range.
    if (fast.accepted) {
      ++accepted;
      ASSERT_EQ(fast.events, library.events) << document;
    }
    // Five damaged copies per document: the fast reader may refuse them, but must not read them
    // differently.
    for (int j = 0; j < 5; ++j) expect_agrees(generator.damage(document));
  }
  // At least 19,000 of the 20,000 valid documents must take the fast path.
  EXPECT_GT(accepted, 19'000);
}

}  // namespace
