// Palettes: the quantizer that folds the scene's pictures into 256 colours,
// and the computed ramp palette of flat mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "image/image.h"
#include "scene/scene.h"

bool QuantizeFirstPicture = false;

namespace {

constexpr int kNoPair = -1;
// A pair closer than this ends the merge scan at once.
constexpr int kMergeAtOnce = 4;
// A colour this near (squared) to an entry is not added.
constexpr int kColourTolerance = 8;

int entry_distance(const std::uint8_t* p, int i, int j) {
  const int dr = p[i * 3] - p[j * 3], dg = p[i * 3 + 1] - p[j * 3 + 1], db = p[i * 3 + 2] - p[j * 3 + 2];
  return dr * dr + dg * dg + db * db;
}

// The merge scan visits pairs (i, j), i < j, in row order and takes the first
// pair below kMergeAtOnce, or else the first pair of the smallest distance.
// Per row i this keeps the smallest distance to a later entry with its first
// column, and the first column below kMergeAtOnce (a row has one exactly when
// its smallest distance is below kMergeAtOnce), so that a merge only changes
// the rows and columns of the two entries it rewrites. The loops run over all
// 256 entries at a fixed length so that the compiler can vectorise them.
struct PairRows {
  std::array<int, 256> r, g, b;  // the working palette
  std::array<int, 256> min;      // kFar for row 255, which has no pairs
  std::array<int, 256> arg;
  std::array<int, 256> close;    // kNoPair when min >= kMergeAtOnce
};

// Larger than any distance (3 * 255^2), and small enough that a distance and
// a column fit one key: distance * 256 + column.
constexpr int kFar = 1 << 22;
constexpr int kNoKey = kFar * 256;

// Distances of the colour (r, g, b) to every entry. Plain restrict pointers
// let the compiler vectorise the loop.
void distances_from(const int* __restrict er, const int* __restrict eg, const int* __restrict eb, int r, int g, int b,
                    int* __restrict d) {
  for (int k = 0; k < 256; ++k) {
    const int dr = r - er[k], dg = g - eg[k], db = b - eb[k];
    d[k] = dr * dr + dg * dg + db * db;
  }
}

void distances_to(const PairRows& rows, int e, std::array<int, 256>& d) {
  distances_from(rows.r.data(), rows.g.data(), rows.b.data(), rows.r[e], rows.g[e], rows.b[e], d.data());
}

int smallest(const int* __restrict d) {
  int best = kFar;
  for (int k = 0; k < 256; ++k) best = d[k] < best ? d[k] : best;
  return best;
}

int first_at_most(const std::array<int, 256>& d, int from, int bound) {
  for (int k = from; k < 256; ++k) {
    if (d[k] <= bound) return k;
  }
  return kNoPair;
}

// Row i from the distances of entry i to every entry. The smallest key
// distance * 256 + column gives the smallest distance at its first column.
void pair_row_set(PairRows& rows, int i, const std::array<int, 256>& to_i) {
  const int* __restrict d = to_i.data();
  int best = kNoKey;
  for (int k = 0; k < 256; ++k) {
    const int key = d[k] * 256 + k;
    const int later = k > i ? key : kNoKey;
    best = later < best ? later : best;
  }
  if (best == kNoKey) {
    rows.min[i] = kFar, rows.arg[i] = kNoPair, rows.close[i] = kNoPair;
    return;
  }
  rows.min[i] = best >> 8;
  rows.arg[i] = best & 255;
  rows.close[i] = rows.min[i] < kMergeAtOnce ? first_at_most(to_i, i + 1, kMergeAtOnce - 1) : kNoPair;
}

void pair_row_build(PairRows& rows, int i) {
  std::array<int, 256> d;
  distances_to(rows, i, d);
  pair_row_set(rows, i, d);
}

void pair_rows_load(PairRows& rows, const std::uint8_t* p) {
  for (int k = 0; k < 256; ++k) rows.r[k] = p[k * 3], rows.g[k] = p[k * 3 + 1], rows.b[k] = p[k * 3 + 2];
  for (int i = 0; i < 256; ++i) pair_row_build(rows, i);
}

// Row r's column c (c > r) has the new distance d. Returns false when the row
// must be made again: the column held the row's smallest distance or its first
// close pair, and the new distance gives that up.
bool pair_row_column_changed(PairRows& rows, int r, int c, int d) {
  if (rows.arg[r] == c) {
    if (d > rows.min[r]) return false;
    rows.min[r] = d;
  } else if (d < rows.min[r] || (d == rows.min[r] && c < rows.arg[r])) {
    rows.min[r] = d, rows.arg[r] = c;
  }
  if (rows.close[r] == c) {
    if (d >= kMergeAtOnce) return false;
  } else if (d < kMergeAtOnce && (rows.close[r] == kNoPair || c < rows.close[r])) {
    rows.close[r] = c;
  }
  return true;
}

// Entries i < j have been rewritten. Most rows keep their values: a row needs
// a look only when its first smallest or first close column is i or j, or when
// a new distance could replace one of them; a first pass that the compiler can
// vectorise finds those rows.
void pair_rows_update(PairRows& rows, int i, int j) {
  std::array<int, 256> di, dj;
  distances_to(rows, i, di);
  distances_to(rows, j, dj);
  pair_row_set(rows, i, di);
  pair_row_set(rows, j, dj);
  std::fill(di.begin() + i, di.end(), kFar);  // rows from i on have no column i
  std::fill(dj.begin() + j, dj.end(), kFar);
  di[i] = dj[i] = kFar;                        // row i is made above
  std::array<std::uint8_t, 256> look;
  for (int r = 0; r < 256; ++r) {
    const int reach = std::max(rows.min[r], kMergeAtOnce - 1);
    look[r] = (rows.arg[r] == i) | (rows.arg[r] == j) | (rows.close[r] == i) | (rows.close[r] == j) |
              (di[r] <= reach) | (dj[r] <= reach);
  }
  look[i] = 0;
  for (int r = 0; r < j; ++r) {
    if (!look[r]) continue;
    bool kept = r > i || pair_row_column_changed(rows, r, i, di[r]);
    kept = kept && pair_row_column_changed(rows, r, j, dj[r]);
    if (!kept) pair_row_build(rows, r);
  }
}

void pair_rows_select(const PairRows& rows, int& i, int& j) {
  const int* __restrict m = rows.min.data();
  int best = kNoKey;
  for (int r = 0; r < 256; ++r) {
    const int key = m[r] * 256 + r;
    best = key < best ? key : best;
  }
  i = best & 255;
  j = rows.arg[i];
  if ((best >> 8) < kMergeAtOnce) {
    // Below kMergeAtOnce the first row that has such a pair wins, not the closest.
    i = first_at_most(rows.min, 0, kMergeAtOnce - 1);
    j = rows.close[i];
  }
}

void merge_into(std::uint8_t* p, int i, int j) {
  for (int c = 0; c < 3; ++c) p[i * 3 + c] = static_cast<std::uint8_t>((p[i * 3 + c] + p[j * 3 + c]) >> 1);
}

void set_rows_entry(PairRows& rows, const std::uint8_t* p, int e) {
  rows.r[e] = p[e * 3], rows.g[e] = p[e * 3 + 1], rows.b[e] = p[e * 3 + 2];
}

// Some entry within kColourTolerance of the colour, or kNoPair.
int entry_within_tolerance(const PairRows& rows, const std::uint8_t* colour) {
  std::array<int, 256> d;
  distances_from(rows.r.data(), rows.g.data(), rows.b.data(), colour[0], colour[1], colour[2], d.data());
  return smallest(d.data()) <= kColourTolerance ? first_at_most(d, 0, kColourTolerance) : kNoPair;
}

const char* name_or_empty(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

void picture_palette(const Image* image, std::uint8_t out[kPaletteSize]) {
  std::memset(out, 0, kPaletteSize);
  if (image == nullptr || image->palette == nullptr) return;
  const int count = std::clamp(image->colour_count, 0, kPaletteColours);
  std::memcpy(out, image->palette, static_cast<std::size_t>(count) * 3);
}

int merge_closest_pair(std::uint8_t* palette) {
  int best = 16777216, best_i = 0, best_j = 1;
  for (int i = 0; i < 255; ++i) {
    for (int j = i + 1; j < 256; ++j) {
      const int d = entry_distance(palette, i, j);
      if (d < kMergeAtOnce) {
        merge_into(palette, i, j);
        return j;
      }
      if (d < best) best = d, best_i = i, best_j = j;
    }
  }
  merge_into(palette, best_i, best_j);
  return best_j;
}

// Only whether some entry lies within the tolerance matters, not which one, so
// each picture colour is searched once and searched again only after the entry
// it matched has been rewritten by a merge.
void quantize_image(const Image* image, std::uint8_t* palette) {
  std::uint8_t colours[kPaletteSize];
  picture_palette(image, colours);
  if (QuantizeFirstPicture) {
    QuantizeFirstPicture = false;
    std::memcpy(palette, colours, kPaletteSize);
    return;
  }
  if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return;

  PairRows rows;
  pair_rows_load(rows, palette);
  std::array<std::uint8_t, 256> known{};
  std::array<int, 256> match{};
  const std::uint8_t* pixel = image->pixels;
  const long count = static_cast<long>(image->width) * image->height;
  for (long n = 0; n < count; ++n) {
    const int k = pixel[n];
    if (known[k]) continue;
    const int near = entry_within_tolerance(rows, colours + k * 3);
    if (near != kNoPair) {
      known[k] = 1;
      match[k] = near;
      continue;
    }
    int i = 0, j = 0;
    pair_rows_select(rows, i, j);
    merge_into(palette, i, j);
    std::memcpy(palette + j * 3, colours + k * 3, 3);
    set_rows_entry(rows, palette, i);
    set_rows_entry(rows, palette, j);
    pair_rows_update(rows, i, j);
    for (int c = 0; c < 256; ++c) known[c] = known[c] & (match[c] != i) & (match[c] != j);
    known[k] = 1;
    match[k] = j;
  }
}

std::uint8_t* make_palette(Scene* scene) {
  auto* palette = static_cast<std::uint8_t*>(mem_alloc_tagged(kPaletteSize, "palette"));
  if (palette == nullptr) fatal_error("Not enough memory for the palette\n");
  std::memset(palette, 0, kPaletteSize);
  QuantizeFirstPicture = true;
  bool any = false;
  const int count = scene != nullptr && scene->materials != nullptr ? scene->material_count : 0;
  for (int m = 0; m < count; ++m) {
    const Material* material = scene->materials[m];
    if (material == nullptr) continue;
    if (material->texture != nullptr) {
      format_message("\nQuantizing %s ", name_or_empty(material->texture_file));
      quantize_image(material->texture, palette);
      format_message("OK");
      any = true;
    }
    if (material->reflection != nullptr) {
      format_message("\nQuantizing %s ", name_or_empty(material->reflection_file));
      quantize_image(material->reflection, palette);
      format_message("OK");
      any = true;
    }
  }
  if (!any) {
    mem_free(palette);
    return nullptr;
  }
  return palette;
}

std::uint8_t* make_ramp_palette() {
  auto* palette = static_cast<std::uint8_t*>(mem_alloc_tagged(kPaletteSize, "palette"));
  if (palette == nullptr) fatal_error("Not enough memory for the palette\n");
  palette[0] = palette[1] = palette[2] = 0;
  for (int n = 1; n < 256; ++n) {
    const int i = n - 128;
    double a = i + (127 - i) * 0.25;
    if (a > 127) a = 127;
    float c = static_cast<float>(std::sin(a * std::numbers::pi / 256.0));
    if (c < 0) c = 0;
    const double h = std::pow(static_cast<double>(c), 64.0);
    const double grey = std::clamp(75.0 * c + 305.0 * h, 0.0, 255.0);
    const double blue = std::clamp(150.0 * c + 275.0 * h, 0.0, 255.0);
    palette[n * 3] = palette[n * 3 + 1] = static_cast<std::uint8_t>(grey);
    palette[n * 3 + 2] = static_cast<std::uint8_t>(blue);
  }
  return palette;
}
