#include "commands/file_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "commands/catalog.hpp"
#include "services/project_walk.hpp"
#include "services/rope_text.hpp"
#include "services/search_lowercase.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace kestrane::commands {
namespace {

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::optional<std::string> read_whole(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  std::string bytes;
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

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
  const std::optional<std::string> bytes = read_whole(file.path);
  if (!bytes || rope_document::valid_utf8_prefix(*bytes) != bytes->size()) return {};
  std::string lowered;
  search::lowercase_for_search(*bytes, lowered);

  std::vector<SearchMatch> rows;
  LineCursor cursor(*bytes, lowered);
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

// Runs work(0) … work(count - 1) on up to `threads` threads.
void run_spread(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    }
  };
  const std::size_t helpers = std::min<std::size_t>(threads, count) - 1;
  {
    std::vector<std::jthread> pool;
    for (std::size_t k = 0; k < helpers; ++k) pool.emplace_back(drain);
    drain();
  }
  if (failure) std::rethrow_exception(failure);
}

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

  search::ProjectWalk walk(dir_path);
  std::vector<SearchMatch> found;
  // Small batches first, so a search that fills up early reads little.
  std::size_t batch_size = 8;
  const unsigned threads = search_threads();
  while (found.size() < kSearchRowLimit) {
    std::vector<search::WalkedFile> batch;
    while (batch.size() < batch_size) {
      std::optional<search::WalkedFile> file = walk.next();
      if (!file) break;
      batch.push_back(std::move(*file));
    }
    if (batch.empty()) break;
    const std::size_t room = kSearchRowLimit - found.size();
    std::vector<std::vector<SearchMatch>> rows(batch.size());
    run_spread(batch.size(), threads, [&](std::size_t i) { rows[i] = search_file(batch[i], lowered, room); });
    for (auto& file_rows : rows) {
      for (auto& row : file_rows) {
        if (found.size() == kSearchRowLimit) break;
        found.push_back(std::move(row));
      }
    }
    batch_size = std::min<std::size_t>(batch_size * 2, 512);
  }
  return found;
}

void bind_file_search_commands(command::CommandTable& table) {
  table.bind(catalog::search_in_project, &search_in_project);
}

}  // namespace kestrane::commands
