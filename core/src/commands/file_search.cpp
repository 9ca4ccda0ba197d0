#include "commands/file_search.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/project_files.hpp"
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

// One byte of the lowered query as a hit holds it in the file: any byte
// that equals `want` once the `fold` bits are set (a letter in either case:
// fold 0x20).
struct ByteTest {
  unsigned char want = 0;
  unsigned char fold = 0;
  bool holds(unsigned char byte) const { return (byte | fold) == want; }
};

// Two bytes side by side, exactly: a sign of one of the characters the
// query's characters are also lowered from but written otherwise (the Kelvin
// sign for k, İ for i).
struct Sign {
  unsigned char first = 0;
  unsigned char second = 0;
};

// How the hits of a query are found without lowering every file. Most
// characters of a lowered query stand in a hit as one of a few forms of
// their own length that differ from it only in some bits (a letter and its
// capital, é and É, σ, ς and Σ): a run of such characters stands in the
// file byte for byte as in the query, each byte tested with its fold bits.
// Two bytes of the run, chosen rare, are looked for together at their
// distance, and only where both stand is the run compared whole. A character
// of the run may also be lowered from characters written otherwise; each of
// those has a sign looked for in the same scan, and a line where one stands
// is searched as a whole. Every place found is settled by lowering that line
// alone, so the rows are those of lowering the whole file.
struct QueryPlan {
  std::vector<ByteTest> run;
  std::size_t first = 0;  // the two bytes of the run looked for, first < second or both the same
  std::size_t second = 0;
  std::vector<Sign> signs;
};

// The most signs looked for in one scan.
constexpr std::size_t kMostSigns = 4;

// How often a byte stands in the text of a book in English or Chinese,
// roughly, as a share of all bytes: the rarer the two bytes looked for, the
// fewer places are compared.
double byte_share(unsigned char byte) {
  static constexpr std::string_view kLetters = "etaoinshrdlcumwfgypbvkjxqz";
  static constexpr double kLetterShares[] = {.090, .065, .060, .055, .052, .050, .047, .045, .043,
                                             .031, .029, .020, .020, .017, .017, .016, .015, .014,
                                             .014, .011, .007, .006, .001, .001, .001, .001};
  if (byte >= 'a' && byte <= 'z') return kLetterShares[kLetters.find(static_cast<char>(byte))];
  if (byte >= 'A' && byte <= 'Z') return kLetterShares[kLetters.find(static_cast<char>(byte + 32))] / 20 + 0.0005;
  if (byte == ' ') return 0.14;
  if (byte == '\n' || byte == '.' || byte == ',') return 0.01;
  if (byte < 0x80) return 0.002;
  if (byte >= 0xE4 && byte <= 0xE9) return 0.02;  // the lead bytes of most Chinese characters
  if (byte == 0xE2 || byte == 0xE3 || byte == 0xEF || byte == 0x80) return 0.006;  // punctuation
  if (byte < 0xC0) return 0.003;                                                   // inside a character
  return 0.001;                                                                    // leads of other scripts
}

// The share of bytes a test lets through.
double test_share(const ByteTest& test) {
  double share = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (test.holds(static_cast<unsigned char>(byte))) share += byte_share(static_cast<unsigned char>(byte));
  }
  return share;
}

// A character of the lowered query: its bytes as a hit holds them when it
// stands there as itself or a form of the same length (none when it never
// does), and the characters of other lengths, or lowered to more than it,
// that it may come from.
struct QueryChar {
  std::vector<ByteTest> bytes;
  std::vector<std::string> others;
};

std::vector<QueryChar> query_chars(std::string_view query) {
  std::vector<QueryChar> chars;
  for (std::size_t at = 0; at < query.size();) {
    const std::size_t length = std::max<std::size_t>(utf8::leading_sequence_length(query.substr(at)), 1);
    const std::string_view self = query.substr(at, length);
    at += length;
    char32_t c = static_cast<unsigned char>(self[0]);
    if (length > 1) {
      c &= 0xFFu >> (length + 1);
      for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(self[k]) & 0x3F);
    }
    QueryChar one;
    std::array<unsigned char, 4> fold{};
    bool written_as_itself = false;
    for (std::string& source : search::lowered_from(c)) {
      std::string lowered;
      search::lowercase_for_search(source, lowered);
      if (lowered == self && source.size() == length) {
        written_as_itself = true;
        for (std::size_t k = 0; k < length; ++k)
          fold[k] |= static_cast<unsigned char>(source[k]) ^ static_cast<unsigned char>(self[k]);
      } else {
        one.others.push_back(std::move(source));
      }
    }
    if (written_as_itself) {
      for (std::size_t k = 0; k < length; ++k)
        one.bytes.push_back({static_cast<unsigned char>(static_cast<unsigned char>(self[k]) | fold[k]), fold[k]});
    }
    chars.push_back(std::move(one));
  }
  return chars;
}

