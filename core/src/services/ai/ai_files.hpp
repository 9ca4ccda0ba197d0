#pragma once

// The project's AI files under ".kestrane/ai": saved conversations
// ("sessions/{kind}-{id}.json"), prompt commands and skills (Markdown files
// under "commands/" and "skills/") and the memory note ("memory.md").
// Every listing, read, write and removal goes through the project's owner
// (project_files::ProjectFiles): nothing is read or written through a link
// that leads out of the project, and only regular files are read or written.
// Failures are AppError values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/ai_files.hpp"

namespace kestrane::ai_files {

using models::AiPromptAsset;
using models::AiPromptAssets;
using models::AiSessionFile;
using models::AiSessionKind;

/// "{projectDir}/.kestrane/ai"; InvalidInput "project_dir is required" for a blank one.
std::filesystem::path ai_dir(const std::string& project_dir);

/// InvalidInput "AI session id must be 1..=96 chars: {}" or "AI session id
/// contains illegal characters: {}".
void validate_session_id(const std::string& id);

std::filesystem::path session_file_path(const std::string& project_dir, AiSessionKind kind, const std::string& id);

std::vector<AiSessionFile> list_sessions(const std::string& project_dir, AiSessionKind kind);
std::optional<std::string> read_session(const std::string& project_dir, AiSessionKind kind, const std::string& id);
void write_session(const std::string& project_dir, AiSessionKind kind, const std::string& id,
                   const std::string& body_json);
void delete_session(const std::string& project_dir, AiSessionKind kind, const std::string& id);
/// The largest prompt file or memory note shown; a larger one is listed as
/// too large, without its text.
inline constexpr std::uint64_t kPromptFileLimit = std::uint64_t{1} << 20;
/// The most bytes of prompt files one listing holds; the files past it (in
/// the order the walk meets them) are left out. The memory note comes first.
inline constexpr std::uint64_t kPromptsLimit = std::uint64_t{16} << 20;

AiPromptAssets list_prompt_assets(const std::string& project_dir);
/// Replaces the memory note. Refused (InvalidInput) for a body over
/// kPromptFileLimit, and (Io) while the note there is over it: a note too
/// large to be shown is never written over unseen. With `based_on` (the
/// note's text the edit began from, "" for none), nothing is written when the
/// note holds another text now: its text then ("" when there is none) is
/// answered; none when written.
std::optional<std::string> write_memory(const std::string& project_dir, const std::string& body,
                                        const std::optional<std::string>& based_on = std::nullopt);

}  // namespace kestrane::ai_files
