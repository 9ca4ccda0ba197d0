#include "commands/file_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "commands/catalog/file_search.hpp"
#include "services/project_walk.hpp"
#include "services/search_lowercase.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace {

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the line holding a position begins and ends, in the file and in its
// lowered copy, walked forward as hits come.
class LineCursor {
 public:
  LineCursor(std::string_view text, std::string_view lowered) : text_(text), lowered_(lowered) {}

  void advance_to(std::size_t lowered_position) {
    for (;;) {
      const void* found = std::memchr(lowered_.data() + lowered_start_, '\n', lowered_position - lowered_start_);
      if (found == nullptr) return;
      lowered_start_ = static_cast<std::size_t>(static_cast<const char*>(found) - lowered_.data()) + 1;
      text_start_ = line_end(text_, text_start_) + 1;
      ++number_;
    }
  }

  std::size_t number() const { return number_; }
  std::size_t lowered_start() const { return lowered_start_; }
  std::size_t lowered_end() const { return content_end(lowered_, lowered_start_); }
  std::string_view line() const {
    return text_.substr(text_start_, content_end(text_, text_start_) - text_start_);
  }

 private:
  static std::size_t line_end(std::string_view text, std::size_t start) {
    const std::size_t end = text.find('\n', start);
    return end == std::string_view::npos ? text.size() : end;
  }
  // The end of the line's text: a CR before its LF is not part of it.
  static std::size_t content_end(std::string_view text, std::size_t start) {
    const std::size_t end = line_end(text, start);
    return end < text.size() && end > start && text[end - 1] == '\r' ? end - 1 : end;
  }

  std::string_view text_;
  std::string_view lowered_;
  std::size_t text_start_ = 0;
  std::size_t lowered_start_ = 0;
  std::size_t number_ = 1;
};

// The rows of one file, at most `limit`. The file is lowered whole to find
// the hits; only the lines hit are lowered again with their offset tables.
std::vector<SearchMatch> search_file(const search::WalkedFile& file, std::string_view query, std::size_t limit) {
  // Each searching thread keeps its buffers from file to file.
  thread_local std::string bytes;
  thread_local std::string lowered;
  if (read_whole_file(file.path, bytes) || !search::lowercase_if_utf8(bytes, lowered)) return {};

  std::vector<SearchMatch> rows;
  LineCursor cursor(bytes, lowered);
  std::size_t tabled_line = 0;
  std::string line_lowered;
  std::vector<std::uint32_t> origins;
  std::string shown_path;
  std::size_t from = 0;
  while (rows.size() < limit && from < lowered.size()) {
    const void* hit = ::memmem(lowered.data() + from, lowered.size() - from, query.data(), query.size());
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - lowered.data());
    from = at + 1;
    while (from < lowered.size() && continues(lowered[from])) ++from;

    cursor.advance_to(at);
    if (at + query.size() > cursor.lowered_end()) continue;  // runs into the line's end
    const std::string_view line = cursor.line();
    if (tabled_line != cursor.number()) {
      line_lowered.clear();
      origins.clear();
      search::lowercase_for_search(line, line_lowered, &origins);
      tabled_line = cursor.number();
    }
    if (shown_path.empty()) shown_path = utf8::lossy(file.path);
    const std::size_t start = at - cursor.lowered_start();
    rows.push_back({shown_path, utf8::lossy(file.name), cursor.number(), std::string(line),
                    utf16_offset(line, origins[start]), utf16_offset(line, origins[start + query.size()])});
  }
  return rows;
}

// The walk feeds files to searching threads as it finds them; each file's
// rows land in its own slot, so the rows keep walk order whatever thread
// finished first. Once the files walked so far in order hold enough rows,
// the walk and the threads stop.
class OrderedSearch {
 public:
  explicit OrderedSearch(std::string query) : query_(std::move(query)) {}

  // Adds a walked file; false once enough rows are found.
  bool add(search::WalkedFile file) {
    std::lock_guard guard(lock_);
    if (full_) return false;
    files_.push_back(std::move(file));
    rows_.emplace_back();
    changed_.notify_one();
    return true;
  }

  void walk_ended() {
    std::lock_guard guard(lock_);
    walked_ = true;
    changed_.notify_all();
  }

  // Searches files until there are none left or enough rows are found.
  void work() {
    std::unique_lock guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return full_ || next_ < files_.size() || walked_; });
      if (full_ || next_ == files_.size()) return;
      const std::size_t index = next_++;
      const search::WalkedFile file = files_[index];
      guard.unlock();
      std::vector<SearchMatch> rows;
      try {
        rows = search_file(file, query_, kSearchRowLimit);
      } catch (...) {
        guard.lock();
        if (!failure_) failure_ = std::current_exception();
        full_ = true;
        changed_.notify_all();
        return;
      }
      guard.lock();
      rows_[index] = std::move(rows);
      for (; done_ < rows_.size() && rows_[done_]; ++done_) found_ += rows_[done_]->size();
      if (found_ >= kSearchRowLimit) {
        full_ = true;
        changed_.notify_all();
      }
    }
  }

  // The rows in walk order, at most the limit; call after every thread ended.
  std::vector<SearchMatch> rows() {
    if (failure_) std::rethrow_exception(failure_);
    std::vector<SearchMatch> all;
    for (auto& file_rows : rows_) {
      if (!file_rows) break;
      for (SearchMatch& row : *file_rows) {
        if (all.size() == kSearchRowLimit) return all;
        all.push_back(std::move(row));
      }
    }
    return all;
  }

 private:
  const std::string query_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<search::WalkedFile> files_;
  std::vector<std::optional<std::vector<SearchMatch>>> rows_;
  std::size_t next_ = 0;   // the next file to search
  std::size_t done_ = 0;   // files searched, counted in walk order
  std::size_t found_ = 0;  // rows in those files
  bool walked_ = false;
  bool full_ = false;
  std::exception_ptr failure_;
};

unsigned search_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

std::size_t utf16_offset(std::string_view line, std::size_t offset) {
  if (offset > line.size() || (offset < line.size() && continues(line[offset]))) offset = line.size();
  std::size_t units = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::vector<SearchMatch> search_in_project(const std::string& dir_path, const std::string& query) {
  std::string lowered;
  search::lowercase_for_search(query, lowered);
  // No line holds a line feed.
  if (lowered.empty() || lowered.find('\n') != std::string::npos) return {};

  OrderedSearch search(std::move(lowered));
  {
    std::vector<std::jthread> threads;
    for (unsigned k = 0; k < search_threads(); ++k) threads.emplace_back([&] { search.work(); });
    search::ProjectWalk walk(dir_path);
    while (std::optional<search::WalkedFile> file = walk.next()) {
      if (!search.add(std::move(*file))) break;
    }
    search.walk_ended();
  }
  return search.rows();
}

void bind_file_search_commands(command::CommandTable& table) {
  table.bind(catalog::search_in_project, &search_in_project);
}

}  // namespace kestrane::commands
