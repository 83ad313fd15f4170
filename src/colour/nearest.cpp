#include "colour/nearest.h"

#include <algorithm>

namespace {

constexpr int kCellSide = 1 << kNearestCellBits;
constexpr int kCellsPerAxis = 256 / kCellSide;

int axis_min(int p, int lo, int hi) {
  if (p < lo) return (lo - p) * (lo - p);
  if (p > hi) return (p - hi) * (p - hi);
  return 0;
}

int axis_max(int p, int lo, int hi) {
  int d = std::max(p - lo, hi - p);
  return d * d;
}

// Lists every entry that can be the nearest (or tie with it) for some colour
// of the cell: with m the smallest of the entries' largest distances to the
// cell, every colour of the cell has an entry within m, so an entry whose
// smallest distance to the cell exceeds m never wins nor ties.
void build_cell(NearestSearch& s, int cell) {
  const int r0 = (cell / (kCellsPerAxis * kCellsPerAxis)) * kCellSide;
  const int g0 = ((cell / kCellsPerAxis) % kCellsPerAxis) * kCellSide;
  const int b0 = (cell % kCellsPerAxis) * kCellSide;
  const int r1 = r0 + kCellSide - 1, g1 = g0 + kCellSide - 1, b1 = b0 + kCellSide - 1;
  std::array<int, 256> near_bound;
  int bound = 1 << 30;
  for (int e = 0; e < 256; ++e) {
    if (s.first_of_colour[e] != e) continue;
    near_bound[e] = axis_min(s.r[e], r0, r1) + axis_min(s.g[e], g0, g1) + axis_min(s.b[e], b0, b1);
    bound = std::min(bound, axis_max(s.r[e], r0, r1) + axis_max(s.g[e], g0, g1) + axis_max(s.b[e], b0, b1));
  }
  s.cell_start[cell] = static_cast<std::int32_t>(s.candidates.size());
  for (int e = 0; e < 256; ++e) {
    if (s.first_of_colour[e] == e && near_bound[e] <= bound) s.candidates.push_back(static_cast<std::uint8_t>(e));
  }
  s.cell_count[cell] = static_cast<std::uint16_t>(s.candidates.size() - s.cell_start[cell]);
}

}  // namespace

void nearest_init(NearestSearch& s, const std::uint8_t* palette) {
  for (int e = 0; e < 256; ++e) {
    s.r[e] = palette[e * 3];
    s.g[e] = palette[e * 3 + 1];
    s.b[e] = palette[e * 3 + 2];
    s.first_of_colour[e] = static_cast<std::uint8_t>(e);
    for (int f = 0; f < e; ++f) {
      if (s.r[f] == s.r[e] && s.g[f] == s.g[e] && s.b[f] == s.b[e]) {
        s.first_of_colour[e] = static_cast<std::uint8_t>(f);
        break;
      }
    }
  }
  s.cell_start.fill(-1);
  s.cell_count.fill(0);
  s.candidates.clear();
  s.candidates.reserve(32 * 1024);
}

int nearest_find(NearestSearch& s, int r, int g, int b) {
  const int cell = ((r >> kNearestCellBits) * kCellsPerAxis + (g >> kNearestCellBits)) * kCellsPerAxis +
                   (b >> kNearestCellBits);
  if (s.cell_start[cell] < 0) build_cell(s, cell);
  const std::uint8_t* list = s.candidates.data() + s.cell_start[cell];
  const int count = s.cell_count[cell];
  int best = 1 << 30;
  int best_index = 0;
  for (int n = 0; n < count; ++n) {
    const int e = list[n];
    const int dr = r - s.r[e], dg = g - s.g[e], db = b - s.b[e];
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = e;
      if (d == 0) break;
    }
  }
  return best_index;
}
