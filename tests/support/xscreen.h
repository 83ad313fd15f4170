// Reading back what an X server shows, and finding a program's window on it,
// for tests.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/screen_colour.h"

// One screen pixel as 0xRRGGBB, row after row.
using ScreenShot = std::vector<std::uint32_t>;

// The top-left width x height pixels of `drawable`, read at once; empty on
// failure.
inline ScreenShot xscreen_read_area(Display* display, Drawable drawable, int width, int height) {
  ScreenShot shot;
  XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  // Pixels stored as 32-bit words in this machine's byte order are taken as
  // they are, much faster than one XGetPixel call each.
  const bool direct = image->bits_per_pixel == 32 &&
                      image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  shot.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
    for (int x = 0; x < width; ++x)
      shot[static_cast<std::size_t>(y) * width + x] =
          (direct ? row[x] : XGetPixel(image, x, y)) & 0xFFFFFF;
  }
  XDestroyImage(image);
  return shot;
}

// The top-left width x height pixels of the root window; empty on failure.
inline ScreenShot xscreen_read(Display* display, int width = 640, int height = 480) {
  return xscreen_read_area(display, DefaultRootWindow(display), width, height);
}

// The window of process `pid` (by the _NET_WM_PID that SDL sets), or 0 while
// it has none.
inline Window xscreen_window_of(pid_t pid) {
  const std::string command = "xdotool search --pid " + std::to_string(pid) + " 2>/dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  unsigned long id = 0;
  if (std::fscanf(p, "%lu", &id) != 1) id = 0;
  pclose(p);
  return static_cast<Window>(id);
}
