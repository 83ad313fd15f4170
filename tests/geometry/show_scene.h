// A small scene of the show's kind, built in memory: a textured box, an
// environment-mapped smooth sphere, a floor grid without material and a box
// whose texture is blended with a reflection. Pictures are generated here;
// palette, shade, reflection and intensity tables come from the colour module,
// as scene preparation makes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "colour/colour.h"
#include "image/image.h"
#include "pipeline_fixture.h"

namespace fixture {

struct Picture {
  Image image{};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
  Picture() {
    image.format = 1;
    image.width = image.height = 256;
    image.colour_count = 256;
    image.transparent = -1;
    image.pixels = pixels.data();
    image.palette = palette.data();
  }
  void set(int i, int r, int g, int b) {
    palette[3 * i] = static_cast<std::uint8_t>(r);
    palette[3 * i + 1] = static_cast<std::uint8_t>(g);
    palette[3 * i + 2] = static_cast<std::uint8_t>(b);
  }
};

// Orange and blue bevelled tiles.
inline void paint_checker(Picture& p) {
  for (int i = 0; i < 32; ++i) {
    p.set(i, 90 + i * 5, 40 + i * 4, 10 + i);
    p.set(32 + i, 10 + i * 2, 30 + i * 3, 80 + i * 5);
  }
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int base = (((x >> 5) + (y >> 5)) & 1) ? 32 : 0;
      const int ex = std::abs((x & 31) - 16), ey = std::abs((y & 31) - 16);
      p.pixels[y * 256 + x] = static_cast<std::uint8_t>(base + 31 - (ex > ey ? ex : ey));
    }
  // The first picture's palette is the start of the scene palette: entry 0
  // (unused by the pixels) is black, the colour of empty pixels and outline
  // interiors, and entries 141..255 a ramp for the flat and outline colours.
  p.set(0, 0, 0, 0);
  for (int i = 141; i < 256; ++i) p.set(i, 40 + (i - 141) * 9 / 5, 50 + (i - 141) * 9 / 5, 90 + (i - 141) * 7 / 5);
}

// Ground in the upper half, sky in the lower half, a bright sun: environment
// coordinates grow towards the top of the screen, so on a sphere the sky
// shows above the horizon.
inline void paint_environment(Picture& p) {
  for (int i = 0; i < 16; ++i) {
    p.set(i, 50 + i * 4, 35 + i * 3, 20 + i * 2);         // ground, lighter at the horizon
    p.set(16 + i, 230 - i * 11, 235 - i * 9, 250 - i * 5);  // sky, deeper away from it
  }
  p.set(32, 255, 250, 200);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // The horizon sits off the middle row: the side faces of a box look
      // straight across and would land on it exactly.
      int c = y < 120 ? y * 16 / 120 : 16 + (y - 120) / 9;
      const int dx = x - 90, dy = y - 190;
      if (dx * dx + dy * dy < 300) c = 32;
      p.pixels[y * 256 + x] = static_cast<std::uint8_t>(c);
    }
}

// Green diagonal stripes.
inline void paint_stripes(Picture& p) {
  for (int i = 0; i < 16; ++i) p.set(i, 20 + i * 6, 80 + i * 10, 30 + i * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) p.pixels[y * 256 + x] = static_cast<std::uint8_t>(((x + y) >> 3) & 15);
}

struct ShowScene {
  TestScene meshes;
  Picture checker, environment, glass_environment, stripes;
  Material box_mat{}, chrome_mat{}, glass_mat{};
  std::vector<Material*> material_ptrs;
  char box_name[16] = "checker.gif", chrome_name[16] = "chrome.gif", glass_name[16] = "glass.gif",
       glass_env_name[16] = "glassenv.gif";
  std::uint8_t* palette = nullptr;
  std::uint8_t* shade = nullptr;
  std::uint8_t* reflection = nullptr;

