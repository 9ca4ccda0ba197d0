#pragma once

// Which of the shell's own ("plugin:…") commands the page may call, and from
// which windows. The application's commands are not listed: any window of the
// program may call them.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::config {

/// Window-label patterns of the page's one capability; "*" matches any run of
/// characters, so "kestrane-1718000000000-42" matches.
inline constexpr std::array<std::string_view, 2> kCapabilityWindows{"main", "kestrane-*"};

/// An allowed command ("plugin:" + group + "|" + command) and how many
/// permissions of the capability grant it.
struct CommandGrant {
  std::string_view command;
  int grants = 1;
};

/// Every allowed command, sorted by name. Nothing is denied and no command
/// has a scope.
std::span<const CommandGrant> allowed_shell_commands();

/// True when the whole `label` matches `pattern`, where "*" stands for any
/// sequence of characters (none included) and every other character for itself.
bool window_label_matches(std::string_view pattern, std::string_view label);

/// The capability check for a command of the page's own document from the
/// window `label`.
bool shell_command_allowed(std::string_view command, std::string_view label);

/// "Command {command} not allowed by ACL".
std::string command_not_allowed_message(std::string_view command);

}  // namespace kestrane::config
