#include "services/export/chapter_labels.hpp"

#include <cmark.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "lib/log/logging.hpp"

namespace kestrane::pandoc {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view log_target = "kestrane_lib::services::export";

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// A label as Pandoc compares them, a link's or a footnote's: case folded
/// (in full: "ẞ" is "ss"), each run of white space (ideographic and no-break
/// spaces too) one space, and none at its ends.
std::string label_key(std::string_view label) {
  std::string key;
  if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    key.reserve(label.size());
    bool space = false;
    for (char c : label) {
      if (is_ascii_space(c)) {
        space = true;
        continue;
      }
      if (space && !key.empty()) key += ' ';
      space = false;
      key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
  }
  icu::UnicodeString folded =
      icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), static_cast<int32_t>(label.size())));
  folded.foldCase();
  icu::UnicodeString joined;
  bool space = false;
  for (int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if ((c >= 0x09 && c <= 0x0D) || u_charType(c) == U_SPACE_SEPARATOR) {
      space = true;
      continue;
    }
    if (space && !joined.isEmpty()) joined.append(u' ');
    space = false;
    joined.append(c);
  }
  joined.toUTF8String(key);
  return key;
}

/// The lines of `text`, each with what ends it (a line feed, a carriage
/// return, or both), as Markdown numbers them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == npos)
      end = text.size();
    else
      end += text.substr(end, 2) == "\r\n" ? 2 : 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return is_ascii_space(c); });
}

/// Where the code spans of a text are: a span runs from a run of backticks
/// to the next run of as many, found once per run, so a text of many runs
/// that close nothing is read in one pass.
class CodeSpans {
 public:
  explicit CodeSpans(std::string_view text) {
    for (std::size_t at = text.find('`'); at != npos; at = text.find('`', runs_.back().second)) {
      runs_.emplace_back(at, std::min(text.find_first_not_of('`', at), text.size()));
    }
    closing_.assign(runs_.size(), runs_.size());
    std::map<std::size_t, std::size_t> later;  // length → the index of the nearest run after
    for (std::size_t k = runs_.size(); k-- > 0;) {
      const std::size_t length = runs_[k].second - runs_[k].first;
      if (const auto found = later.find(length); found != later.end()) closing_[k] = found->second;
      later[length] = k;
    }
  }

  /// Where reading goes on from the backtick at `at` (met in order): past
  /// the span it opens, or past its run when it opens none.
  std::size_t skip(std::size_t at) {
    // The run this backtick is in (an escaped one before it may have cut it).
    while (runs_[run_].second <= at) ++run_;
    const std::size_t closed = closing_[run_];
    const std::size_t next = closed < runs_.size() ? closed : run_;
    run_ = next + 1;
    return runs_[next].second;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> runs_;  // start, end
  std::vector<std::size_t> closing_;
  std::size_t run_ = 0;
};

/// The "]" closing a link label opened by the "[" at `open`: before any
/// other unescaped bracket, within 999 characters, and not blank; npos when
/// there is none.
std::size_t label_end(std::string_view text, std::size_t open) {
  std::size_t characters = 0;
  bool blank = true;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ']') return blank ? npos : i;
    if (c == '[') return npos;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 999) return npos;
    if (!is_ascii_space(c)) blank = false;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
  }
  return npos;
}

/// Where `line`'s own text starts, after the marks of block quotes and list
/// items, and whether a list item's mark is the last of them.
std::pair<std::size_t, bool> past_marks(std::string_view line) {
  std::size_t i = 0;
  bool item = false;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return {i, item};
    if (line[i] == '>') {
      ++i;
      item = false;
      continue;
    }
    std::size_t mark = i;
    if (line[i] == '-' || line[i] == '+' || line[i] == '*') {
      mark = i + 1;
    } else {
      while (mark < line.size() && mark - i < 9 && line[mark] >= '0' && line[mark] <= '9') ++mark;
      if (mark > i && mark < line.size() && (line[mark] == '.' || line[mark] == ')'))
        ++mark;
      else
        mark = i;
    }
    if (mark > i && mark < line.size() && (line[mark] == ' ' || line[mark] == '\t')) {
      i = mark;
      item = true;
      continue;
    }
    return {i, item};
  }
}

