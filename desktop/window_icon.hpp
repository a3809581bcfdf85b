#pragma once
// The program's default window icon, compiled in: the 32 x 32 icon decoded
// at build time into straight (not premultiplied) RGBA rows, top row first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane_desktop {

inline constexpr int kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSide} * kWindowIconSide * 4;

std::span<const std::uint8_t, kWindowIconBytes> window_icon_rgba();

}  // namespace quorvane_desktop
