/*
 * Keeps a project's AI folder, "<project>/.kestrane/ai": session files named by kind and id under
 * its "sessions" folder, and markdown prompt assets (commands, skills, memory) read from it. Paths
 * are built from the project folder and a checked id, then resolved through links and compared
 * with the resolved project folder before files are read, written or removed. Writes make any
 * missing folders and then go through atomic_write_io. Listings skip entries that do not qualify
 * instead of failing, and sort what they return so the order is stable.
 */
#include "services/ai_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/atomic_write.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::ai_files {
namespace fs = std::filesystem;
namespace {

// Empty text counts as blank because the loop never runs, so ai_dir also rejects an empty
// project_dir. An ASCII blank drops one byte; anything else must begin with one of the multi-byte
// sequences in the table, or the text is not blank.
bool is_blank(const std::string& text) {
  // Unicode white space: ASCII blanks, and the blanks that lie outside ASCII.
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto c = static_cast<unsigned char>(rest[0]);
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      rest.remove_prefix(1);
      continue;
    }
    static constexpr std::string_view kBlanks[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    const auto blank =
        std::find_if(std::begin(kBlanks), std::end(kBlanks), [&](std::string_view b) { return rest.starts_with(b); });
    if (blank == std::end(kBlanks)) return false;
    rest.remove_prefix(blank->size());
  }
  return true;
}

std::string_view kind_word(AiSessionKind kind) { return kind == AiSessionKind::talk ? "talk" : "agent"; }

fs::path sessions_dir(const std::string& project_dir) { return ai_dir(project_dir) / "sessions"; }

/// Where `path` really leads, as far as it exists (links resolved).
fs::path resolved(const fs::path& path) {
  std::error_code error;
  // Links are resolved for the part of the path that exists, and the rest is normalised. If that
  // fails, the path is only normalised lexically and no links are resolved.
  fs::path out = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : out;
}

// The folder itself counts as within, because its relative path is ".". A different root gives an
// empty relative path, which counts as outside. For example, /p/a/b against /p gives "a/b"
// (inside), and /q against /p gives "../q" (outside).
bool lies_within(const fs::path& path, const fs::path& folder) {
  const auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

/// Refuses a path that, through a link on the way, leads out of the project.
void check_in_project(const std::string& project_dir, const fs::path& path) {
  if (!lies_within(resolved(path), resolved(fs::path(project_dir)))) {
    throw AppError::path_not_allowed("AI file leads out of the project: " + path.string());
  }
}

// Milliseconds since the epoch. stat follows links. A failed stat or a time before the epoch gives
// nothing. For example, tv_sec 2 with tv_nsec 345678901 gives 2345.
std::optional<std::uint64_t> modified_ms(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

void write_into(const std::string& project_dir, const fs::path& target, std::string_view bytes) {
  // Checked before any folder is made, so a link out of the project on the
  // way gets no folders made at its far end; and again once they are there.
  check_in_project(project_dir, target.parent_path());
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) throw AppError::io(error);
  check_in_project(project_dir, target.parent_path());
  atomic_write_io(target, bytes);
}

// Only a regular file whose name is valid UTF-8, does not start with "." and ends in ".md"
// (case-sensitive) qualifies. Its resolved location must also stay inside the resolved AI folder.
std::optional<AiPromptAsset> read_prompt_asset(const fs::path& file, const fs::path& ai_folder_real,
                                               const fs::path& ai_folder, const std::string& kind) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  const std::string name = file.filename().string();
  if (!utf8::is_valid(name) || name.starts_with(".") || file.extension() != ".md") return std::nullopt;
  if (!lies_within(resolved(file), ai_folder_real)) return std::nullopt;
  std::string content;
  // read_whole_file returns a failure when it cannot read, so an unreadable or non-UTF-8 file is
  // skipped without an error.
  if (read_whole_file(file.string(), content) || !utf8::is_valid(content)) return std::nullopt;
  // The id is the unresolved path relative to the AI folder with forward slashes, so
  // "ai/commands/x/y.md" gets the id "commands/x/y.md".
  std::string id = file.lexically_relative(ai_folder).generic_string();
  std::replace(id.begin(), id.end(), '\\', '/');
  return AiPromptAsset{id, kind, file.string(), file.stem().string(), std::move(content)};
}

// A depth-first walk with an explicit stack; a missing folder gives an empty list. A folder that
// cannot be opened is skipped, and an error partway through a folder stops that folder but keeps
// what was already found.
std::vector<AiPromptAsset> scan_prompt_dir(const fs::path& folder, const fs::path& ai_folder, const std::string& kind) {
  std::vector<AiPromptAsset> found;
  std::error_code error;
  if (!fs::exists(folder, error)) return found;
  const fs::path ai_real = resolved(ai_folder);
  // A folder is walked once, by where it really is, so a link cycle ends.
  std::set<fs::path> walked;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    const fs::path current = stack.back();
    stack.pop_back();
    const fs::path real = resolved(current);
    // A folder whose resolved location leaves the AI folder is not walked, even if it is reached
    // through a link inside.
    if (!lies_within(real, ai_real) || !walked.insert(real).second) continue;
    fs::directory_iterator entries(current, error);
    if (error) continue;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) break;
      const fs::path path = entries->path();
      // Hidden entries are skipped, whether they are folders or files.
      if (utf8::lossy(path.filename().string()).starts_with(".")) continue;
      // is_directory follows links, so a link to a folder is pushed and then checked when it is
      // popped.
      if (fs::is_directory(path, error)) {
        stack.push_back(path);
      } else if (auto asset = read_prompt_asset(path, ai_real, ai_folder, kind)) {
        found.push_back(std::move(*asset));
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const AiPromptAsset& a, const AiPromptAsset& b) { return a.id < b.id; });
  return found;
}

}  // namespace

