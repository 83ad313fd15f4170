// Reading back what an X server shows, for tests.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

// One screen pixel as 0xRRGGBB, row after row.
using ScreenShot = std::vector<std::uint32_t>;

// The top-left width x height pixels of the root window; empty on failure.
inline ScreenShot xscreen_read(Display* display, int width = 640, int height = 480) {
  ScreenShot shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) shot[y * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return shot;
}

// The 8-bit screen value of a 6-bit palette component.
inline std::uint32_t xscreen_expand6(int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); }

// Whether two screen colours agree within one step per component (the
// 6-to-8-bit expansion may round either way).
inline bool xscreen_near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    if (ca - cb > 1 || cb - ca > 1) return false;
  }
  return true;
}