/// The label `line` defines a link under ("[label]:" opening it, after the
/// marks of block quotes and list items), as its offset and length, if it
/// looks like it does (a footnote's "[^label]:" is no link's).
std::optional<std::pair<std::size_t, std::size_t>> defined_link(std::string_view line) {
  const std::size_t i = past_marks(line).first;
  if (line.substr(i, 1) != "[" || line.substr(i + 1, 1) == "^") return std::nullopt;
  const std::size_t close = label_end(line, i);
  if (close == npos || line.substr(close + 1, 1) != ":") return std::nullopt;
  return std::pair(i + 1, close - i - 1);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

/// Where the raw HTML or the autolink that the "<" at `at` of a text opens
/// ends, as CommonMark reads them: an open or a closing tag (its quoted
/// values may hold ">"), a comment, a processing instruction, a declaration,
/// a CDATA section, "<scheme:…>" or "<name@domain>". A "<" that opens none
/// ("a<b, c>d", "<b $x>") is text, and what follows it is read. Met in
/// order, each end mark is looked for once per "<" that may need it, so a
/// text of many that close nothing is read in one pass.
class InlineHtml {
 public:
  explicit InlineHtml(std::string_view text) : text_(text) {}

  /// Past what opens at `at`; npos when nothing does.
  std::size_t end(std::size_t at) {
    const std::string_view rest = text_.substr(at);
    if (rest.starts_with("<!--")) {
      // Not "<!-->" nor "<!--->"; its text holds no "--".
      if (rest.substr(4, 1) == ">" || rest.substr(4, 2) == "->") return npos;
      const std::size_t dashes = next(comment_, "--", at + 4);
      return dashes != npos && text_.substr(dashes + 2, 1) == ">" ? dashes + 3 : npos;
    }
    if (rest.starts_with("<?")) return past(next(instruction_, "?>", at + 2), 2);
    if (rest.starts_with("<![CDATA[")) return past(next(cdata_, "]]>", at + 9), 3);
    if (rest.starts_with("<!")) {
      // A declaration: a name of ASCII letters, white space, then all up to a ">".
      std::size_t name = at + 2;
      while (name < text_.size() && is_ascii_letter(text_[name])) ++name;
      return name > at + 2 && is_space(name) ? past(next(close_, ">", name), 1) : npos;
    }
    if (const std::size_t link = autolink_end(at); link != npos) return link;
    return tag_end(at);
  }

 private:
  struct Found {
    bool searched = false;
    std::size_t at = npos;
  };

  /// The first `what` from `from` on, found again only once `from` has passed the last one found.
  std::size_t next(Found& found, std::string_view what, std::size_t from) {
    if (!found.searched || (found.at != npos && found.at < from)) found = {true, text_.find(what, from)};
    return found.at;
  }

  static std::size_t past(std::size_t at, std::size_t length) { return at == npos ? npos : at + length; }

  bool is_space(std::size_t i) const { return i < text_.size() && is_ascii_space(text_[i]); }

  std::size_t autolink_end(std::size_t at) const {
    std::size_t i = at + 1;
    // "<scheme:…>": a scheme of 2 to 32 characters, then no space, "<" or ">" before the ">".
    if (i < text_.size() && is_ascii_letter(text_[i])) {
      std::size_t scheme = i + 1;
      while (scheme < text_.size() && scheme - i < 33 &&
             (is_ascii_letter(text_[scheme]) || is_ascii_digit(text_[scheme]) || text_[scheme] == '+' ||
              text_[scheme] == '.' || text_[scheme] == '-'))
        ++scheme;
      if (scheme - i >= 2 && scheme - i <= 32 && scheme < text_.size() && text_[scheme] == ':') {
        std::size_t k = scheme + 1;
        while (k < text_.size() && static_cast<unsigned char>(text_[k]) > 0x20 && text_[k] != '<' && text_[k] != '>')
          ++k;
        if (k < text_.size() && text_[k] == '>') return k + 1;
      }
    }
    // "<name@domain>".
    constexpr std::string_view local = ".!#$%&'*+/=?^_`{|}~-";
    std::size_t k = i;
    while (k < text_.size() && (is_ascii_letter(text_[k]) || is_ascii_digit(text_[k]) || local.find(text_[k]) != npos))
      ++k;
    if (k == i || k >= text_.size() || text_[k] != '@') return npos;
    for (bool first = true;; first = false) {
      if (!first) {
        if (k >= text_.size() || text_[k] != '.') break;
      }
      std::size_t label = k + 1;
      std::size_t end = label;
      while (end < text_.size() && end - label < 63 &&
             (is_ascii_letter(text_[end]) || is_ascii_digit(text_[end]) || text_[end] == '-'))
        ++end;
      if (end == label || text_[label] == '-' || text_[end - 1] == '-') return npos;
      k = end;
    }
    return k < text_.size() && text_[k] == '>' ? k + 1 : npos;
  }

  std::size_t tag_end(std::size_t at) const {
    std::size_t i = at + 1;
    const bool closing = i < text_.size() && text_[i] == '/';
    if (closing) ++i;
    if (i >= text_.size() || !is_ascii_letter(text_[i])) return npos;
    while (i < text_.size() && (is_ascii_letter(text_[i]) || is_ascii_digit(text_[i]) || text_[i] == '-')) ++i;
    if (closing) {
      while (is_space(i)) ++i;
      return i < text_.size() && text_[i] == '>' ? i + 1 : npos;
    }
    for (;;) {
      const std::size_t spaced = i;
      while (is_space(i)) ++i;
      if (i >= text_.size()) return npos;
      if (text_[i] == '>') return i + 1;
      if (text_.substr(i, 2) == "/>") return i + 2;
      // An attribute, after white space: a name, and a value or none.
      const char c = text_[i];
      if (i == spaced || !(is_ascii_letter(c) || c == '_' || c == ':')) return npos;
      while (i < text_.size() && (is_ascii_letter(text_[i]) || is_ascii_digit(text_[i]) || text_[i] == '_' ||
                                  text_[i] == '.' || text_[i] == ':' || text_[i] == '-'))
        ++i;
      std::size_t value = i;
      while (is_space(value)) ++value;
      if (value >= text_.size() || text_[value] != '=') continue;
      ++value;
      while (is_space(value)) ++value;
      if (value >= text_.size()) return npos;
      if (text_[value] == '"' || text_[value] == '\'') {
        const std::size_t close = text_.find(text_[value], value + 1);
        if (close == npos) return npos;
        i = close + 1;
      } else {
        constexpr std::string_view unquoted_not = "\"'=<>`";
        i = value;
        while (i < text_.size() && !is_ascii_space(text_[i]) && unquoted_not.find(text_[i]) == npos) ++i;
        if (i == value) return npos;
      }
    }
  }

  std::string_view text_;
  Found comment_, instruction_, cdata_, close_;
};

/// Where the destination and title of an inline link end, when the "(" at
/// `open` follows a link's text: past the ")" that closes them; npos when
/// what follows reads as none (the text is then a reference's, or text).
std::size_t inline_link_end(std::string_view text, std::size_t open) {
  std::size_t i = open + 1;
  const auto skip_space = [&] {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
  };
  const auto escapes = [&](std::size_t at) {  // a backslash before ASCII punctuation
    if (text[at] != '\\' || at + 1 >= text.size()) return false;
    const char c = text[at + 1];
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
  };
  skip_space();
  if (i < text.size() && text[i] == '<') {
    for (++i; i < text.size() && text[i] != '>'; ++i) {
      if (text[i] == '\n' || text[i] == '\r' || text[i] == '<') return npos;
      if (escapes(i)) ++i;
    }
    if (i >= text.size()) return npos;
    ++i;
  } else {
    int depth = 0;
    for (; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c <= 0x20 || c == 0x7F) break;
      if (escapes(i)) {
        ++i;
      } else if (c == '(') {
        if (++depth > 32) return npos;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      }
    }
    if (depth != 0) return npos;
  }
  const std::size_t destination_end = i;
  skip_space();
  if (i > destination_end && i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
    const char close = text[i] == '(' ? ')' : text[i];
    for (++i; i < text.size() && text[i] != close; ++i) {
      if (escapes(i))
        ++i;
      else if (close == ')' && text[i] == '(')
        return npos;
    }
    if (i >= text.size()) return npos;
    ++i;
    skip_space();
  }
  return i < text.size() && text[i] == ')' ? i + 1 : npos;
}

