#pragma once

// The page's string of a large reply, made without the page reading the whole
// reply as JSON. A large reply is nearly always one long string (a chapter's
// text) inside a small record: the shell writes that string's value as the
// engine's own string units (UTF-16) for the web process extension to make the
// page's string from without converting it, and the rest of the reply, with a
// placeholder in the string's place, goes beside it for the page to read.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrane::shell {

/// Where a string's content stands in a JSON text, its quotes left out.
struct JsonStringSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// The longest string value (not a member's name) in `json`, a valid JSON
/// text; nothing when it holds no string value.
std::optional<JsonStringSpan> longest_json_string_value(std::string_view json);

/// The value of a JSON string's content (its quotes left out) as UTF-16 code
/// units, as JavaScript's `JSON.parse` reads it (a `\u` escape gives its unit
/// as it stands, a lone surrogate too), written a part at a time.
class JsonStringUtf16 {
 public:
  explicit JsonStringUtf16(std::string_view content) : content_(content) {}

  /// Writes the next units at `out` (moved past them), stopping at the end of
  /// the content or when fewer than 16 units of room are left before `end`.
  /// False once the content shows it is not a JSON string's content (a bad
  /// escape, a control character, a quote unescaped, bytes that are not UTF-8).
  bool next(char16_t*& out, char16_t* end);
  bool done() const { return pos_ == content_.size() && !failed_; }
  bool failed() const { return failed_; }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  std::string_view content_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

/// How many UTF-16 units the value of a JSON string's content takes, when it
/// is one (JsonStringUtf16 says whether it is).
std::size_t json_string_utf16_length(std::string_view content);

/// Where a JSON string's content may be cut into parts that read the same
/// apart as together: the first space or lead byte of a multibyte character
/// at or after `near` (neither is ever inside an escape or a character), or
/// the content's end.
std::size_t json_string_cut_near(std::string_view content, std::size_t near);

}  // namespace kestrane::shell