// The sign of a character written otherwise: its rarest two bytes side by
// side; none for a character of one byte.
std::optional<Sign> sign_of(std::string_view other) {
  std::optional<Sign> best;
  double best_share = 0;
  for (std::size_t k = 0; k + 1 < other.size(); ++k) {
    const Sign sign{static_cast<unsigned char>(other[k]), static_cast<unsigned char>(other[k + 1])};
    const double share = byte_share(sign.first) * byte_share(sign.second);
    if (!best || share < best_share) {
      best = sign;
      best_share = share;
    }
  }
  return best;
}

// The plan of the lowered query: the run of characters whose two rarest
// bytes, with the signs it needs, let through the fewest places. None when
// no character of the query ever stands as itself in the file, or when a
// character written otherwise has a single byte.
std::optional<QueryPlan> plan_query(std::string_view query) {
  const std::vector<QueryChar> chars = query_chars(query);
  std::optional<QueryPlan> best;
  double best_share = 0;
  for (std::size_t begin = 0; begin < chars.size();) {
    if (chars[begin].bytes.empty()) {
      ++begin;
      continue;
    }
    // A run: as many such characters as follow one another with at most
    // kMostSigns signs between them.
    QueryPlan plan;
    std::vector<std::string> others;
    std::size_t end = begin;
    bool usable = true;
    for (; end < chars.size() && !chars[end].bytes.empty(); ++end) {
      std::vector<std::string> added = others;
      for (const std::string& other : chars[end].others) {
        if (std::find(added.begin(), added.end(), other) == added.end()) added.push_back(other);
      }
      if (added.size() > kMostSigns && end > begin) break;
      others = std::move(added);
      for (const ByteTest& test : chars[end].bytes) {
        plan.run.push_back(test);
      }
    }
    double share = 0;
    for (const std::string& other : others) {
      const std::optional<Sign> sign = sign_of(other);
      if (!sign) usable = false;
      if (sign) {
        plan.signs.push_back(*sign);
        share += byte_share(sign->first) * byte_share(sign->second);
      }
    }
    if (usable && plan.signs.size() <= kMostSigns) {
      // The two bytes of the run that let through the fewest places
      // together, the farthest apart of those alike: bytes of characters
      // apart depend least on each other.
      std::vector<double> shares;
      for (const ByteTest& test : plan.run) shares.push_back(test_share(test));
      const std::size_t considered = std::min<std::size_t>(plan.run.size(), 64);
      double pair_share = shares[0];
      for (std::size_t p = 0; p < considered; ++p) {
        for (std::size_t q = p + 1; q < considered; ++q) {
          const double together = shares[p] * shares[q];
          const bool first_pair = plan.second == 0;
          const bool rarer = together < pair_share * 0.999;
          const bool alike_farther = together <= pair_share * 1.001 && q - p > plan.second - plan.first;
          if (first_pair || rarer || alike_farther) {
            plan.first = p;
            plan.second = q;
            pair_share = together;
          }
        }
      }
      share += pair_share;
      if (!best || share < best_share) {
        best = std::move(plan);
        best_share = share;
      }
    }
    begin = end;
  }
  return best;
}

// The place of the query's two bytes, or of one of its signs, found by
// scanning the file's bytes.
struct Scanner {
  ByteTest first;
  ByteTest second;
  std::size_t distance = 0;  // of the second byte from the first
  std::vector<Sign> signs;

  explicit Scanner(const QueryPlan& plan)
      : first(plan.run[plan.first]),
        second(plan.run[plan.second]),
        distance(plan.second - plan.first),
        signs(plan.signs) {}

