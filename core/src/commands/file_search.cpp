#include "commands/file_search.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "commands/catalog/file_search.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/project_walk.hpp"
#include "services/search_lowercase.hpp"
#include "util/file_primitives.hpp"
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
  std::string_view line() const { return text_.substr(text_start_, content_end(text_, text_start_) - text_start_); }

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

// How the hits of a query are found without lowering every file: one
// character of the lowered query, the anchor, is looked for in the file as
// each character that lowers to it is written there; only the lines where
// one of them stands are lowered and searched. A query whose characters all
// have sources too many to look for at once (k has the Kelvin sign, é has
// É) is searched in the file lowered whole.
//
// Better still, two neighbouring characters of the query, each written in
// the file only as one byte (a letter in either case, or the same ASCII
// byte): in every hit they stand side by side in the file, so the places
// where both stand together are far fewer than those of either alone.
struct AnchorPair {
  unsigned char lowered[2];  // the two characters, lowered
  unsigned char fold[2];     // 0x20 for a letter (either case matches), 0 for another byte
};

struct Anchor {
  std::size_t offset = 0;            // of the anchor (or of the pair's first) in the lowered query
  std::vector<std::string> sources;  // one byte each (a letter and its capital), or a single sequence
  std::optional<AnchorPair> pair;    // looked for instead of `sources` when the query has one
  bool ascii_query = false;          // the lowered query is all ASCII
  // The characters beyond ASCII whose lowered forms hold ASCII (the Kelvin
  // sign, İ): the only ones that can stand in a hit of an ASCII query.
  std::vector<std::string> lowering_to_ascii;
};

// How often a byte stands in prose, roughly: the rarer the anchor, the fewer
// lines are looked at.
int commonness(unsigned char byte) {
  static constexpr std::string_view kByFrequency = " etaoinshrdlcumwfgypbvkjxqz";
  const std::size_t rank = kByFrequency.find(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
  if (rank != std::string_view::npos) return static_cast<int>(kByFrequency.size() - rank) + 10;
  if (byte == '\n' || byte == '.' || byte == ',') return 20;
  return byte < 0x80 ? 5 : 0;
}

std::optional<Anchor> choose_anchor(std::string_view query) {
  std::optional<Anchor> best;
  int best_commonness = 0;
  for (std::size_t at = 0; at < query.size();) {
    const std::size_t length = std::max<std::size_t>(utf8::leading_sequence_length(query.substr(at)), 1);
    const auto lead = static_cast<unsigned char>(query[at]);
    char32_t c = lead;
    if (length > 1) {
      c = 0;
      std::size_t k = 0;
      for (const char byte : query.substr(at, length)) {
        const auto b = static_cast<unsigned char>(byte);
        c = k++ == 0 ? static_cast<char32_t>(b & (0xFF >> (length + 1))) : (c << 6) | (b & 0x3F);
      }
    }
    std::vector<std::string> sources = search::lowered_from(c);
    const bool letter_pair = sources.size() == 2 && sources[0].size() == 1 && sources[1].size() == 1;
    if (sources.size() == 1 || letter_pair) {
      const int common = commonness(lead);
      if (!best || common < best_commonness) {
        best = Anchor{at, std::move(sources), std::nullopt, false, {}};
        best_commonness = common;
      }
    }
    at += length;
  }
  if (best) {
    // The rarest pair of neighbours each written as one byte alone.
    int pair_commonness = 0;
    for (std::size_t at = 0; at + 1 < query.size(); ++at) {
      const auto first = static_cast<unsigned char>(query[at]);
      const auto second = static_cast<unsigned char>(query[at + 1]);
      const auto fold = [](unsigned char lowered) -> std::optional<unsigned char> {
        if (lowered >= 0x80) return std::nullopt;
        const std::vector<std::string> sources = search::lowered_from(lowered);
        if (sources.size() == 1 && sources[0].size() == 1) return 0;
        const bool letter_pair = sources.size() == 2 && sources[0].size() == 1 && sources[1].size() == 1 &&
                                 (static_cast<unsigned char>(sources[0][0]) | 0x20) == lowered &&
                                 (static_cast<unsigned char>(sources[1][0]) | 0x20) == lowered;
        if (letter_pair) return 0x20;
        return std::nullopt;
      };
      const std::optional<unsigned char> first_fold = fold(first);
      const std::optional<unsigned char> second_fold = first_fold ? fold(second) : std::nullopt;
      if (!second_fold) continue;
      const int common = commonness(first) + commonness(second);
      if (!best->pair || common < pair_commonness) {
        best->pair = AnchorPair{{first, second}, {*first_fold, *second_fold}};
        best->offset = at;
        pair_commonness = common;
      }
    }
    best->ascii_query = std::all_of(query.begin(), query.end(), [](char b) { return (b & 0x80) == 0; });
    if (best->ascii_query) {
      for (char32_t c = 1; c < 0x80; ++c) {
        for (std::string& source : search::lowered_from(c)) {
          if (source.size() > 1 && std::find(best->lowering_to_ascii.begin(), best->lowering_to_ascii.end(), source) ==
                                       best->lowering_to_ascii.end())
            best->lowering_to_ascii.push_back(std::move(source));
        }
      }
    }
  }
  return best;
}

#if defined(__x86_64__)
// The same as find_pair below, 32 bytes at a time; the place of the first
// block of 33 bytes not wholly in the text, or of the pair, whichever comes first.
__attribute__((target("avx2"))) std::size_t find_pair_avx2(const unsigned char* data, std::size_t n, std::size_t i,
                                                           const AnchorPair& pair) {
  const __m256i fold0 = _mm256_set1_epi8(static_cast<char>(pair.fold[0]));
  const __m256i fold1 = _mm256_set1_epi8(static_cast<char>(pair.fold[1]));
  const __m256i lowered0 = _mm256_set1_epi8(static_cast<char>(pair.lowered[0]));
  const __m256i lowered1 = _mm256_set1_epi8(static_cast<char>(pair.lowered[1]));
  for (; i + 33 <= n; i += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
    const int mask = _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v0, fold0), lowered0),
                                                           _mm256_cmpeq_epi8(_mm256_or_si256(v1, fold1), lowered1)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  return i;
}
#endif

