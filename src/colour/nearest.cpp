#include "colour/nearest_internal.h"

#include <algorithm>

namespace {

constexpr int kFinestShift = 4;  // cells of 16 colours a side at the last level

int level_shift(int level) { return kFinestShift + kNearestLevels - 1 - level; }
int cells_per_axis(int level) { return 256 >> level_shift(level); }

int axis_min(int p, int lo, int hi) {
  const int d = std::max({lo - p, p - hi, 0});
  return d * d;
}

int axis_max(int p, int lo, int hi) {
  const int d = std::max(p - lo, hi - p);
  return d * d;
}

void build_cell(NearestSearch& s, int level, int cr, int cg, int cb);

// The candidate list of the cell at (cr, cg, cb) of `level`, made if needed.
void cell_list(NearestSearch& s, int level, int cr, int cg, int cb, int& start, int& count) {
  const int n = cells_per_axis(level);
  const int cell = (cr * n + cg) * n + cb;
  if (s.cell_start[level][cell] < 0) build_cell(s, level, cr, cg, cb);
  start = s.cell_start[level][cell];
  count = s.cell_count[level][cell];
}

// Keeps every entry that can be the nearest (or tie with it) for some colour
// of the cell: with m the smallest of the entries' largest distances to the
// cell, every colour of the cell has an entry within m, so an entry whose
// smallest distance to the cell exceeds m never wins nor ties. A cell lies in
// its parent, so its list is a subset of the parent's list.
void build_cell(NearestSearch& s, int level, int cr, int cg, int cb) {
  std::array<std::uint8_t, 256> from;
  int from_count = 0;
  if (level == 0) {
    from_count = static_cast<int>(s.root.size());
    std::copy(s.root.begin(), s.root.end(), from.begin());
  } else {
    int start = 0;
    cell_list(s, level - 1, cr >> 1, cg >> 1, cb >> 1, start, from_count);
    std::copy_n(s.candidates.begin() + start, from_count, from.begin());
  }
  const int side = 1 << level_shift(level);
  const int r0 = cr * side, g0 = cg * side, b0 = cb * side;
  const int r1 = r0 + side - 1, g1 = g0 + side - 1, b1 = b0 + side - 1;
  std::array<int, 256> near;
  int bound = 1 << 30;
  for (int n = 0; n < from_count; ++n) {
    const int e = from[n];
    near[n] = axis_min(s.r[e], r0, r1) + axis_min(s.g[e], g0, g1) + axis_min(s.b[e], b0, b1);
    bound = std::min(bound, axis_max(s.r[e], r0, r1) + axis_max(s.g[e], g0, g1) + axis_max(s.b[e], b0, b1));
  }
  const int n_axis = cells_per_axis(level);
  const int cell = (cr * n_axis + cg) * n_axis + cb;
  s.cell_start[level][cell] = static_cast<std::int32_t>(s.candidates.size());
  for (int n = 0; n < from_count; ++n) {
    if (near[n] <= bound) s.candidates.push_back(from[n]);
  }
  s.cell_count[level][cell] = static_cast<std::uint16_t>(s.candidates.size() - s.cell_start[level][cell]);
}

}  // namespace

void nearest_init(NearestSearch& s, const std::uint8_t* palette) {
  s.root.clear();
  for (int e = 0; e < 256; ++e) {
    s.r[e] = palette[e * 3];
    s.g[e] = palette[e * 3 + 1];
    s.b[e] = palette[e * 3 + 2];
    bool first = true;
    for (int f = 0; f < e && first; ++f) first = !(s.r[f] == s.r[e] && s.g[f] == s.g[e] && s.b[f] == s.b[e]);
    if (first) s.root.push_back(static_cast<std::uint8_t>(e));
  }
  for (int level = 0; level < kNearestLevels; ++level) {
    const int n = cells_per_axis(level);
    s.cell_start[level].assign(static_cast<std::size_t>(n) * n * n, -1);
    s.cell_count[level].assign(static_cast<std::size_t>(n) * n * n, 0);
  }
  s.candidates.clear();
  s.candidates.reserve(64 * 1024);
}

int nearest_find(NearestSearch& s, int r, int g, int b) {
  constexpr int last = kNearestLevels - 1;
  int start = 0, count = 0;
  cell_list(s, last, r >> kFinestShift, g >> kFinestShift, b >> kFinestShift, start, count);
  const std::uint8_t* list = s.candidates.data() + start;
  int best = 1 << 30;
  int best_index = 0;
  for (int n = 0; n < count; ++n) {
    const int e = list[n];
    const int dr = r - s.r[e], dg = g - s.g[e], db = b - s.b[e];
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = e;
    }
  }
  return best_index;
}