  // The first place at or after `from` where the first byte stands with the
  // second at its distance, or a sign starts; `n` when none. `sign` tells
  // which of the two it is.
  std::size_t find(const unsigned char* data, std::size_t n, std::size_t from, bool& sign) const {
    std::size_t i = from;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
      const std::size_t found = find_avx2(data, n, i, sign);
      if (found != kNone) return found;
    }
#endif
#ifdef __SSE2__
    {
      const std::size_t found = find_sse2(data, n, i, sign);
      if (found != kNone) return found;
    }
#endif
    for (; i < n; ++i) {
      if (i + distance < n && first.holds(data[i]) && second.holds(data[i + distance])) {
        sign = false;
        return i;
      }
      if (i + 1 < n) {
        for (const Sign& s : signs) {
          if (data[i] == s.first && data[i + 1] == s.second) {
            sign = true;
            return i;
          }
        }
      }
    }
    return n;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The place of the first byte marked in either mask of the block at `i`
  // (with `sign` set when it is a sign's); kNone when neither marks any.
  static std::size_t first_in_block(std::size_t i, unsigned pair_mask, unsigned sign_mask, bool& sign) {
    if ((pair_mask | sign_mask) == 0) return kNone;
    const int bit = __builtin_ctz(pair_mask | sign_mask);
    sign = ((sign_mask >> bit) & 1) != 0;
    return i + static_cast<std::size_t>(bit);
  }

  // The blocks of 32 (16) bytes wholly in the text at both distances: each
  // finds the place in it, or leaves `i` at the first block not scanned.
#if defined(__x86_64__)
  __attribute__((target("avx2"))) std::size_t find_avx2(const unsigned char* data, std::size_t n, std::size_t& i,
                                                        bool& sign) const {
    const std::size_t reach = std::max<std::size_t>(distance, 1) + 32;
    const __m256i fold0 = _mm256_set1_epi8(static_cast<char>(first.fold));
    const __m256i want0 = _mm256_set1_epi8(static_cast<char>(first.want));
    const __m256i fold1 = _mm256_set1_epi8(static_cast<char>(second.fold));
    const __m256i want1 = _mm256_set1_epi8(static_cast<char>(second.want));
    __m256i sign0[kMostSigns];
    __m256i sign1[kMostSigns];
    for (std::size_t k = 0; k < signs.size(); ++k) {
      sign0[k] = _mm256_set1_epi8(static_cast<char>(signs[k].first));
      sign1[k] = _mm256_set1_epi8(static_cast<char>(signs[k].second));
    }
    for (; i + reach <= n; i += 32) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + distance));
      const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v0, fold0), want0),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(vd, fold1), want1));
      __m256i signed_at = _mm256_setzero_si256();
      if (!signs.empty()) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
        for (std::size_t k = 0; k < signs.size(); ++k)
          signed_at = _mm256_or_si256(
              signed_at, _mm256_and_si256(_mm256_cmpeq_epi8(v0, sign0[k]), _mm256_cmpeq_epi8(v1, sign1[k])));
      }
      const std::size_t found = first_in_block(i, static_cast<unsigned>(_mm256_movemask_epi8(pair)),
                                               static_cast<unsigned>(_mm256_movemask_epi8(signed_at)), sign);
      if (found != kNone) return found;
    }
    return kNone;
  }
#endif

#ifdef __SSE2__
  std::size_t find_sse2(const unsigned char* data, std::size_t n, std::size_t& i, bool& sign) const {
    const std::size_t reach = std::max<std::size_t>(distance, 1) + 16;
    const __m128i fold0 = _mm_set1_epi8(static_cast<char>(first.fold));
    const __m128i want0 = _mm_set1_epi8(static_cast<char>(first.want));
    const __m128i fold1 = _mm_set1_epi8(static_cast<char>(second.fold));
    const __m128i want1 = _mm_set1_epi8(static_cast<char>(second.want));
    for (; i + reach <= n; i += 16) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + distance));
      const __m128i pair =
          _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v0, fold0), want0), _mm_cmpeq_epi8(_mm_or_si128(vd, fold1), want1));
      __m128i signed_at = _mm_setzero_si128();
      if (!signs.empty()) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        for (const Sign& s : signs)
          signed_at =
              _mm_or_si128(signed_at, _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8(static_cast<char>(s.first))),
                                                    _mm_cmpeq_epi8(v1, _mm_set1_epi8(static_cast<char>(s.second)))));
      }
      const std::size_t found = first_in_block(i, static_cast<unsigned>(_mm_movemask_epi8(pair)),
                                               static_cast<unsigned>(_mm_movemask_epi8(signed_at)), sign);
      if (found != kNone) return found;
    }
    return kNone;
  }
#endif
};