  // The tables are made once per process (the colour module keeps the
  // intensity table as a global).
  void build(int sphere_rings = 14, int sphere_segments = 24, int floor_cells = 16) {
    paint_checker(checker);
    paint_environment(environment);
    // A picture is remapped once, so the two materials have one each.
    paint_environment(glass_environment);
    paint_stripes(stripes);
    box_mat.texture = &checker.image;
    box_mat.texture_file = box_name;
    box_mat.shading = 0;
    chrome_mat.reflection = &environment.image;
    chrome_mat.reflection_file = chrome_name;
    glass_mat.texture = &stripes.image;
    glass_mat.texture_file = glass_name;
    glass_mat.reflection = &glass_environment.image;
    glass_mat.reflection_file = glass_env_name;

    meshes.add(make_box({-2.6f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, &box_mat));
    meshes.add(make_sphere({0.4f, -0.3f, 1.0f}, 1.3f, sphere_rings, sphere_segments, &chrome_mat));
    meshes.add(make_box({3.0f, 0.2f, -0.6f}, {0.8f, 0.8f, 0.8f}, &glass_mat));
    // The floor, facing up (scene y grows downwards on the screen).
    std::vector<Vec3> pts;
    std::vector<std::array<int, 3>> tris;
    const int n = floor_cells;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) pts.push_back({-6.0f + 12.0f * j / n, 1.0f, -5.0f + 11.0f * i / n});
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const int a = i * (n + 1) + j, b = a + 1, c = a + n + 1, d = c + 1;
        tris.push_back({a, b, d});
        tris.push_back({a, d, c});
      }
    meshes.add(make_mesh(pts, tris, {}, nullptr, true, {0.0f, 10.0f, 0.0f}));

    // The mesh matrices are not the identity in a loaded scene: move the
    // glass box by a rigid turn about its own centre.
    Mesh& glass = meshes.meshes[2]->mesh;
    const float a = 0.5f, c = std::cos(a), s = std::sin(a);
    // Vertices are stored in local coordinates: undo the turn on the points.
    for (std::int32_t i = 0; i < glass.vertex_count; ++i) {
      Vertex& v = glass.vertices[i];
      const float x = v.x - 3.0f, z = v.z + 0.6f;
      v.x = c * x + s * z;
      v.z = -s * x + c * z;
    }
    for (std::int32_t i = 0; i < glass.face_count; ++i) {
      FacePlane& p = glass.planes[i];
      const float nx = p.nx, nz = p.nz;
      p.nx = c * nx + s * nz;
      p.nz = -s * nx + c * nz;
      const Vertex& v0 = *glass.faces[i].corners->vertex;
      p.d = -(p.nx * v0.x + p.ny * v0.y + p.nz * v0.z);
    }
    for (std::int32_t i = 0; i < glass.normal_count; ++i) {
      VertexNormal& nn = glass.normals[i];
      const float nx = nn.nx, nz = nn.nz;
      nn.nx = c * nx + s * nz;
      nn.nz = -s * nx + c * nz;
    }
    float* m = glass.matrix;
    mat_identity(m);
    m[0] = c; m[2] = s; m[8] = -s; m[10] = c;  // local -> world turn
    m[12] = 3.0f; m[14] = -0.6f;

    material_ptrs = {&box_mat, &chrome_mat, &glass_mat};
    meshes.scene.material_count = 3;
    meshes.scene.material_capacity = 3;
    meshes.scene.materials = material_ptrs.data();

    palette = make_palette(&meshes.scene);
    remap_textures(&meshes.scene, palette);
    shade = make_shade_table(palette);
    reflection = make_reflection_table(palette);
    if (!IntensityTable) make_intensity_table();
    assign_render_modes(&meshes.scene);
  }

  void install() const {
    CurrentPalette = palette;
    ShadeTable = shade;
    ReflectionTable = reflection;
  }

  Scene* scene() { return &meshes.scene; }
};

// The one show scene of a test process, built on first use and kept (its
// tables are the colour module's globals).
inline ShowScene& shared_show_scene() {
  static ShowScene* s = [] {
    auto* built = new ShowScene;
    built->build();
    return built;
  }();
  return *s;
}

}  // namespace fixture
