// Palettes: the quantizer that folds the scene's pictures into 256 colours,
// and the computed ramp palette of flat mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "colour/colour.h"
#include "driver/messages.h"
#include "image/image.h"
#include "pack/pack.h"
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
// column, and the first column below kMergeAtOnce, so that a merge changes
// only the rows and columns of the two entries it rewrites.
struct PairRows {
  std::array<int, 256> min;
  std::array<int, 256> arg;
  std::array<int, 256> close;  // first column below kMergeAtOnce, or kNoPair
};

void pair_row_build(PairRows& rows, const std::uint8_t* p, int i) {
  int best = 16777216, arg = kNoPair, close = kNoPair;
  for (int j = i + 1; j < 256; ++j) {
    const int d = entry_distance(p, i, j);
    if (d < best) best = d, arg = j;
    if (d < kMergeAtOnce && close == kNoPair) close = j;
  }
  rows.min[i] = best;
  rows.arg[i] = arg;
  rows.close[i] = close;
}

void pair_rows_build(PairRows& rows, const std::uint8_t* p) {
  for (int i = 0; i < 256; ++i) pair_row_build(rows, p, i);
}

// Row r's column c (c > r) has a new distance.
void pair_row_column_changed(PairRows& rows, const std::uint8_t* p, int r, int c) {
  const int d = entry_distance(p, r, c);
  if (d < rows.min[r] || (d == rows.min[r] && c < rows.arg[r])) rows.min[r] = d, rows.arg[r] = c;
  if (d < kMergeAtOnce && (rows.close[r] == kNoPair || c < rows.close[r])) rows.close[r] = c;
}

// Entries i < j have been rewritten.
void pair_rows_update(PairRows& rows, const std::uint8_t* p, int i, int j) {
  pair_row_build(rows, p, i);
  pair_row_build(rows, p, j);
  for (int r = 0; r < j; ++r) {
    if (r == i) continue;
    const bool has_i = r < i;
    const bool stale = rows.arg[r] == j || rows.close[r] == j || (has_i && (rows.arg[r] == i || rows.close[r] == i));
    if (stale) {
      pair_row_build(rows, p, r);
    } else {
      if (has_i) pair_row_column_changed(rows, p, r, i);
      pair_row_column_changed(rows, p, r, j);
    }
  }
}

void pair_rows_select(const PairRows& rows, int& i, int& j) {
  for (int r = 0; r < 255; ++r) {
    if (rows.close[r] != kNoPair) {
      i = r, j = rows.close[r];
      return;
    }
  }
  i = 0;
  for (int r = 1; r < 255; ++r) {
    if (rows.min[r] < rows.min[i]) i = r;
  }
  j = rows.arg[i];
}

void merge_into(std::uint8_t* p, int i, int j) {
  for (int c = 0; c < 3; ++c) p[i * 3 + c] = static_cast<std::uint8_t>((p[i * 3 + c] + p[j * 3 + c]) >> 1);
}

bool within_tolerance(const std::uint8_t* p, const std::uint8_t* colour, int& match) {
  for (int e = 0; e < 256; ++e) {
    const int dr = colour[0] - p[e * 3], dg = colour[1] - p[e * 3 + 1], db = colour[2] - p[e * 3 + 2];
    if (dr * dr + dg * dg + db * db <= kColourTolerance) {
      match = e;
      return true;
    }
  }
  return false;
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
  pair_rows_build(rows, palette);
  std::array<bool, 256> known{};
  std::array<int, 256> match{};
  const std::uint8_t* pixel = image->pixels;
  const long count = static_cast<long>(image->width) * image->height;
  for (long n = 0; n < count; ++n) {
    const int k = pixel[n];
    if (known[k]) continue;
    if (within_tolerance(palette, colours + k * 3, match[k])) {
      known[k] = true;
      continue;
    }
    int i = 0, j = 0;
    pair_rows_select(rows, i, j);
    merge_into(palette, i, j);
    std::memcpy(palette + j * 3, colours + k * 3, 3);
    pair_rows_update(rows, palette, i, j);
    for (int c = 0; c < 256; ++c) {
      if (known[c] && (match[c] == i || match[c] == j)) known[c] = false;
    }
    known[k] = true;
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
