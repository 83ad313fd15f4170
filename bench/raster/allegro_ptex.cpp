/*
 * Draws the benchmark's triangles with Allegro's software rasterizer through two shared bitmaps,
 * so peer_init must succeed before peer_draw or peer_pixels uses them.
 */
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "allegro_ptex.h"

namespace {
BITMAP* PeerFrame = nullptr;
BITMAP* PeerTexture = nullptr;
}  // namespace

bool peer_init(const std::uint8_t* texture) {
  // Without a display allegro_init fails; the system driver without
  // hardware is all that memory bitmaps need.
  if (allegro_init() != 0 && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
  // Must precede create_bitmap, which takes this depth: one byte per pixel, as the row copies
  // assume.
  set_color_depth(8);
  PeerFrame = create_bitmap(640, 480);
  PeerTexture = create_bitmap(256, 256);
  if (!PeerFrame || !PeerTexture) return false;
  // The caller supplies 65536 bytes; row 2, for example, starts at byte 512.
  for (int y = 0; y < 256; ++y) std::memcpy(PeerTexture->line[y], texture + y * 256, 256);
  clear_bitmap(PeerFrame);
  return true;
}

void peer_draw(const PeerTriangle* triangles, int count) {
  for (int i = 0; i < count; ++i) {
    const PeerTriangle& t = triangles[i];
    V3D_f v[3];
    for (int k = 0; k < 3; ++k) {
      v[k].x = t.x[k];
      v[k].y = t.y[k];
      v[k].z = t.z[k];
      v[k].u = t.u[k];
      v[k].v = t.v[k];
      v[k].c = 0;
    }
    // No depth buffer is used, so later triangles overwrite earlier ones.
    triangle3d_f(PeerFrame, POLYTYPE_PTEX, PeerTexture, &v[0], &v[1], &v[2]);
  }
}

const std::uint8_t* peer_pixels() { return PeerFrame->line[0]; }
