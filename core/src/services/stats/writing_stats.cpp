#include "services/stats/writing_stats.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <limits>
#include <system_error>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/app_errors.hpp"
#include "services/files/copies.hpp"
#include "services/files/project_files.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_file_notices.hpp"
#include "services/files/stored_record.hpp"
#include "util/file_types.hpp"
#include "util/blake3_digest.hpp"
#include "util/utf8.hpp"

namespace kestrane::writing_stats {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::size_t kShownDays = 30;

bool is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0x2CEB0 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x3134F);
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character at `at` and moves past it; a byte that starts no
// valid sequence stands for itself (as U+FFFD).
char32_t next_char(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = utf8::leading_sequence_length(text.substr(at));
  if (length <= 1) {
    ++at;
    return lead < 0x80 ? lead : U'\uFFFD';
  }
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return c;
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Whether an error says that the process or the system had no descriptor
// left: the project's words cannot be counted then, and a total short of
// them is no total.
bool short_of_descriptors(const AppError& error) {
  return error.kind() == AppError::Kind::io && (error.message() == AppError::io_errno(EMFILE).message() ||
                                                error.message() == AppError::io_errno(ENFILE).message());
}

// A chapter is read through the project's owner: a link that leads out of the
// project, a device or a pipe counts no words.
std::uint64_t words_of_file(const project_files::ProjectFiles& project, const std::filesystem::path& path) {
  try {
    const project_files::FileRead file = project.read(path.string());
    return utf8::is_valid(file.bytes) ? count_words(file.bytes) : 0;
  } catch (const AppError& error) {
    if (short_of_descriptors(error)) throw;
    return 0;
  }
}

// A chapter is a regular file, or a link to one inside the project.
bool is_chapter_file(const project_files::ProjectFiles& project, const std::string& relative) {
  try {
    static_cast<void>(project.open(relative, std::numeric_limits<std::uint64_t>::max()));
    return true;
  } catch (const AppError& error) {
    if (short_of_descriptors(error)) throw;
    return false;
  }
}

// The project's counted files: depth first with a stack, a folder's own files
// in listing order, then its folders, the last found first.
struct Counted {
  ChapterStats stats;
  std::filesystem::path path;  // as the system names it (stats.file_path is its text)
};

std::vector<Counted> chapters_of(const project_files::ProjectFiles& project) {
  std::vector<Counted> chapters;
  std::vector<std::string> folders{""};  // below the root
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::vector<project_files::ListedEntry> entries;
    try {
      entries = project.list(folder);
    } catch (const AppError& error) {
      if (short_of_descriptors(error)) throw;
      continue;  // a folder that cannot be listed counts nothing
    }
    for (const project_files::ListedEntry& entry : entries) {
      const std::string& name = entry.name;
      if (name.empty() || name.front() == '.') continue;
      const std::string relative = folder.empty() ? name : folder + "/" + name;
      if (entry.is_dir) {
        folders.push_back(relative);
      } else if (file_types::is_kind(name, file_types::Kind::text) && !copies::is_copy_name(name) &&
                 is_chapter_file(project, relative)) {
        const std::filesystem::path path = project.path_of(relative);
        chapters.push_back({{utf8::lossy(name), utf8::lossy(path.string()), 0}, path});
      }
    }
  }
  return chapters;
}

enum class LoadFailure { none, unreadable, unparsable };

struct Loaded {
  DailyMap map;
  LoadFailure failure = LoadFailure::none;
  std::string reason;
  int error_number = 0;
};

Loaded load(const std::filesystem::path& file) {
  const stored_file::StoredText stored = stored_file::read_text(file);
  using State = stored_file::StoredText::State;
  if (stored.state == State::missing) return {};
  if (stored.state == State::unreadable) {
    // Not UTF-8 is a damaged file like one that does not parse; an error of
    // the system (permissions, a folder in its place), a pipe or a device in
    // its place, or a file past the read's bound is not.
    if (stored.error_number != 0 || !stored.error.empty())
      return {{}, LoadFailure::unreadable, stored.error, stored.error_number};
    return {{}, LoadFailure::unparsable, stored_file::unreadable_reason(stored), 0};
  }
  try {
    return {wire::from_text<DailyMap>(stored.text), LoadFailure::none, {}, 0};
  } catch (const wire::Error& error) {
    return {{}, LoadFailure::unparsable, error.what(), 0};
  }
}

AppError unreadable_error(const Loaded& loaded) {
  return loaded.error_number != 0 ? AppError::io_errno(loaded.error_number) : AppError::io_text(loaded.reason);
}

}  // namespace

std::string project_key(std::string_view project_dir) { return to_hex(blake3_digest(project_dir)).substr(0, 16); }

std::filesystem::path stats_file_path(const std::filesystem::path& data_root, std::string_view project_dir) {
  return data_root / "stats" / project_key(project_dir) / "daily.json";
}

std::string date_of_day(std::int64_t day) {
  // Days to the proleptic Gregorian calendar (the civil-from-days conversion).
  const std::int64_t z = day + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return text;
}

std::int64_t day_of_seconds(std::int64_t seconds) { return seconds < 0 ? 0 : seconds / kSecondsPerDay; }

