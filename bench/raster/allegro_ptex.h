// Allegro 4's own perspective-correct texture fill, as a peer to measure
// against. Kept in its own file so that allegro.h meets no other header.
#pragma once

#include <cstdint>

struct PeerTriangle {
  float x[3], y[3];  // screen position, pixels
  float z[3];        // view depth
  float u[3], v[3];  // texture position, texels
};

// allegro_init, 8-bit colour depth, a 640x480 memory bitmap and a 256x256
// texture bitmap holding `texture`. Returns false when Allegro cannot start.
bool peer_init(const std::uint8_t* texture);
// Draws every triangle with triangle3d_f and POLYTYPE_PTEX.
void peer_draw(const PeerTriangle* triangles, int count);
// The memory bitmap's pixels (640 x 480, rows contiguous).
const std::uint8_t* peer_pixels();