// The first place at or after `from` where the pair stands; `text.size()` when none.
std::size_t find_pair(std::string_view text, std::size_t from, const AnchorPair& pair) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = find_pair_avx2(data, n, i, pair);
#endif
#ifdef __SSE2__
  const __m128i fold0 = _mm_set1_epi8(static_cast<char>(pair.fold[0]));
  const __m128i fold1 = _mm_set1_epi8(static_cast<char>(pair.fold[1]));
  const __m128i lowered0 = _mm_set1_epi8(static_cast<char>(pair.lowered[0]));
  const __m128i lowered1 = _mm_set1_epi8(static_cast<char>(pair.lowered[1]));
  for (; i + 17 <= n; i += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v0, fold0), lowered0),
                                                     _mm_cmpeq_epi8(_mm_or_si128(v1, fold1), lowered1)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 1 < n; ++i) {
    if ((data[i] | pair.fold[0]) == pair.lowered[0] && (data[i + 1] | pair.fold[1]) == pair.lowered[1]) return i;
  }
  return n;
}

// The first place at or after `from` where one of the anchor's sources (or
// its pair) stands; `text.size()` when none.
std::size_t find_source(std::string_view text, std::size_t from, const Anchor& anchor) {
  if (anchor.pair) return find_pair(text, from, *anchor.pair);
  const char* data = text.data();
  const std::size_t n = text.size();
  if (anchor.sources.size() == 1) {
    const std::string& source = anchor.sources.front();
    const void* hit = source.size() == 1 ? std::memchr(data + from, source[0], n - from)
                                         : ::memmem(data + from, n - from, source.data(), source.size());
    return hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
  }
  const char a = anchor.sources[0][0];
  const char b = anchor.sources[1][0];
  std::size_t i = from;
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (data[i] == a || data[i] == b) return i;
  }
  return n;
}

// Whether the query, all ASCII, may stand in the text with its anchor at
// `at`, judged from the bytes it would cover there (the window). A hit of
// ASCII characters alone is the window itself, the same but for case. A hit
// that holds other characters can hold only those whose lowered forms hold
// ASCII (anchor.lowering_to_ascii), and then one of them overlaps the window
// (the last before the anchor or the first after it: the ASCII between it
// and the anchor is shorter than the query around the anchor). So a window
// that is not ASCII and that none of those characters overlaps holds no hit.
bool may_hit_at(std::string_view text, std::size_t at, std::string_view query, const Anchor& anchor) {
  // A window cut short by the file's start or end holds a hit only through
  // those characters too.
  const bool whole = at >= anchor.offset && at + query.size() - anchor.offset <= text.size();
  const std::size_t start = at >= anchor.offset ? at - anchor.offset : 0;
  const std::size_t end = std::min(text.size(), at + query.size() - anchor.offset);
  for (std::size_t k = start; k < end; ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if (byte >= 0x80) {
      const std::size_t from = start >= 3 ? start - 3 : 0;
      const std::string_view around = text.substr(from, end + 3 - from);
      return std::any_of(anchor.lowering_to_ascii.begin(), anchor.lowering_to_ascii.end(),
                         [&](const std::string& special) { return around.find(special) != std::string_view::npos; });
    }
    if (whole && (byte >= 'A' && byte <= 'Z' ? byte + 32 : byte) != static_cast<unsigned char>(query[k - start]))
      return false;
  }
  return whole;
}

