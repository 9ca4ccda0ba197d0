#include "services/ai/ai_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/project_files.hpp"
#include "util/utf8.hpp"

namespace kestrane::ai_files {
namespace fs = std::filesystem;
using project_files::ProjectFiles;

namespace {

// The AI files' places below the project's root.
constexpr std::string_view kAiFolder = ".kestrane/ai";
constexpr std::string_view kSessionsFolder = ".kestrane/ai/sessions";
constexpr std::string_view kMemoryFile = ".kestrane/ai/memory.md";
constexpr std::string_view kPromptFolders[] = {"commands", "skills"};

bool is_blank(const std::string& text) {
  // Unicode white space: ASCII blanks, and the blanks that lie outside ASCII.
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto c = static_cast<unsigned char>(rest[0]);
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

std::string session_name(AiSessionKind kind, const std::string& id) {
  return std::string(kind_word(kind)) + "-" + id + ".json";
}

// The session's file below the project's root (the id checked first).
std::string session_entry(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  session_file_path(project_dir, kind, id);
  return std::string(kSessionsFolder) + "/" + session_name(kind, id);
}

// How the AI files are written: failures read as the system says them, a
// full disk in words.
project_files::WriteOptions own_file() {
  project_files::WriteOptions options;
  options.system_text = true;
  return options;
}

// Writes `bytes` to the file `entry` (in the folder `folder`) of the project,
// making the folders (and the project's own) that are not there yet.
void write_into(const std::string& project_dir, std::string_view folder, const std::string& entry,
                std::string_view bytes) {
  const ProjectFiles project = project_files::project_made(project_dir);
  project.make_folders(folder);
  project.write(entry, bytes, own_file());
}

// Whether the last component of the walked path `relative` is hidden.
bool hidden(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return relative.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
}

// Whether the walk enters `folder`: the folders on the way to the prompt
// folders, and the prompt folders' own that are not hidden.
bool on_prompt_way(std::string_view folder) {
  if (folder == ".kestrane" || folder == kAiFolder) return true;
  for (const std::string_view prompts : kPromptFolders) {
    const std::string top = std::string(kAiFolder) + "/" + std::string(prompts);
    if (folder == top) return true;
    if (folder.starts_with(top + "/")) return !hidden(folder);
  }
  return false;
}

// The size of the project's file `path`, or none when the owner does not
// read it (nothing there, a link out, a pipe).
std::optional<std::uint64_t> size_of(const ProjectFiles& project, const std::string& path) {
  try {
    return project.open(path, std::numeric_limits<std::uint64_t>::max()).size;
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// The prompt asset of the file `id` (below the AI folder), or none when the
// file is no visible ".md" file of UTF-8 text that the owner reads (a memory
// note that is no UTF-8 text is listed as such, without its text), or its
// text would not fit the `room` left in the listing. One over
// kPromptFileLimit is listed as too large, without its text.
std::optional<AiPromptAsset> read_prompt_asset(const ProjectFiles& project, const std::string& project_dir,
                                               const std::string& id, const std::string& kind, std::uint64_t& room) {
  const fs::path relative(id);
  const std::string name = relative.filename().string();
  if (!utf8::is_valid(name) || name.starts_with(".") || relative.extension() != ".md") return std::nullopt;
  const std::string path = std::string(kAiFolder) + "/" + id;
  AiPromptAsset asset{id, kind, (ai_dir(project_dir) / relative).string(), relative.stem().string(), {}};
  const std::optional<std::uint64_t> size = size_of(project, path);
  if (!size) return std::nullopt;
  if (*size > kPromptFileLimit) {
    asset.too_large = true;
    return asset;
  }
  if (*size > room) return std::nullopt;
  try {
    asset.content = project.read(path, std::min(room, kPromptFileLimit)).bytes;
  } catch (const AppError&) {
    return std::nullopt;
  }
  if (!utf8::is_valid(asset.content)) {
    // A prompt that is no text is left out; the memory note is listed as
    // such, so the panel says why it is not shown rather than "no memory".
    if (kind != "memory") return std::nullopt;
    asset.content.clear();
    asset.not_text = true;
    return asset;
  }
  room -= asset.content.size();
  return asset;
}

}  // namespace

fs::path ai_dir(const std::string& project_dir) {
  if (is_blank(project_dir)) throw AppError::invalid_input("project_dir is required");
  return fs::path(project_dir) / ".kestrane" / "ai";
}

void validate_session_id(const std::string& id) {
  if (id.empty() || id.size() > 96) throw AppError::invalid_input("AI session id must be 1..=96 chars: " + id);
  const bool legal = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!legal) throw AppError::invalid_input("AI session id contains illegal characters: " + id);
}

fs::path session_file_path(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  validate_session_id(id);
  return sessions_dir(project_dir) / session_name(kind, id);
}

std::vector<AiSessionFile> list_sessions(const std::string& project_dir, AiSessionKind kind) {
  const fs::path folder = sessions_dir(project_dir);
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return {};
  std::vector<project_files::ListedEntry> entries;
  try {
    entries = project->list(kSessionsFolder);
  } catch (const AppError& error) {
    if (error.kind() != AppError::Kind::not_a_directory) throw;
    // No sessions folder holds no session; a file in its place cannot be listed.
    if (project->is_file(kSessionsFolder)) throw AppError::io_errno(ENOTDIR);
    return {};
  }
  const std::string prefix = std::string(kind_word(kind)) + "-";
  std::vector<AiSessionFile> sessions;
  for (const project_files::ListedEntry& entry : entries) {
    const std::string& name = entry.name;
    if (entry.is_dir || !utf8::is_valid(name) || !name.starts_with(prefix) || !name.ends_with(".json")) continue;
    if (name.size() < prefix.size() + 5) continue;
    const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    try {
      validate_session_id(id);
    } catch (const AppError&) {
      continue;
    }
    // A regular file inside the project (a link to one counts, with its own time).
    if (!project->is_file(std::string(kSessionsFolder) + "/" + name)) continue;
    std::optional<std::uint64_t> updated;
    if (entry.modified) updated = static_cast<std::uint64_t>(*entry.modified);
    sessions.push_back({id, kind, utf8::lossy((folder / name).string()), updated});
  }
  std::sort(sessions.begin(), sessions.end(), [](const AiSessionFile& a, const AiSessionFile& b) {
    if (a.updated_at.has_value() != b.updated_at.has_value()) return a.updated_at.has_value();
    if (a.updated_at && *a.updated_at != *b.updated_at) return *a.updated_at > *b.updated_at;
    return a.id < b.id;
  });
  return sessions;
}

std::optional<std::string> read_session(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  const std::string entry = session_entry(project_dir, kind, id);
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return std::nullopt;
  std::string text;
  try {
    text = project->read(entry).bytes;
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::file_not_found) return std::nullopt;
    throw;
  }
  if (!utf8::is_valid(text)) throw AppError::io_text("stream did not contain valid UTF-8");
  return text;
}

void write_session(const std::string& project_dir, AiSessionKind kind, const std::string& id,
                   const std::string& body_json) {
  try {
    [[maybe_unused]] const wire::Json parsed = wire::Json::parse(body_json);
  } catch (const wire::Json::exception& error) {
    throw AppError::invalid_input(std::string("Invalid AI session JSON: ") + error.what());
  }
  write_into(project_dir, kSessionsFolder, session_entry(project_dir, kind, id), body_json);
}

void delete_session(const std::string& project_dir, AiSessionKind kind, const std::string& id) {
  const std::string entry = session_entry(project_dir, kind, id);
  if (const std::optional<ProjectFiles> project = project_files::project_at(project_dir)) project->remove_file(entry);
}

AiPromptAssets list_prompt_assets(const std::string& project_dir) {
  ai_dir(project_dir);
  AiPromptAssets assets;
  const std::optional<ProjectFiles> project = project_files::project_at(project_dir);
  if (!project) return assets;
  // The owner's walk: folders that are links are not entered, files that
  // lead out of the project, pipes and devices are not met.
  const std::string ai_prefix = std::string(kAiFolder) + "/";
  std::uint64_t room = kPromptsLimit;
  const std::vector<project_files::WalkedEntry> files = project->files(on_prompt_way);
  // The memory note first: the prompt files never leave it out.
  for (const project_files::WalkedEntry& file : files) {
    if (file.relative == kMemoryFile)
      assets.memory = read_prompt_asset(*project, project_dir, "memory.md", "memory", room);
  }
  for (const project_files::WalkedEntry& file : files) {
    if (!file.relative.starts_with(ai_prefix)) continue;
    const std::string id = file.relative.substr(ai_prefix.size());
    if (id.starts_with("commands/")) {
      if (auto asset = read_prompt_asset(*project, project_dir, id, "command", room)) assets.commands.push_back(*asset);
    } else if (id.starts_with("skills/")) {
      if (auto asset = read_prompt_asset(*project, project_dir, id, "skill", room)) assets.skills.push_back(*asset);
    }
  }
  const auto by_id = [](const AiPromptAsset& a, const AiPromptAsset& b) { return a.id < b.id; };
  std::sort(assets.commands.begin(), assets.commands.end(), by_id);
  std::sort(assets.skills.begin(), assets.skills.end(), by_id);
  return assets;
}

std::optional<std::string> write_memory(const std::string& project_dir, const std::string& body,
                                        const std::optional<std::string>& based_on) {
  ai_dir(project_dir);
  if (body.size() > kPromptFileLimit) throw AppError::invalid_input("The memory is larger than 1 MiB");
  if (const std::optional<ProjectFiles> project = project_files::project_at(project_dir)) {
    if (size_of(*project, std::string(kMemoryFile)).value_or(0) > kPromptFileLimit) {
      throw AppError::io_text("The memory note is larger than 1 MiB and is left as it is: " +
                              project->path_of(kMemoryFile));
    }
    // The panel shows no memory for a note it could not read as text (one
    // saved in another encoding, or a look that failed), and its save would
    // replace it: a note there is written over only once it has been read.
    std::optional<std::string> kept;
    try {
      kept = project->read(std::string(kMemoryFile), kPromptFileLimit).bytes;
    } catch (const AppError& error) {
      if (error.kind() != AppError::Kind::file_not_found) throw;
    }
    if (kept && !utf8::is_valid(*kept)) {
      throw AppError::io_text("The memory note is not UTF-8 text and is left as it is: " +
                              project->path_of(kMemoryFile));
    }
    // Another window or program saved the note since the edit began: its
    // text is not written over unseen.
    if (based_on && kept.value_or("") != *based_on) return kept.value_or("");
  } else if (based_on && !based_on->empty()) {
    return "";
  }
  write_into(project_dir, kAiFolder, std::string(kMemoryFile), body);
  return std::nullopt;
}

}  // namespace kestrane::ai_files