/// The character of `text` that starts at `at` (npos past its end), and its length; a byte that starts none is
/// itself.
std::pair<UChar32, std::size_t> character_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes + at, i, length, c);
  return {c, static_cast<std::size_t>(i)};
}

/// Whether `c` is a letter or a digit, of any script.
bool is_word_character(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

/// Whether the character before `at` is a letter or a digit, of any script.
bool after_word_character(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  const std::size_t from = at > 4 ? at - 4 : 0;
  auto i = static_cast<int32_t>(at - from);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data() + from), 0, i, c);
  return is_word_character(c);
}

/// Where the name of a domain that opens at `at` ends: letters and digits
/// of any script, "-" and "_", the last a letter or a digit; npos when none
/// opens there.
std::size_t domain_name_end(std::string_view text, std::size_t at) {
  std::size_t i = at;
  std::size_t past_word = npos;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '-' || c == '_') {
      ++i;
      continue;
    }
    const auto [character, length] = character_at(text, i);
    if (!is_word_character(character)) break;
    i += length;
    past_word = i;
  }
  return i == past_word ? i : npos;
}

/// Where the bare address that Pandoc links, opening at `at`, ends: "https://",
/// "http://", "ftp://" or "www." opening a word, then two names or more of a
/// domain between dots, then all up to a space or one of "<>[\]^`{|}". A "$"
/// in it opens no formula. npos when none opens there.
std::size_t bare_address_end(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  std::size_t i = at;
  if (rest.starts_with("https://")) {
    i += 8;
  } else if (rest.starts_with("http://")) {
    i += 7;
  } else if (rest.starts_with("ftp://")) {
    i += 6;
  } else if (!rest.starts_with("www.")) {
    return npos;
  }
  if (after_word_character(text, at)) return npos;
  // A dot followed by no name ends the domain before it.
  int names = 0;
  for (std::size_t next = domain_name_end(text, i); next != npos;
       next = text.substr(i, 1) == "." ? domain_name_end(text, i + 1) : npos) {
    i = next;
    ++names;
  }
  if (names < 2) return npos;
  constexpr std::string_view stops = "<>[\\]^`{|}";
  while (i < text.size() && !is_ascii_space(text[i]) && stops.find(text[i]) == npos) {
    const auto [c, length] = character_at(text, i);
    if (c > 0x7F && u_charType(c) == U_SPACE_SEPARATOR) break;
    i += length;
  }
  return i;
}

