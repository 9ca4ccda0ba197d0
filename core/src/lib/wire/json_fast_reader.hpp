#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/wire/json_fast_writer.hpp"
#include "util/utf8.hpp"

namespace kestrane::wire::fast_json {

// A strict JSON reader for the common case: valid input, read quickly.
//
// The JSON library's reader copies every byte of a string twice and tracks
// its position byte by byte, which makes a 10 MB manuscript sent to
// write_file cost half a second before any work starts. This reader walks
// the text with plain loops and hands the same events to the same handler
// (the library's SAX interface). It answers false at the first thing it does
// not accept, without saying why: the caller then reads the text again with
// the library, whose messages and positions are the ones we report. So it
// must accept exactly what the library accepts and produce the same events;
// a differential test holds it to that.
template <typename Handler>
class Reader {
 public:
  Reader(std::string_view text, Handler& handler) : p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

  bool read() {
    // The library skips a leading byte-order mark.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skip_blanks();
    if (!value()) return false;
    skip_blanks();
    return p_ == end_;
  }

 private:
  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        std::string text;
        if (!string(text)) return false;
        return h_.string(text);
      }
      case 't':
        return literal("true", 4) && h_.boolean(true);
      case 'f':
        return literal("false", 5) && h_.boolean(false);
      case 'n':
        return literal("null", 4) && h_.null();
      default:
        return number();
    }
  }

  bool object() {
    ++p_;
    if (!h_.start_object(static_cast<std::size_t>(-1))) return false;
    skip_blanks();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return h_.end_object();
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key) || !h_.key(key)) return false;
      skip_blanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_blanks();
      if (!value()) return false;
      skip_blanks();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return h_.end_object();
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_blanks();
    }
  }

  bool array() {
    ++p_;
    if (!h_.start_array(static_cast<std::size_t>(-1))) return false;
    skip_blanks();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return h_.end_array();
    }
    for (;;) {
      if (!value()) return false;
      skip_blanks();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return h_.end_array();
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_blanks();
    }
  }

  bool literal(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
    p_ += length;
    return true;
  }

  // The number grammar of JSON, then the library's conversions: an integer
  // that fits is an integer, anything else (fractions, exponents, integers
  // too large) is a double, and a double that overflows is an error.
  bool number() {
    const char* start = p_;
    bool is_integer = true;
    bool negative = false;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      skip_digits();
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      is_integer = false;
      ++p_;
      if (!at_digit()) return false;
      skip_digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!at_digit()) return false;
      skip_digits();
    }
    // from_chars ignores the locale, which strtod does not. Anything it
    // cannot give exactly (integers out of range, tiny or huge doubles) goes
    // back to the library.
    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (is_integer) {
      if (negative) {
        long long parsed = 0;
        return converted(token, parsed) && h_.number_integer(parsed);
      }
      unsigned long long parsed = 0;
      return converted(token, parsed) && h_.number_unsigned(parsed);
    }
    double parsed = 0;
    if (!converted(token, parsed) || !std::isfinite(parsed)) return false;
    std::string text(token);
    return h_.number_float(parsed, text);
  }

  template <typename Number>
  static bool converted(std::string_view token, Number& out) {
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
    return error == std::errc() && end == token.data() + token.size();
  }

  bool at_digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

  void skip_digits() {
    while (at_digit()) ++p_;
  }

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Reads a string token into `out`: plain runs are copied whole, escapes
  // decoded, and every byte above 0x7F must belong to well-formed UTF-8. The
  // token's end (its first quote no backslash escapes) is found first, so
  // that its bytes are checked as UTF-8 at once (escapes are ASCII and split
  // no character), and the runs between escapes are then found 32 bytes at a
  // time.
  bool string(std::string& out) {
    ++p_;
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    std::size_t close = 0;
    for (std::size_t at = next_json_escape(rest, 0);; at = next_json_escape(rest, at + 2)) {
      if (at >= rest.size()) return false;
      const auto byte = static_cast<unsigned char>(rest[at]);
      if (byte == '"') {
        close = at;
        break;
      }
      if (byte < 0x20) return false;
    }
    if (!utf8::is_valid(rest.substr(0, close))) return false;
    out.reserve(out.size() + close);
    for (std::size_t from = 0;;) {
      const std::size_t at = next_json_escape(rest, from);
      out.append(rest.data() + from, at - from);
      if (at == close) {
        p_ = rest.data() + close + 1;
        return true;
      }
      p_ = rest.data() + at;
      if (!escape(out)) return false;
      from = static_cast<std::size_t>(p_ - rest.data());
      if (from > close) return false;
    }
  }

  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    const char kind = *p_++;
    switch (kind) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return false;
    }
  }

  // \uXXXX, with a high surrogate only as the first half of a pair.
  bool unicode_escape(std::string& out) {
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      std::uint32_t low = 0;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, static_cast<char32_t>(code));
    return true;
  }

  bool hex4(std::uint32_t& code) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  const char* p_;
  const char* end_;
  Handler& h_;
};

/// Reads `text` into `handler`; false when the text is not JSON the library
/// would accept (or the handler refused an event).
template <typename Handler>
bool read(std::string_view text, Handler& handler) {
  return Reader<Handler>(text, handler).read();
}

}  // namespace kestrane::wire::fast_json
