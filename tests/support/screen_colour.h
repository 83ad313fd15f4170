// The colours a screen shows for the show's 6-bit palette, for tests that
// read a screen or a captured frame back. Stated here, apart from the
// display code, so that the tests check it rather than repeat it.
#pragma once

#include <cstdint>

// The 8-bit screen value of a 6-bit palette component.
inline std::uint32_t xscreen_expand6(int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); }

// Whether two screen colours (0xRRGGBB) agree within one step per component
// (the 6-to-8-bit expansion may round either way).
inline bool xscreen_near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    if (ca - cb > 1 || cb - ca > 1) return false;
  }
  return true;
}
