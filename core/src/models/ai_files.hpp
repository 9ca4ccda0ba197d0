#pragma once

// The records of the project's AI files: saved conversations and prompt files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

inline constexpr std::string_view ai_files_module = "kestrane_lib::commands::ai_files";

/// Which assistant a saved session belongs to; its wire name also prefixes
/// the session's file name.
enum class AiSessionKind { talk, agent };

constexpr auto wire_shape(wire::type<AiSessionKind>) {
  return wire::enumeration<AiSessionKind>("AiSessionKind", ai_files_module, wire::value("Talk", AiSessionKind::talk),
                                          wire::value("Agent", AiSessionKind::agent))
      .rename_all(wire::RenameAll::kebab_case);
}

struct AiSessionFile {
  std::string id;
  AiSessionKind kind = AiSessionKind::talk;
  std::string path;
  std::optional<std::uint64_t> updated_at;  // epoch milliseconds; null before 1970 or when unknown
};

constexpr auto wire_shape(wire::type<AiSessionFile>) {
  return wire::record<AiSessionFile>("AiSessionFile", ai_files_module, wire::field("id", &AiSessionFile::id),
                                     wire::field("kind", &AiSessionFile::kind),
                                     wire::field("path", &AiSessionFile::path),
                                     wire::field("updated_at", &AiSessionFile::updated_at))
      .rename_all(wire::RenameAll::camel_case);
}

struct AiPromptAsset {
  std::string id;
  std::string kind;  // "command", "skill" or "memory"
  std::string path;
  std::string name;
  std::string content;
  /// The file is larger than a prompt is shown (its content is then empty):
  /// a memory note so is never written over.
  bool too_large = false;
  /// The memory note is no UTF-8 text (saved in another encoding; its
  /// content is then empty): it is shown as such and never written over.
  bool not_text = false;
};

constexpr auto wire_shape(wire::type<AiPromptAsset>) {
  return wire::record<AiPromptAsset>(
             "AiPromptAsset", ai_files_module, wire::field("id", &AiPromptAsset::id),
             wire::field("kind", &AiPromptAsset::kind), wire::field("path", &AiPromptAsset::path),
             wire::field("name", &AiPromptAsset::name), wire::field("content", &AiPromptAsset::content),
             wire::field("too_large", &AiPromptAsset::too_large), wire::field("not_text", &AiPromptAsset::not_text))
      .rename_all(wire::RenameAll::camel_case);
}

struct AiPromptAssets {
  std::vector<AiPromptAsset> commands;
  std::vector<AiPromptAsset> skills;
  std::optional<AiPromptAsset> memory;
};

constexpr auto wire_shape(wire::type<AiPromptAssets>) {
  return wire::record<AiPromptAssets>(
             "AiPromptAssets", ai_files_module, wire::field("commands", &AiPromptAssets::commands),
             wire::field("skills", &AiPromptAssets::skills), wire::field("memory", &AiPromptAssets::memory))
      .rename_all(wire::RenameAll::camel_case);
}

}  // namespace kestrane::models
