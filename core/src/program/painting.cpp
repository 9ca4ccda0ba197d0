/*
 * Decides at start-up whether WebKit paints without compositing layers, and if so sets
 * WEBKIT_DISABLE_COMPOSITING_MODE. choose_painting reads two environment variables and looks for a
 * GPU render node, then hands these facts to paint_without_compositing, which only decides, so its
 * choice can be tested without the real environment.
 */
#include "program/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace kestrane {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool paint_without_compositing(const PaintingEnvironment& environment) {
  // Any value the writer set, even empty or "0", leaves the choice with them.
  if (environment.compositing_choice) return false;
  // Software rendering counts as asked for unless LIBGL_ALWAYS_SOFTWARE is unset, empty or "0".
  const bool software_asked =
      environment.software_gl && !environment.software_gl->empty() && *environment.software_gl != "0";
  return software_asked || !environment.render_node;
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_painting() {
  PaintingEnvironment environment;
  environment.compositing_choice = variable("WEBKIT_DISABLE_COMPOSITING_MODE");
  environment.software_gl = variable("LIBGL_ALWAYS_SOFTWARE");
  if (!environment.compositing_choice) environment.render_node = has_render_node("/dev/dri");
  // The last argument 0 keeps any value that is already set.
  if (paint_without_compositing(environment)) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace kestrane
