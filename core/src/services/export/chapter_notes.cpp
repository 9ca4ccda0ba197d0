#include "services/export/chapter_notes.hpp"

#include <cmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrane::pandoc {
namespace {

bool is_note_label_char(char c) { return c != '[' && c != ']' && c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

std::string note_key(std::string_view label) {
  std::string key(label);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

/// The lines of `text`, each with what ends it (a line feed, a carriage
/// return, or both), as Markdown numbers them.
std::vector<std::string_view> note_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos)
      end = text.size();
    else
      end += text.substr(end, 2) == "\r\n" ? 2 : 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

/// Whether each line (from 0) lies in a code block or an HTML block.
std::vector<bool> verbatim_lines(const std::string& text, std::size_t count) {
  std::vector<bool> verbatim(count, false);
  const std::unique_ptr<cmark_node, decltype(&cmark_node_free)> tree(
      cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  const std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> walk(cmark_iter_new(tree.get()), &cmark_iter_free);
  for (cmark_event_type event; (event = cmark_iter_next(walk.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(walk.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (event != CMARK_EVENT_ENTER || (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK)) continue;
    for (int line = cmark_node_get_start_line(node); line <= cmark_node_get_end_line(node); ++line) {
      if (line >= 1 && static_cast<std::size_t>(line) <= count) verbatim[static_cast<std::size_t>(line) - 1] = true;
    }
  }
  return verbatim;
}

/// Each footnote mark "[^label]" of `line` outside code spans and escapes,
/// as the offset and length of its label.
std::vector<std::pair<std::size_t, std::size_t>> note_marks(std::string_view line) {
  // The line's runs of backticks, and the next run of each length: a code
  // span runs from one to the next of as many (found once per run, so a
  // line of many runs that close nothing is read in one pass).
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, end
  for (std::size_t at = line.find('`'); at != std::string_view::npos; at = line.find('`', runs.back().second)) {
    runs.emplace_back(at, std::min(line.find_first_not_of('`', at), line.size()));
  }
  std::vector<std::size_t> closing(runs.size(), runs.size());
  std::map<std::size_t, std::size_t> later;  // length → the index of the nearest run after
  for (std::size_t k = runs.size(); k-- > 0;) {
    const std::size_t length = runs[k].second - runs[k].first;
    if (const auto found = later.find(length); found != later.end()) closing[k] = found->second;
    later[length] = k;
  }
  std::vector<std::pair<std::size_t, std::size_t>> marks;
  std::size_t run = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '`') {
      // The run this backtick is in (an escaped one before it may have cut it).
      while (runs[run].second <= i) ++run;
      const std::size_t closed = closing[run];
      const std::size_t next = closed < runs.size() ? closed : run;
      i = runs[next].second;
      run = next + 1;
      continue;
    }
    if (line[i] == '\\') {
      i += 2;
      continue;
    }
    if (line.substr(i, 2) == "[^") {
      std::size_t end = i + 2;
      while (end < line.size() && is_note_label_char(line[end])) ++end;
      if (end > i + 2 && end < line.size() && line[end] == ']') {
        marks.emplace_back(i + 2, end - i - 2);
        i = end + 1;
        continue;
      }
    }
    ++i;
  }
  return marks;
}

/// The label `line` defines a footnote under ("[^label]:" after at most
/// three spaces, in block quotes or not), if it does.
std::optional<std::string_view> defined_note(std::string_view line) {
  std::size_t indent = line.find_first_not_of(' ');
  while (indent != std::string_view::npos && indent <= 3 && line[indent] == '>') {
    line.remove_prefix(indent + 1);
    indent = line.find_first_not_of(' ');
  }
  if (indent == std::string_view::npos || indent > 3 || line.substr(indent, 2) != "[^") return std::nullopt;
  const auto marks = note_marks(line.substr(indent));
  if (marks.empty() || marks.front().first != 2) return std::nullopt;
  const std::size_t close = indent + 2 + marks.front().second;
  if (line.substr(close, 2) != "]:") return std::nullopt;
  return line.substr(indent + 2, marks.front().second);
}

}  // namespace

std::string ChapterNotes::own_notes(std::string_view chapter) {
  const std::string text(chapter);
  const std::vector<std::string_view> lines = note_lines(text);
  const std::vector<bool> verbatim = verbatim_lines(text, lines.size());
  std::set<std::string> own;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (verbatim[i]) continue;
    if (const auto label = defined_note(lines[i])) own.insert(note_key(*label));
  }
  std::map<std::string, std::string> renamed;  // key of a label taken already → the chapter's new label
  for (const std::string& key : own) {
    if (!defined_.contains(key)) continue;
    for (int n = 2;; ++n) {
      std::string fresh = key + "-" + std::to_string(n);
      if (defined_.contains(fresh) || own.contains(fresh)) continue;
      defined_.insert(fresh);
      renamed.emplace(key, std::move(fresh));
      break;
    }
  }
  defined_.insert(own.begin(), own.end());
  if (renamed.empty()) return text;

  std::string kept;
  kept.reserve(text.size() + renamed.size() * 4);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (verbatim[i]) {
      kept += line;
      continue;
    }
    std::size_t copied = 0;
    for (const auto& [at, length] : note_marks(line)) {
      const auto found = renamed.find(note_key(line.substr(at, length)));
      if (found == renamed.end()) continue;
      kept += line.substr(copied, at - copied);
      kept += found->second;
      copied = at + length;
    }
    kept += line.substr(copied);
  }
  return kept;
}

}  // namespace kestrane::pandoc