/// Where the formula opened by the "$" at `at` ends, as Pandoc reads "$…$"
/// and "$$…$$": past its closing "$" or "$$"; npos when none opens there.
/// A formula holds no "$" but in braces (which pair up, as TeX's groups do)
/// or after a backslash; "$…$" neither opens nor closes with a space beside
/// it (a line's end before its closing "$" is none), and is not empty.
std::size_t formula_end(std::string_view text, std::size_t at) {
  const bool display = text.substr(at, 2) == "$$";
  const std::size_t start = at + (display ? 2 : 1);
  if (!display && (start >= text.size() || is_ascii_space(text[start]))) return npos;
  std::size_t depth = 0;
  std::size_t i = start;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return npos;
      --depth;
    } else if (c == '$' && depth == 0) {
      break;
    }
  }
  if (i >= text.size()) return npos;
  if (display) return text.substr(i, 2) == "$$" ? i + 2 : npos;
  if (i == start) return npos;
  if (text[i - 1] == ' ' || text[i - 1] == '\t') {
    // What opens a line of a paragraph (its indent, a block quote's marks)
    // is no part of it: a "$" after them follows the line's end, and closes.
    std::size_t k = i - 1;
    while (k > start && (text[k - 1] == ' ' || text[k - 1] == '\t' || text[k - 1] == '>')) --k;
    if (k == start || (text[k - 1] != '\n' && text[k - 1] != '\r')) return npos;
  }
  return i + 1;
}

/// Reads `text` (one paragraph, or one line of another block) as Markdown
/// reads its brackets: what stands in code spans, formulas, after a
/// backslash, in HTML tags, autolinks and bare addresses, and in the
/// destinations and titles of inline links is passed over.
/// `at_bracket(at, label)` is given each other "[" (at `at`) and says where
/// reading goes on: past what it took, or past the "[" alone when the
/// bracket opens nothing it knows (a link's text, it may be). `label` says
/// the "[" follows the "]" of such a text, which holds no link (a picture
/// may be), so opens the label of a full reference ("[![map][pic]][label]").
/// `at_formula(from, to)` is given where each formula stands.
template <class AtBracket, class AtFormula>
void read_brackets(std::string_view text, AtBracket&& at_bracket, AtFormula&& at_formula) {
  CodeSpans spans(text);
  InlineHtml html(text);
  std::vector<std::size_t> open;  // brackets left open, each of which may close a link's text
  // How many of them (the first) hold a link: no link holds another, so
  // their "]" closes no link's text.
  std::size_t holding = 0;
  const auto is_picture = [&](std::size_t at) { return at > 0 && text[at - 1] == '!'; };
  const auto link_taken = [&] { holding = open.size(); };
  std::size_t label = npos;  // where a full reference's label may open
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '`') {
      i = spans.skip(i);
    } else if (c == '$') {
      const std::size_t end = formula_end(text, i);
      if (end != npos) at_formula(i, end);
      i = end == npos ? i + 1 : end;
    } else if (c == '\\') {
      i += 2;
    } else if (c == '<') {
      const std::size_t end = html.end(i);
      i = end == npos ? i + 1 : end;
    } else if (c == ']') {
      if (open.empty()) {
        ++i;
        continue;
      }
      const std::size_t closed = open.back();
      // A picture's text may hold a link; a link's may not, and its "]" is
      // then text, as is what follows it.
      const bool holds_link = open.size() <= holding && !is_picture(closed);
      open.pop_back();
      holding = std::min(holding, open.size());
      const std::size_t end = !holds_link && text.substr(i + 1, 1) == "(" ? inline_link_end(text, i + 1) : npos;
      if (end != npos && !is_picture(closed)) link_taken();
      if (end == npos && !holds_link && text.substr(i + 1, 1) == "[") label = i + 1;
      i = end != npos ? end : i + 1;
    } else if (c == '[') {
      const std::size_t next = at_bracket(i, i == label);
      if (next == i + 1)
        open.push_back(i);
      else if (!is_picture(i) && text.substr(i + 1, 1) != "^")  // a note's mark is no link
        link_taken();
      i = next;
    } else if (const std::size_t address = c == 'h' || c == 'f' || c == 'w' ? bare_address_end(text, i) : npos;
               address != npos) {
      i = address;
    } else {
      ++i;
    }
  }
}

