/*
 * Defines the record that check_pandoc answers and how it crosses the wire: whether a Pandoc was
 * found, its version and path, and the stored override.
 */
#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

struct PandocStatus {
  // Set by pandoc_status exactly when a Pandoc was found; version and resolved_path are filled
  // only then.
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> resolved_path;
  std::optional<std::string> override_path;
};

// Only the two path fields have defaults and are omitted when null, so a reader treats their
// absence as none; available and version are always written.
constexpr auto wire_shape(wire::type<PandocStatus>) {
  return wire::record<PandocStatus>("PandocStatus", "kestrane_lib::commands::export",
                                    wire::field("available", &PandocStatus::available),
                                    wire::field("version", &PandocStatus::version),
                                    wire::field("resolved_path", &PandocStatus::resolved_path)
                                        .with_default()
                                        .omit_if_null()
                                        .doc("Absolute path of the resolved binary, when found. Useful for the\n"
                                             "Settings UI to confirm what we're actually invoking."),
                                    wire::field("override_path", &PandocStatus::override_path)
                                        .with_default()
                                        .omit_if_null()
                                        .doc("The user's saved override (mirrors `GlobalSettings.pandoc_path`) —\n"
                                             "surfaced so the Settings form can pre-fill the input."));
}

}  // namespace kestrane::commands