// Reads a walked file whole into `bytes`; false when it cannot be read.
bool read_walked_file(const search::WalkedFile& file, std::string& bytes) {
  std::uint64_t size = 0;
  const UniqueFd opened = search::open_walked_file(file, size);
  const FilePrimitives files;
  return opened && !files.read_whole_descriptor(opened.get(), size, file.path, bytes);
}

// The rows of one file, at most `limit`, from the lines where the anchor's
// sources stand. Each such line is lowered and searched as a whole, so the
// rows are those of the file lowered whole.
std::vector<SearchMatch> search_anchored_file(const search::WalkedFile& file, std::string_view query,
                                              const Anchor& anchor, std::size_t limit) {
  thread_local std::string bytes;
  if (!read_walked_file(file, bytes)) return {};
  const std::string_view text = bytes;
  const std::size_t n = text.size();

  std::vector<SearchMatch> rows;
  bool checked = false;        // the whole file is UTF-8; checked at the first line searched
  std::size_t line_floor = 0;  // no line break between here and the next place looked at
  std::size_t counted_to = 0;  // line breaks counted before here
  std::size_t line_number = 1;
  std::string line_lowered;
  std::vector<std::uint32_t> origins;
  std::string shown_path;
  for (std::size_t from = 0; rows.size() < limit && from < n;) {
    const std::size_t at = find_source(text, from, anchor);
    if (at >= n) break;
    if (anchor.ascii_query && !may_hit_at(text, at, query, anchor)) {
      from = at + 1;
      continue;
    }
    if (!checked) {
      if (!utf8::is_valid(text)) return {};
      checked = true;
    }
    const void* before = ::memrchr(text.data() + line_floor, '\n', at - line_floor);
    const std::size_t line_start =
        before == nullptr ? line_floor : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
    const void* after = std::memchr(text.data() + at, '\n', n - at);
    const std::size_t line_end =
        after == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(after) - text.data());
    const std::size_t content_end =
        line_end < n && line_end > line_start && text[line_end - 1] == '\r' ? line_end - 1 : line_end;
    line_number += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                       text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    counted_to = line_start;
    line_floor = line_start;
    from = line_end + 1;

    const std::string_view line = text.substr(line_start, content_end - line_start);
    line_lowered.clear();
    origins.clear();
    search::lowercase_for_search(line, line_lowered, &origins);
    for (std::size_t look = 0; rows.size() < limit && look < line_lowered.size();) {
      const void* hit = ::memmem(line_lowered.data() + look, line_lowered.size() - look, query.data(), query.size());
      if (hit == nullptr) break;
      const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - line_lowered.data());
      look = start + 1;
      while (look < line_lowered.size() && continues(line_lowered[look])) ++look;
      if (shown_path.empty()) shown_path = utf8::lossy(file.path);
      rows.push_back({shown_path, utf8::lossy(file.name), line_number, std::string(line),
                      utf16_offset(line, origins[start]), utf16_offset(line, origins[start + query.size()])});
    }
  }
  return rows;
}

// The rows of one file, at most `limit`. The file is lowered whole to find
// the hits; only the lines hit are lowered again with their offset tables.
std::vector<SearchMatch> search_lowered_file(const search::WalkedFile& file, std::string_view query,
                                             std::size_t limit) {
  // Each searching thread keeps its buffers from file to file.
  thread_local std::string bytes;
  thread_local std::string lowered;
  if (!read_walked_file(file, bytes) || !search::lowercase_if_utf8(bytes, lowered)) return {};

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

// One thread for each processor this process may run on (not each the
// machine has: more threads than that only take turns), at most eight, and
// one more: a thread woken on the processor of the thread that woke it may
// stay there, the two taking turns on one processor while another idles (on
// two processors, a third of the searches took twice as long); with one more
// thread than processors each of them has work.
unsigned search_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const unsigned usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                              ? static_cast<unsigned>(CPU_COUNT(&allowed))
                              : std::thread::hardware_concurrency();
  return std::clamp(usable, 1u, 8u) + 1;
}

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

  const std::optional<Anchor> anchor = choose_anchor(lowered);
  // Every thread walks and searches; the rows come back in walk order, so
  // they are the first of the project whatever thread found them.
  std::vector<SearchMatch> all;
  search::walk_project(dir_path, search_threads(), [&](const search::WalkedFile& file) -> search::Handover {
    std::vector<SearchMatch> rows = anchor ? search_anchored_file(file, lowered, *anchor, kSearchRowLimit)
                                           : search_lowered_file(file, lowered, kSearchRowLimit);
    if (rows.empty()) return nullptr;
    return [&all, rows = std::move(rows)]() mutable {
      for (SearchMatch& row : rows) {
        if (all.size() == kSearchRowLimit) return false;
        all.push_back(std::move(row));
      }
      return all.size() < kSearchRowLimit;
    };
  });
  return all;
}

void bind_file_search_commands(command::CommandTable& table) {
  table.bind(catalog::search_in_project, &search_in_project);
}

}  // namespace kestrane::commands