template <class AtBracket>
void read_brackets(std::string_view text, AtBracket&& at_bracket) {
  read_brackets(text, std::forward<AtBracket>(at_bracket), [](std::size_t, std::size_t) {});
}

/// Each footnote mark "[^label]" of `text` (one paragraph, or one line of
/// another block), as the offset and length of its label.
std::vector<std::pair<std::size_t, std::size_t>> note_marks(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> marks;
  read_brackets(text, [&](std::size_t at, bool) {
    const std::size_t close = text.substr(at + 1, 1) == "^" ? label_end(text, at + 1) : npos;
    if (close == npos) return at + 1;
    marks.emplace_back(at + 2, close - at - 2);
    return close + 1;
  });
  return marks;
}

/// The label `line` defines a footnote under ("[^label]:" opening it, after
/// the marks of block quotes and list items), as its offset and length, if
/// it looks like it does.
std::optional<std::pair<std::size_t, std::size_t>> defined_note(std::string_view line) {
  const std::size_t i = past_marks(line).first;
  if (line.substr(i, 2) != "[^") return std::nullopt;
  const std::size_t close = label_end(line, i + 1);
  if (close == npos || line.substr(close + 1, 1) != ":") return std::nullopt;
  return std::pair(i + 2, close - i - 2);
}

/// Whether the "[x]" at `at` of `text` marks a task done: it opens a list
/// item and white space follows it.
bool marks_task(std::string_view text, std::size_t at) {
  const std::string_view box = text.substr(at, 4);
  if (box.size() < 3 || (box.substr(0, 3) != "[x]" && box.substr(0, 3) != "[X]")) return false;
  if (box.size() == 4 && !is_ascii_space(box[3])) return false;
  // The marks before it are short: the line is looked back along a little way only.
  const std::size_t from = at > 100 ? at - 100 : 0;
  const std::size_t newline = text.substr(from, at - from).find_last_of("\r\n");
  if (newline == npos && from > 0) return false;
  const std::size_t line = newline == npos ? 0 : from + newline + 1;
  const auto [own, item] = past_marks(text.substr(line, at - line));
  return item && line + own == at;
}

/// `lines` as cmark is to read them, which knows neither notes nor tasks as
/// Pandoc does: a footnote's definition opens a list item instead, so the
/// indented paragraphs after it are read as the note's, not as code; and a
/// task's box is escaped, so it is read as no link.
std::string for_cmark(const std::vector<std::string_view>& lines) {
  std::string text;
  for (const std::string_view line : lines) {
    const auto note = defined_note(line);
    if (!note) {
      const std::size_t own = past_marks(line).first;
      if (marks_task(line, own)) {
        text += line.substr(0, own);
        text += '\\';
        text += line.substr(own);
      } else {
        text += line;
      }
      continue;
    }
    std::string_view rest = line.substr(note->first + note->second + 2);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    text += line.substr(0, note->first - 2);
    text += "-   ";
    text += rest;
  }
  return text;
}

using Tree = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

Tree parse(const std::string& text) {
  return Tree(cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
}

/// The page cmark makes of `lines`, HTML and all. Spaces beyond ASCII (the
/// ideographic space, the no-break space) are read as ASCII ones, as Pandoc
/// reads them in labels and cmark does not; not where they open a line
/// (indenting Chinese paragraphs), which would make it code.
std::string rendered(const std::vector<std::string_view>& lines) {
  std::string text = for_cmark(lines);
  std::string spaced;
  spaced.reserve(text.size());
  bool opening = true;  // only white space since the line began
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r')
      opening = true;
    else if (!is_ascii_space(text[i]) && static_cast<unsigned char>(text[i]) < 0x80)
      opening = false;
    const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    std::size_t length = 0;
    if (byte(0) == 0xC2 && byte(1) == 0xA0) length = 2;                                          // U+00A0
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) length = 3;                       // U+1680
    if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xAF)) length = 3;  // U+2000..200A, U+202F
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) length = 3;                       // U+205F
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) length = 3;                       // U+3000
    if (length == 0) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) opening = false;
      spaced += text[i];
      continue;
    }
    spaced += opening ? text.substr(i, length) : " ";
    i += length - 1;
  }
  const Tree tree = parse(spaced);
  const std::unique_ptr<char, decltype(&std::free)> page(cmark_render_html(tree.get(), CMARK_OPT_UNSAFE), &std::free);
  return page.get();
}

