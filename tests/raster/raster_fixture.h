// Small polygons and a guarded frame buffer for the rasterizer tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "colour/colour.h"
#include "image/image.h"
#include "raster/raster.h"
#include "raster/span_internal.h"
#include "scene/scene.h"

namespace rastertest {

struct CornerSpec {
  float sx, sy;
  float vz = 1.0f;
  float u = 0.0f, v = 0.0f;     // texel
  float eu = 0.0f, ev = 0.0f;   // environment coordinates
  float ew = 0.0f;              // normal's ew (lit fill)
  float x = 0.0f, y = 0.0f, z = 0.0f;  // mesh position (distance light)
};

// A polygon with its own vertices, texels and normals, linked like a face.
struct Poly {
  static constexpr int kMax = 64;
  std::array<Vertex, kMax> vertices{};
  std::array<Texel, kMax> texels{};
  std::array<VertexNormal, kMax> normals{};
  std::array<FaceCorner, kMax> corners{};
  FacePlane plane{};
  Face face{};

  Poly(const std::vector<CornerSpec>& corners_in, float light = 0.0f, Material* material = nullptr) {
    const int n = static_cast<int>(corners_in.size());
    for (int i = 0; i < n; ++i) {
      const CornerSpec& c = corners_in[static_cast<std::size_t>(i)];
      Vertex& v = vertices[static_cast<std::size_t>(i)];
      v.sx = c.sx;
      v.sy = c.sy;
      v.vz = c.vz;
      v.x = c.x;
      v.y = c.y;
      v.z = c.z;
      texels[static_cast<std::size_t>(i)] = Texel{c.u, c.v};
      VertexNormal& nm = normals[static_cast<std::size_t>(i)];
      nm.eu = c.eu;
      nm.ev = c.ev;
      nm.ew = c.ew;
      FaceCorner& fc = corners[static_cast<std::size_t>(i)];
      fc.vertex = &v;
      fc.texel = &texels[static_cast<std::size_t>(i)];
      fc.normal = &nm;
      fc.next = i + 1 < n ? &corners[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    plane_light(plane) = light;
    face.corner_count = n;
    face.corners = n > 0 ? &corners[0] : nullptr;
    face.plane = &plane;
    face.material = material;
  }
  Poly(const Poly&) = delete;
  Poly& operator=(const Poly&) = delete;
};

// A frame buffer with guard rows above and below, filled with a marker that
// no fill in the tests writes.
struct Frame {
  static constexpr int kGuardRows = 4;
  static constexpr std::uint8_t kMarker = 0xA5;
  int width, height, pitch;
  std::vector<std::uint8_t> bytes;

  explicit Frame(int w = 640, int h = 480, int p = 640)
      : width(w), height(h), pitch(p),
        bytes(static_cast<std::size_t>(p) * static_cast<std::size_t>(h + 2 * kGuardRows), kMarker) {
    raster_set_frame(w, h, p);
    Raster.raster_dst = pixels();
  }
  ~Frame() { raster_set_frame(640, 480, 640); }

  std::uint8_t* pixels() { return bytes.data() + static_cast<std::size_t>(kGuardRows * pitch); }
  std::uint8_t at(int x, int y) const {
    return bytes[static_cast<std::size_t>((y + kGuardRows) * pitch + x)];
  }
  bool written(int x, int y) const { return at(x, y) != kMarker; }
  // True when nothing outside the visible frame (guard rows, pitch padding) changed.
  bool guards_intact() const {
    for (int y = -kGuardRows; y < height + kGuardRows; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const bool inside = y >= 0 && y < height && x < width;
        if (!inside && bytes[static_cast<std::size_t>((y + kGuardRows) * pitch + x)] != kMarker) {
          return false;
        }
      }
    }
    return true;
  }
  // Columns written on row y, as a list.
  std::vector<int> row_columns(int y) const {
    std::vector<int> cols;
    for (int x = 0; x < width; ++x) {
      if (written(x, y)) cols.push_back(x);
    }
    return cols;
  }
  // First and last rows with any written pixel (-1, -1 when none).
  std::pair<int, int> written_rows() const {
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (written(x, y)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    return {first, last};
  }
};

inline std::vector<int> range(int first, int last) {
  std::vector<int> r;
  for (int i = first; i <= last; ++i) r.push_back(i);
  return r;
}

// 256 x 256 picture whose pixel is its column (u texel), or its row (v texel).
inline std::vector<std::uint8_t> column_picture() {
  std::vector<std::uint8_t> p(65536);
  for (int i = 0; i < 65536; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 0xFF);
  return p;
}
inline std::vector<std::uint8_t> row_picture() {
  std::vector<std::uint8_t> p(65536);
  for (int i = 0; i < 65536; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 8);
  return p;
}

// Runs body() once on every instruction-set path this processor has (the
// plain path always among them), then goes back to the path in use before.
template <typename Body>
void on_every_path(Body&& body) {
  const RasterPath before = raster_path();
  int ran = 0;
  for (RasterPath path : kRasterPaths) {
    if (!raster_use_path(path)) continue;
    ++ran;
    SCOPED_TRACE(raster_path_name(path));
    body();
  }
  raster_use_path(before);
  EXPECT_GE(ran, 1);
}

// Resets the per-polygon settings a test may have left behind.
inline void reset_raster_settings() {
  Raster.span_mode = kSpanTexture;
  Raster.tex_pixels = nullptr;
  Raster.env_pixels = nullptr;
  Raster.refl_table = nullptr;
  Raster.bump_table = nullptr;
  Raster.shade_table = nullptr;
  Raster.intensity_table = nullptr;
}

// How RasterTables fills its tables: each byte table with random values
// below its limit (160 keeps a table's values off the frame marker, so that
// a stray write inside the frame is never taken for it), the bump offsets
// from bump_first upwards over bump_count values, or any 32-bit value when
// bump_count is 0.
struct TableRanges {
  unsigned seed = 1;
  int tex_below = 256;
  int env_below = 256;
  int refl_below = 256;
  int shade_below = 256;
  int intensity_below = 256;  // the rules mask it to 0..127
  std::int32_t bump_first = 0;
  std::uint32_t bump_count = 0;
};

// Every table a span mode reads, full size (reads outside them show up in
// the sanitizer build), with values that tell their entries apart, and a
// 256 x 256 texture picture on a material for the polygon fills.
struct RasterTables {
  std::vector<std::uint8_t> tex = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> env = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> refl = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(32768);
  std::vector<std::uint8_t> intensity = std::vector<std::uint8_t>(65536);
  std::vector<std::int32_t> bump = std::vector<std::int32_t>(65536);
  Image image{};
  Material material{};

  explicit RasterTables(const TableRanges& r) {
    std::mt19937 rng(r.seed);
    auto fill = [&](std::vector<std::uint8_t>& table, int below) {
      for (auto& b : table) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(below));
    };
    fill(tex, r.tex_below);
    fill(env, r.env_below);
    fill(refl, r.refl_below);
    fill(shade, r.shade_below);
    fill(intensity, r.intensity_below);
    for (auto& b : bump)
      b = r.bump_count == 0 ? static_cast<std::int32_t>(rng())
                            : static_cast<std::int32_t>(rng() % r.bump_count) + r.bump_first;
    image.width = image.height = 256;
    image.pixels = tex.data();
    material.texture = &image;
  }
  RasterTables(const RasterTables&) = delete;
  RasterTables& operator=(const RasterTables&) = delete;

  // Clears what earlier tests left, then sets `mode` and every table.
  void install(std::uint8_t mode) {
    reset_raster_settings();
    Raster.span_mode = mode;
    Raster.tex_pixels = tex.data();
    Raster.env_pixels = env.data();
    Raster.refl_table = refl.data();
    Raster.shade_table = shade.data();
    Raster.intensity_table = intensity.data();
    Raster.bump_table = bump.data();
  }
};

// The colour module's shade and intensity tables (which the polygon fills
// install for themselves) and the lighting switch, set to a test's for one
// scope and put back as they were, also when an assertion ends the test.
struct ColourTablesInUse {
  std::uint8_t* shade = ShadeTable;
  std::uint8_t* intensity = IntensityTable;
  std::int32_t lighting = NormalLighting;

  ColourTablesInUse(RasterTables& t, std::int32_t normal_lighting) {
    ShadeTable = t.shade.data();
    IntensityTable = t.intensity.data();
    NormalLighting = normal_lighting;
  }
  ~ColourTablesInUse() {
    ShadeTable = shade;
    IntensityTable = intensity;
    NormalLighting = lighting;
  }
  ColourTablesInUse(const ColourTablesInUse&) = delete;
  ColourTablesInUse& operator=(const ColourTablesInUse&) = delete;
};

}  // namespace rastertest
