#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

/// What start-up needs to know to choose how the web view paints.
struct PaintingEnvironment {
  /// WEBKIT_DISABLE_COMPOSITING_MODE as the writer's environment has it.
  std::optional<std::string> compositing_choice;
  /// LIBGL_ALWAYS_SOFTWARE as the writer's environment has it.
  std::optional<std::string> software_gl;
  /// Whether a GPU render node (/dev/dri/renderD*) exists.
  bool render_node = false;
};

/// Whether the web view should paint without compositing layers. With no GPU,
/// every composite runs through Mesa's software rasteriser and redraws the
/// whole window: the editor's invisible native caret blinking in a still
/// window costs a tenth of a core that way, and next to nothing when the
/// page paints the changed box directly. A writer's own choice stands.
bool paint_without_compositing(const PaintingEnvironment& environment);

/// Whether `dri` (normally /dev/dri) holds a GPU render node.
bool has_render_node(const std::filesystem::path& dri);

/// Reads the environment and, when `paint_without_compositing` says so, asks
/// WebKit to paint without compositing. Call before the web context exists.
/// A window driven through WebDriver paints as any other: the end-to-end
/// harness makes a still page repaint while it takes a screenshot.
void choose_painting();

}  // namespace kestrane