/// Whether `line`, from its opening "[" on, is all a link's definition (as
/// "[label]: destination" with a title or not) rather than text.
bool defines_whole(std::string_view line) {
  const Tree tree = parse(std::string(line));
  return cmark_node_first_child(tree.get()) == nullptr;
}

/// What each line (from 0) lies in.
struct Blocks {
  std::vector<bool> verbatim;  // a code block or an HTML block
  std::vector<int> paragraph;  // the paragraph starting on this line (from 1), 0 for none
};

Blocks read_blocks(const std::vector<std::string_view>& lines) {
  Blocks blocks{std::vector<bool>(lines.size(), false), std::vector<int>(lines.size(), 0)};
  const Tree tree = parse(for_cmark(lines));
  const std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> walk(cmark_iter_new(tree.get()), &cmark_iter_free);
  for (cmark_event_type event; (event = cmark_iter_next(walk.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(walk.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (event != CMARK_EVENT_ENTER) continue;
    if (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK && type != CMARK_NODE_PARAGRAPH) continue;
    const int start = cmark_node_get_start_line(node);
    int end = cmark_node_get_end_line(node);
    if (type == CMARK_NODE_HTML_BLOCK) {
      // cmark ends an HTML block that closes on a line of its own (a
      // comment's "-->", a "</pre>") on the line before: its lines tell.
      const std::string_view held = cmark_node_get_literal(node);
      end = std::max(end, start + static_cast<int>(std::count(held.begin(), held.end(), '\n')) - 1);
    }
    for (int line = std::max(start, 1); line <= end; ++line) {
      if (static_cast<std::size_t>(line) > lines.size()) break;
      if (type == CMARK_NODE_PARAGRAPH)
        blocks.paragraph[static_cast<std::size_t>(line) - 1] = start;
      else
        blocks.verbatim[static_cast<std::size_t>(line) - 1] = true;
    }
  }
  return blocks;
}

/// A change to a chapter's text: at `at`, `length` bytes give way to `text`.
struct Edit {
  std::size_t at;
  std::size_t length;
  std::string text;
};

std::string edited(std::string_view text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  std::string out;
  out.reserve(text.size() + edits.size() * 8);
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    out += text.substr(copied, edit.at - copied);
    out += edit.text;
    copied = edit.at + edit.length;
  }
  out += text.substr(copied);
  return out;
}

/// The edits that point the link references of `text` (one paragraph, or
/// one line of another block, at `base` in its chapter) whose labels are
/// renamed to their new labels, keeping what each shows.
void renamed_references(std::string_view text, std::size_t base, const std::map<std::string, std::string>& renamed,
                        std::vector<Edit>& edits) {
  const auto renamed_to = [&](std::string_view label) -> const std::string* {
    const auto found = renamed.find(label_key(label));
    return found == renamed.end() ? nullptr : &found->second;
  };
  read_brackets(text, [&](std::size_t i, bool label) {
    const std::size_t close = label_end(text, i);
    if (close == npos) return i + 1;
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    const std::size_t after = close + 1;
    if (inside.starts_with('^')) return after;  // a footnote's mark
    if (label) {  // a full reference's, after a text holding brackets: "[![map][pic]][label]"
      if (const std::string* fresh = renamed_to(inside)) edits.push_back({base + i + 1, close - i - 1, *fresh});
      return after;
    }
    if (text.substr(after, 1) == "(") {  // an inline link, where a destination follows
      if (const std::size_t end = inline_link_end(text, after); end != npos) return end;
    }
    if (text.substr(after, 2) == "[]") {  // collapsed: "[Label][]"
      if (const std::string* fresh = renamed_to(inside)) edits.push_back({base + after + 1, 0, *fresh});
      return after + 2;
    }
    if (text.substr(after, 1) == "[") {
      if (const std::size_t second = label_end(text, after); second != npos) {  // full: "[text][label]"
        if (const std::string* fresh = renamed_to(text.substr(after + 1, second - after - 1)))
          edits.push_back({base + after + 1, second - after - 1, *fresh});
        return second + 1;
      }
    }
    // Shortcut: "[Label]" shows "Label" (and "[x]" opening a list item is a
    // task's box).
    if (const std::string* fresh = marks_task(text, i) ? nullptr : renamed_to(inside))
      edits.push_back({base + after, 0, "[" + *fresh + "]"});
    return after;
  });
}

/// The link definitions of a chapter's lines.
struct Definitions {
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> labels;  // the label opening each line, if any
  std::vector<bool> taken;  // whether each line is a definition's, opening it or going on with it

  const std::optional<std::pair<std::size_t, std::size_t>>& operator[](std::size_t line) const { return labels[line]; }
};

/// The link definitions of `lines`, each as the offset and length of its
/// label in its line: where a line opening no paragraph before it defines a
/// link (a definition does not break into a paragraph).
Definitions link_definitions(const std::vector<std::string_view>& lines, const Blocks& blocks) {
  Definitions definitions{std::vector<std::optional<std::pair<std::size_t, std::size_t>>>(lines.size()),
                          std::vector<bool>(lines.size(), false)};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (blocks.verbatim[i]) continue;
    const auto definition = defined_link(lines[i]);
    if (!definition) continue;
    // Lines of one paragraph are in a row: the one before is a definition
    // only where every one before it is.
    const int paragraph = blocks.paragraph[i];
    if (paragraph > 0 && static_cast<std::size_t>(paragraph) - 1 < i && !definitions.taken[i - 1]) continue;
    // It may go on over the lines after it (its address or its title, which
    // may run over a few lines): the most of them that are all a definition
    // with it are its own, and no text.
    std::string whole(lines[i].substr(definition->first - 1));
    std::optional<std::size_t> last;
    if (defines_whole(whole)) last = i;
    for (std::size_t next = i + 1; next < lines.size() && next <= i + 8; ++next) {
      // A line that opens a block of its own (a block quote, a list item) is none of it.
      if (blocks.verbatim[next] || is_blank(lines[next]) || blocks.paragraph[next] != paragraph ||
          defined_link(lines[next]))
        break;
      whole += lines[next].substr(past_marks(lines[next]).first);
      if (defines_whole(whole)) last = next;
    }
    if (!last) continue;
    definitions.labels[i] = definition;
    for (std::size_t line = i; line <= *last; ++line) definitions.taken[line] = true;
  }
  return definitions;
}

/// Gives `run(from, run)` each part of `text` (split into `lines`) that is
/// read as one, at `from` in `text`: a paragraph's lines (a code span may
/// run over them), or any other block's line alone. Blank lines, code, HTML
/// and link definitions are passed over.
template <class Run>
void each_run(const std::vector<std::string_view>& lines, std::string_view text, const Blocks& blocks,
              const Definitions& definitions, Run&& run) {
  const auto base_of = [&](std::size_t line) { return static_cast<std::size_t>(lines[line].data() - text.data()); };
  for (std::size_t i = 0; i < lines.size();) {
    if (blocks.verbatim[i] || is_blank(lines[i]) || definitions.taken[i]) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (blocks.paragraph[i] > 0 && end < lines.size() && blocks.paragraph[end] == blocks.paragraph[i] &&
           !definitions.taken[end])
      ++end;
    const std::size_t from = base_of(i);
    const std::size_t to = end < lines.size() ? base_of(end) : text.size();
    run(from, text.substr(from, to - from));
    i = end;
  }
}

/// `text` (split into `lines`) as cmark is to read it to check a renaming:
/// the brackets of its formulas made letters, since cmark, which knows no
/// formulas, is to read no link in them; so too those of its notes' marks
/// (not where a note is defined, nor after a "]"), which it would read as a
/// link's text ("[^1][source]" a full reference).
std::string hidden_for_check(const std::vector<std::string_view>& lines, std::string_view text, const Blocks& blocks,
                             const Definitions& definitions) {
  std::string hidden(text);
  each_run(lines, text, blocks, definitions, [&](std::size_t from, std::string_view run) {
    read_brackets(
        run,
        [&](std::size_t at, bool) {
          const std::size_t close = run.substr(at + 1, 1) == "^" ? label_end(run, at + 1) : npos;
          if (close == npos) return at + 1;
          // A mark after a "]" is read as a label by both ("[source][^1]");
          // not after another mark, which is hidden already ("[^1][^2][source]").
          if (run.substr(close + 1, 1) != ":" && (at == 0 || hidden[from + at - 1] != ']'))
            hidden[from + at] = hidden[from + close] = 'x';
          return close + 1;
        },
        [&](std::size_t start, std::size_t end) {
          for (std::size_t at = from + start; at < from + end; ++at) {
            if (hidden[at] == '[' || hidden[at] == ']') hidden[at] = 'x';
          }
        });
  });
  return hidden;
}

}  // namespace

