#include "config/window_icon.hpp"

namespace kestrane::config {

const WindowIcon& default_window_icon() {
  // The pixels of the icon artwork (packaging/kestrane.svg) rendered at
  // 32 × 32 when the program is built.
  static constexpr WindowIcon icon{
#include "window_icon_rgba.inc"
  };
  return icon;
}

}  // namespace kestrane::config
