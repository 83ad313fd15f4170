// The palette as both display backends keep it. Single-entry writes land in
// the shadow and reach the display in one call before the next frame is shown
// or the program next waits; a whole-palette write goes out at once.
#pragma once

#include <array>
#include <cstdint>

// 256 x (r, g, b), 6 bits each.
extern std::array<std::uint8_t, 768> ShadowPalette;     // what the display should show
extern std::array<std::uint8_t, 768> DisplayedPalette;  // what it shows

// A 6-bit component as the 8-bit value a screen shows (0 -> 0, 63 -> 255).
constexpr std::uint8_t expand6(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

// Black, with nothing pending.
void palette_reset();

// Defined by each backend: DisplayedPalette has changed, show it.
void palette_to_display();
