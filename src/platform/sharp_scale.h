// Sharp scaling of the 8-bit picture on the CPU, for displays without a GPU:
// the same result as drawing it with nearest sampling at the whole factor k
// just above the target size (k * src pixels) and then smoothly (linear) down
// to the target. Each source pixel stays one even block; only the target
// pixels on a block's edge blend its two neighbours. At whole factors it is
// plain nearest sampling.
#pragma once

#include <cstdint>
#include <vector>

// Per target pixel along one axis: the source pixels it takes, and the
// share of `second` in 1/256 (0: `first` alone, exactly).
struct SharpAxis {
  std::vector<std::int32_t> first, second, weight;
};

// src, dst >= 1.
void sharp_axis(int src, int dst, SharpAxis& axis);

struct SharpScaler {
  int src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
  SharpAxis x, y;
  bool whole_rows = false;  // no target row blends two source rows
  // Two source rows scaled across, by the source row they hold (-1: none).
  std::vector<std::uint32_t> rows[2];
  int row_of[2] = {-1, -1};
};

void sharp_scaler_setup(SharpScaler& s, int src_w, int src_h, int dst_w, int dst_h);

// Scales `pixels` (src_h rows of src_w palette indices) through `colours`
// (0xAARRGGBB per index) into `out`: dst_h rows of dst_w 32-bit pixels,
// `pitch` bytes apart.
void sharp_scale(SharpScaler& s, const std::uint8_t* pixels, const std::uint32_t* colours, std::uint8_t* out,
                 int pitch);