ChapterLabels::ChapterLabels(const std::vector<std::string>& chapters) {
  for (const std::string& chapter : chapters) {
    std::size_t open = npos;
    for (std::size_t i = 0; i < chapter.size(); ++i) {
      if (chapter[i] == '[') open = i;
      if (chapter[i] == ']' && open != npos) {
        // A note's label is read without the white space around it: "[^ 1]" is "[^1]".
        const std::string_view label = std::string_view(chapter).substr(open + 1, i - open - 1);
        if (i - open <= 4000)
          written_.insert(label.starts_with('^') ? "^" + label_key(label.substr(1)) : label_key(label));
        open = npos;
      }
    }
  }
}

std::string ChapterLabels::fresh_label(const std::string& key, const std::set<std::string>& own,
                                       const std::string& prefix) {
  std::set<std::string>& taken = prefix.empty() ? links_ : notes_;
  const std::string base = key.size() > 200 ? "label" : key;
  for (int n = 2;; ++n) {
    std::string fresh = base + "-" + std::to_string(n);
    const std::string written = label_key(prefix + fresh);
    if (taken.contains(fresh) || own.contains(fresh) || written_.contains(written)) continue;
    taken.insert(fresh);
    written_.insert(written);
    return fresh;
  }
}

std::string ChapterLabels::own_labels(std::string_view chapter) {
  const std::vector<std::string_view> written = text_lines(chapter);
  const Blocks blocks = read_blocks(written);
  const Definitions definitions = link_definitions(written, blocks);

  // Footnotes: a label is the chapter's own where a line defines it (not
  // where the line goes on a paragraph begun above it).
  std::set<std::string> own_notes;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (blocks.verbatim[i]) continue;
    const int paragraph = blocks.paragraph[i];
    if (paragraph > 0 && static_cast<std::size_t>(paragraph) != i + 1) continue;
    if (const auto note = defined_note(written[i]))
      own_notes.insert(label_key(written[i].substr(note->first, note->second)));
  }
  std::map<std::string, std::string> renamed_notes;  // key of a label taken already → the chapter's new label
  for (const std::string& key : own_notes) {
    if (notes_.contains(key)) renamed_notes.emplace(key, fresh_label(key, own_notes, "^"));
  }
  notes_.insert(own_notes.begin(), own_notes.end());
  std::string text(chapter);
  if (!renamed_notes.empty()) {
    std::vector<Edit> edits;
    each_run(written, chapter, blocks, definitions, [&](std::size_t from, std::string_view run) {
      for (const auto& [at, length] : note_marks(run)) {
        const auto found = renamed_notes.find(label_key(run.substr(at, length)));
        if (found != renamed_notes.end()) edits.push_back({from + at, length, found->second});
      }
    });
    text = edited(chapter, std::move(edits));
  }
  // The same lines, renamed within (a link's definition is not).
  const std::vector<std::string_view> lines = text_lines(text);

  std::set<std::string> own_links;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto& definition = definitions[i])
      own_links.insert(label_key(lines[i].substr(definition->first, definition->second)));
  }
  std::map<std::string, std::string> renamed_links;
  for (const std::string& key : own_links) {
    if (links_.contains(key)) renamed_links.emplace(key, fresh_label(key, own_links, ""));
  }
  links_.insert(own_links.begin(), own_links.end());
  if (renamed_links.empty()) return text;

  std::vector<Edit> edits;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& definition = definitions[i];
    if (!definition) continue;
    const auto found = renamed_links.find(label_key(lines[i].substr(definition->first, definition->second)));
    if (found != renamed_links.end())
      edits.push_back({static_cast<std::size_t>(lines[i].data() - text.data()) + definition->first, definition->second,
                       found->second});
  }
  each_run(lines, text, blocks, definitions,
           [&](std::size_t from, std::string_view run) { renamed_references(run, from, renamed_links, edits); });
  std::string own = edited(text, std::move(edits));
  // The chapter reads as cmark read it before: every reference renamed is
  // one, and none was missed (formulas and notes' marks, which cmark does
  // not know, aside).
  // Where that fails, the chapter goes as written.
  const std::string seen = hidden_for_check(lines, text, blocks, definitions);
  if (rendered(text_lines(hidden_for_check(text_lines(own), own, blocks, definitions))) != rendered(text_lines(seen))) {
    log::warn(log_target, "A chapter's link labels are left as written: renamed, its text would read otherwise");
    return text;
  }
  return own;
}

}  // namespace kestrane::pandoc