fs::path ai_dir(const std::string& project_dir) {
  if (is_blank(project_dir)) throw AppError::invalid_input("project_dir is required");
  return fs::path(project_dir) / ".kestrane" / "ai";
}

// Only ASCII letters, digits, '-' and '_' are allowed, so an id can hold no slash or dot and
// cannot point into another folder.
void validate_session_id(const std::string& id) {
  if (id.empty() || id.size() > 96) throw AppError::invalid_input("AI session id must be 1..=96 chars: " + id);
  const bool legal = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!legal) throw AppError::invalid_input("AI session id contains illegal characters: " + id);
}

// For example, kind talk with id "abc" gives "<project>/.kestrane/ai/sessions/talk-abc.json".
fs::path session_file_path(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  validate_session_id(id);
  return sessions_dir(project_dir) / (std::string(kind_word(kind)) + "-" + id + ".json");
}

std::vector<AiSessionFile> list_sessions(const std::string& project_dir, AiSessionKind kind) {
  const fs::path folder = sessions_dir(project_dir);
  std::error_code error;
  if (!fs::exists(folder, error)) return {};
  check_in_project(project_dir, folder);
  fs::directory_iterator entries(folder, error);
  if (error) throw AppError::io(error);
  const std::string prefix = std::string(kind_word(kind)) + "-";
  std::vector<AiSessionFile> sessions;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) throw AppError::io(error);
    const fs::path path = entries->path();
    std::error_code kind_error;
    if (!fs::is_regular_file(path, kind_error)) continue;
    const std::string name = path.filename().string();
    if (!utf8::is_valid(name) || !name.starts_with(prefix) || !name.ends_with(".json")) continue;
    // This check keeps the substr length from going below zero. A name like "talk-.json" gives an
    // empty id, which validate_session_id then rejects.
    if (name.size() < prefix.size() + 5) continue;
    const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    try {
      validate_session_id(id);
    } catch (const AppError&) {
      continue;
    }
    // The path is stored as lossy text.
    sessions.push_back({id, kind, utf8::lossy(path.string()), modified_ms(path)});
  }
  if (error) throw AppError::io(error);
  // Files with a time come first, newest first. Files without a time follow. Ties are ordered by
  // id. For example, times 5, 9 and none are ordered 9, 5, none.
  std::sort(sessions.begin(), sessions.end(), [](const AiSessionFile& a, const AiSessionFile& b) {
    if (a.updated_at.has_value() != b.updated_at.has_value()) return a.updated_at.has_value();
    if (a.updated_at && *a.updated_at != *b.updated_at) return *a.updated_at > *b.updated_at;
    return a.id < b.id;
  });
  return sessions;
}

std::optional<std::string> read_session(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  const fs::path path = session_file_path(project_dir, kind, id);
  std::error_code error;
  // symlink_status counts a link at the name as present, even a broken one, so it goes through the
  // project check instead of reading as absent.
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  check_in_project(project_dir, path);
  // A folder at the name is reported as EISDIR rather than read.
  if (fs::is_directory(path, error)) throw AppError::io_errno(EISDIR);
  std::string text;
  if (const auto failure = read_whole_file(path.string(), text)) {
    if (failure->kind == FileReadFailure::Kind::system) throw AppError::io_errno(failure->error_number);
    throw AppError::io_text(failure->text);
  }
  if (!utf8::is_valid(text)) throw AppError::io_text("stream did not contain valid UTF-8");
  return text;
}

void write_session(const std::string& project_dir, AiSessionKind kind, const std::string& id,
                   const std::string& body_json) {
  try {
    // The parse only validates; the body is stored byte for byte as given, not reformatted.
    [[maybe_unused]] const wire::Json parsed = wire::Json::parse(body_json);
  } catch (const wire::Json::exception& error) {
    throw AppError::invalid_input(std::string("Invalid AI session JSON: ") + error.what());
  }
  write_into(project_dir, session_file_path(project_dir, kind, id), body_json);
}

void delete_session(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  const fs::path path = session_file_path(project_dir, kind, id);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return;
  // Only the parent is checked, because fs::remove deletes a link at the name itself, not what the
  // link points to.
  check_in_project(project_dir, path.parent_path());
  // symlink_status means a link to a folder is not refused and is removed as a link.
  if (fs::is_directory(fs::symlink_status(path, error))) throw AppError::io_errno(EISDIR);
  fs::remove(path, error);
  if (error) throw AppError::io(error);
}

AiPromptAssets list_prompt_assets(const std::string& project_dir) {
  const fs::path folder = ai_dir(project_dir);
  AiPromptAssets assets;
  std::error_code error;
  // An AI folder that leads out of the project lists nothing.
  if (fs::exists(folder, error) && !lies_within(resolved(folder), resolved(fs::path(project_dir)))) return assets;
  assets.commands = scan_prompt_dir(folder / "commands", folder, "command");
  assets.skills = scan_prompt_dir(folder / "skills", folder, "skill");
  const fs::path memory = folder / "memory.md";
  // read_prompt_asset applies the same rules as for commands and skills, so a memory.md that does
  // not qualify leaves memory empty; its id is "memory.md".
  if (fs::exists(memory, error)) assets.memory = read_prompt_asset(memory, resolved(folder), folder, "memory");
  return assets;
}

// The body is not checked; any text is written as memory.md.
void write_memory(const std::string& project_dir, const std::string& body) {
  write_into(project_dir, ai_dir(project_dir) / "memory.md", body);
}

}  // namespace kestrane::ai_files