std::uint64_t count_words(std::string_view text) {
  bool blank = true;
  for (std::size_t at = 0; at < text.size() && blank;) blank = is_white_space(next_char(text, at));
  if (blank) return 0;
  std::uint64_t count = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_char(text, at);
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
      if (in_word) ++count;
      in_word = false;
    } else if (is_cjk(c)) {
      if (in_word) ++count;
      in_word = false;
      ++count;
    } else {
      in_word = true;
    }
  }
  return in_word ? count + 1 : count;
}

DailyMap load_daily_stats(const std::filesystem::path& data_root, std::string_view project_dir) {
  Loaded loaded = load(stats_file_path(data_root, project_dir));
  switch (loaded.failure) {
    case LoadFailure::none:
      return std::move(loaded.map);
    case LoadFailure::unreadable:
      throw unreadable_error(loaded);
    case LoadFailure::unparsable:
      break;
  }
  if (loaded.reason == "stream did not contain valid UTF-8") throw AppError::io_text(loaded.reason);
  throw AppError::json(loaded.reason);
}

void record_writing_stats(const std::filesystem::path& data_root, std::string_view project_dir, std::int64_t word_delta,
                          std::uint64_t minutes, std::int64_t now_seconds) {
  const std::filesystem::path file = stats_file_path(data_root, project_dir);
  // The statistics folder holds this one file: its lock keeps the recordings
  // of another program on this data root apart as well.
  const stored_file::FolderLock across_processes =
      as_app_errors([&] { return stored_file::FolderLock(file.parent_path()); });
  const auto load_or_keep = [&] {
    Loaded loaded = load(file);
    if (loaded.failure == LoadFailure::unreadable) throw unreadable_error(loaded);
    stored_file::Loaded<DailyMap> out{std::move(loaded.map), std::nullopt};
    if (loaded.failure == LoadFailure::unparsable) {
      stored_file::Unloadable kept = stored_file::keep_unloadable("writing_stats", file, loaded.reason);
      // Without a copy the file's days would be lost: it stays as it is.
      if (!kept.notice.copy) {
        throw AppError::io_text("daily.json does not parse (" + loaded.reason + ") and could not be copied aside: " +
                                (kept.copy_error != 0 ? std::system_category().message(kept.copy_error) : "no copy"));
      }
      out.unloadable = std::move(kept);
    }
    return out;
  };
  stored_file::update(
      file, load_or_keep,
      [&](DailyMap& map) {
        DailyEntry& today = map[date_of_day(day_of_seconds(now_seconds))];
        today.words_written = add_saturating(today.words_written, word_delta);
        today.time_minutes = add_saturating(today.time_minutes, minutes);
        return true;
      },
      [&](const DailyMap& map) {
        as_app_errors([&] {
          stored_file::create_folders(file.parent_path(), stored_file::private_folder_mode);
          stored_file::write(file, wire::write_pretty(wire::encode(map)));
        });
      });
}

std::uint32_t streak_of(const std::vector<DailyStats>& daily) {
  std::uint32_t streak = 0;
  for (auto day = daily.rbegin(); day != daily.rend(); ++day) {
    if (day->words_written > 0) {
      ++streak;
    } else if (streak > 0) {
      break;
    }
  }
  return streak;
}

std::int64_t today_words(const std::filesystem::path& data_root, std::string_view project_dir,
                         std::int64_t now_seconds) {
  const DailyMap map = load_daily_stats(data_root, project_dir);
  const auto found = map.find(date_of_day(day_of_seconds(now_seconds)));
  return found != map.end() ? found->second.words_written : 0;
}

WritingStatsOverview get_writing_stats(const std::filesystem::path& data_root, std::string_view project_dir,
                                       std::int64_t now_seconds) {
  const DailyMap map = load_daily_stats(data_root, project_dir);
  WritingStatsOverview overview;
  const std::int64_t today = day_of_seconds(now_seconds);
  overview.daily.reserve(kShownDays);
  for (std::int64_t day = today - static_cast<std::int64_t>(kShownDays) + 1; day <= today; ++day) {
    DailyStats stats{date_of_day(day), 0, 0};
    if (const auto found = map.find(stats.date); found != map.end()) {
      stats.words_written = found->second.words_written;
      stats.time_minutes = found->second.time_minutes;
    }
    overview.daily.push_back(std::move(stats));
  }
  overview.today_words = overview.daily.back().words_written;
  overview.today_minutes = overview.daily.back().time_minutes;
  overview.streak_days = streak_of(overview.daily);
  std::optional<project_files::ProjectFiles> project;
  try {
    project.emplace(std::string(project_dir));
  } catch (const AppError&) {
    return overview;  // no folder there: no chapters
  }
  for (Counted& counted : chapters_of(*project)) {
    counted.stats.word_count = words_of_file(*project, counted.path);
    overview.total_words = add_saturating(std::uint64_t{overview.total_words}, std::uint64_t{counted.stats.word_count});
    overview.chapters.push_back(std::move(counted.stats));
  }
  return overview;
}

}  // namespace kestrane::writing_stats
