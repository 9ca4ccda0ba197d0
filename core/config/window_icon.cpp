/*
 * Hands out the window icon table that the included generated file defines, kept private to this
 * source by the unnamed namespace.
 */
#include "config/window_icon.hpp"

namespace kestrane::config {
namespace {

#include "window_icon_png.inc"

}  // namespace

std::span<const WindowIconImage> window_icons() { return kWindowIcons; }

}  // namespace kestrane::config
