/*
 * Collects the inline script bodies of an HTML document by walking from one "<" to the next and
 * skipping comments. It recognises "<script" start tags without regard to case and finds their
 * closing ">" while honouring quoted attribute values. The body is the text up to the next
 * "</script", and it is kept unless has_src_attribute finds a src attribute on the tag.
 */
#include "lib/assets/html_inline_scripts.hpp"

#include <cstddef>

namespace kestrane::assets {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_at(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (lower(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view lower_word, std::size_t from) {
  for (std::size_t at = from; at + lower_word.size() <= text.size(); ++at) {
    if (matches_at(text, at, lower_word)) return at;
  }
  return std::string_view::npos;
}

// `attributes` is the text of a start tag after its name, up to the closing
// ">"; quoted values may hold ">" or look like attribute names.
bool has_src_attribute(std::string_view attributes) {
  std::size_t at = 0;
  while (true) {
    at = attributes.find_first_not_of(kSpace, at);
    if (at == std::string_view::npos) return false;
    // A "/" between attributes, as in a self-closing tag, is not a name.
    if (attributes[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t name_end = attributes.find_first_of(" \t\n\r\f=/", at);
    const auto name =
        attributes.substr(at, name_end == std::string_view::npos ? std::string_view::npos : name_end - at);
    // The name must be exactly three letters, so "srcset" and "data-src" do not count, while "SRC"
    // does.
    if (name.size() == 3 && matches_at(name, 0, "src")) return true;
    if (name_end == std::string_view::npos) return false;
    at = attributes.find_first_not_of(kSpace, name_end);
    // A name without "=" has no value, so the scan resumes at the next name. At the end of the
    // text `at` is npos, which the next pass turns into false.
    if (at == std::string_view::npos || attributes[at] != '=') continue;
    at = attributes.find_first_not_of(kSpace, at + 1);
    if (at == std::string_view::npos) return false;
    // Quoted values are skipped whole, so `data-x="a src=b"` cannot be taken for a src attribute;
    // an unterminated quote ends the search with false.
    if (attributes[at] == '"' || attributes[at] == '\'') {
      const std::size_t close = attributes.find(attributes[at], at + 1);
      if (close == std::string_view::npos) return false;
      at = close + 1;
    } else {
      at = attributes.find_first_of(kSpace, at);
      if (at == std::string_view::npos) return false;
    }
  }
}

// Index of the ">" ending the start tag whose attributes begin at `from`.
std::size_t tag_end(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t at = from; at < html.size(); ++at) {
    const char c = html[at];
    if (quote != 0) {
      // Inside quotes only the matching quote counts, so `title="a>b"` does not end the tag.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> html_inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at).starts_with("<!--")) {
      const std::size_t close = html.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    const std::size_t after_name = at + 7;
    // The character after "<script" must be whitespace, ">", "/" or the end of the text, so
    // "<scripts>" is passed over.
    if (!matches_at(html, at, "<script") ||
        (after_name < html.size() && kSpace.find(html[after_name]) == std::string_view::npos &&
         html[after_name] != '>' && html[after_name] != '/')) {
      ++at;
      continue;
    }
    const std::size_t open_end = tag_end(html, after_name);
    if (open_end == std::string_view::npos) break;
    const std::size_t body_start = open_end + 1;
    const std::size_t close = find_ignoring_case(html, "</script", body_start);
    if (close == std::string_view::npos) break;
    if (!has_src_attribute(html.substr(after_name, open_end - after_name))) {
      scripts.push_back(html.substr(body_start, close - body_start));
    }
    // Eight characters skip "</script", and the rest of the closing tag is left for the next
    // search for "<". For example, `<script type="module">run()</script>` yields "run()".
    at = close + 8;
  }
  return scripts;
}

}  // namespace kestrane::assets