// Whether the run stands whole in the text with its first looked-for byte at `at`.
bool run_stands_at(std::string_view text, std::size_t at, const QueryPlan& plan) {
  if (at < plan.first || at - plan.first + plan.run.size() > text.size()) return false;
  const auto* start = reinterpret_cast<const unsigned char*>(text.data()) + (at - plan.first);
  for (std::size_t k = 0; k < plan.run.size(); ++k) {
    if (!plan.run[k].holds(start[k])) return false;
  }
  return true;
}

// Reads a walked file whole into `bytes`; false when it cannot be read. A
// file that cannot be opened for lack of descriptors ends the search.
bool read_walked_file(const search::WalkedFile& file, std::string& bytes) {
  std::uint64_t size = 0;
  const UniqueFd opened = search::open_walked_file(file, size);
  if (!opened && search::short_of_descriptors(errno)) throw AppError::io_errno(errno);
  const FilePrimitives files;
  return opened && !files.read_whole_descriptor(opened.get(), size, file.path, bytes);
}

// The rows of one file, at most `limit`, from the lines where the plan finds
// its run or a sign. Each such line is lowered and searched as a whole, so
// the rows are those of the file lowered whole.
std::vector<SearchMatch> search_planned_file(const search::WalkedFile& file, std::string_view query,
                                             const QueryPlan& plan, const Scanner& scanner, std::size_t limit) {
  thread_local std::string bytes;
  if (!read_walked_file(file, bytes)) return {};
  const std::string_view text = bytes;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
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
    bool sign = false;
    const std::size_t at = scanner.find(data, n, from, sign);
    if (at >= n) break;
    if (!sign && !run_stands_at(text, at, plan)) {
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

// Whether an error says that the process or the system had no descriptor left.
bool short_of_descriptors(const AppError& error) {
  return error.kind() == AppError::Kind::io && (error.message() == AppError::io_errno(EMFILE).message() ||
                                                error.message() == AppError::io_errno(ENFILE).message());
}

// Where a search starts. Inside a project open in a window, the folder (or
// file) is opened as the project's owner opens it, so a link there that
// leads out of the project is refused as reading a file through it is;
// elsewhere it is opened as it stands. None when nothing is there to search.
std::optional<search::WalkRoot> search_root(const std::string& dir_path, const std::vector<std::string>& projects) {
  if (dir_path.empty()) return std::nullopt;
  std::optional<project_files::FolderPlace> place;
  try {
    place = project_files::folder_holding(dir_path, projects);
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::path_not_allowed) throw;
  }
  if (!place || std::find(projects.begin(), projects.end(), place->project.real_root()) == projects.end())
    return search::open_walk_root(dir_path);
  UniqueFd opened;
  try {
    opened = place->project.open_handle(dir_path);
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::path_not_allowed || short_of_descriptors(error)) throw;
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) return std::nullopt;
  return search::WalkRoot{dir_path, std::move(opened), S_ISDIR(info.st_mode)};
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

std::vector<SearchMatch> search_in_project(const std::string& dir_path, const std::string& query,
                                           const std::vector<std::string>& projects) {
  std::string lowered;
  search::lowercase_for_search(query, lowered);
  // No line holds a line feed.
  if (lowered.empty() || lowered.find('\n') != std::string::npos) return {};

  std::optional<search::WalkRoot> root = search_root(dir_path, projects);
  if (!root) return {};
  const std::optional<QueryPlan> plan = plan_query(lowered);
  const std::optional<Scanner> scanner = plan ? std::optional<Scanner>(Scanner(*plan)) : std::nullopt;
  // Every thread walks and searches; the rows come back in walk order, so
  // they are the first of the project whatever thread found them.
  std::vector<SearchMatch> all;
  search::walk_project(std::move(*root), search_threads(), [&](const search::WalkedFile& file) -> search::Handover {
    std::vector<SearchMatch> rows;
    try {
      rows = plan ? search_planned_file(file, lowered, *plan, *scanner, kSearchRowLimit)
                  : search_lowered_file(file, lowered, kSearchRowLimit);
    } catch (const AppError& error) {
      // Raised once the walk reaches the file: the rows before it may be all there are.
      return [error]() -> bool { throw error; };
    }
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

std::vector<SearchMatch> search_project_files(const std::string& dir_path, const std::string& query,
                                              read_scope::ReadScope& scope) {
  return search_in_project(dir_path, query, scope.projects());
}

void bind_file_search_commands(command::CommandTable& table) {
  table.bind(catalog::search_in_project, &search_project_files);
}

}  // namespace kestrane::commands
