#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrane::config {

inline constexpr std::size_t kWindowIconSize = 32;

/// The icon of the application's windows: 32 × 32 straight RGBA, 8 bits a
/// channel, rows top to bottom: the application icon's artwork at that size.
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;
const WindowIcon& default_window_icon();

}  // namespace kestrane::config
