#pragma once

#include <span>

namespace kestrane::config {

/// One size of the window icon: a PNG image of `size` × `size` pixels.
struct WindowIconImage {
  unsigned size;
  std::span<const unsigned char> png;
};

/// The icon of the application's windows: the application icon's artwork
/// (packaging/kestrane.svg) rendered when the program is built, in every size
/// the icon theme has, smallest first.
std::span<const WindowIconImage> window_icons();

}  // namespace kestrane::config
