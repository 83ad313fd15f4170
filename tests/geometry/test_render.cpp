// Render modes from materials, the depth tree's drawing order, the draw
// dispatch under each render option, and the frame as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "colour/colour.h"
#include "image/image.h"
#include "pipeline_fixture.h"

using namespace fixture;

namespace {

constexpr int kW = 640, kH = 480;
// None of the colours the tests expect equals this byte (0, 33, 50, 60, 77, 99, 141, 198, 255), so
// a pixel that still holds it was not drawn.
constexpr std::uint8_t kUntouched = 0xEE;

// Uniform pictures and tables, so the value of an interior pixel tells which
// pictures and which rule drew it.
constexpr std::uint8_t kTextureColour = 50, kReflectionColour = 60;
// These two fill whole tables rather than pictures: whatever index a fill looks up, the shade
// table yields 77 and the blend table 99.
constexpr std::uint8_t kShaded = 77, kBlended = 99;

// The images hold raw pointers into the vectors beside them, so a copied Maps would still point at
// the pixels of the one it came from. Each test builds its Maps in place and only lends out
// addresses.
struct Maps {
  std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536, kTextureColour);
  std::vector<std::uint8_t> reflection = std::vector<std::uint8_t>(65536, kReflectionColour);
  std::vector<std::int32_t> bump = std::vector<std::int32_t>(65536, 0);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(32768, kShaded);
  std::vector<std::uint8_t> intensity = std::vector<std::uint8_t>(65536, 64);
  std::vector<std::uint8_t> blend = std::vector<std::uint8_t>(65536, kBlended);
  Image tex_image{}, refl_image{}, bump_image{};
  Maps() {
    for (Image* i : {&tex_image, &refl_image, &bump_image}) {
      i->format = 1;
      i->width = i->height = 256;
      i->transparent = -1;
    }
    tex_image.pixels = texture.data();
    refl_image.pixels = reflection.data();
    // The bump picture borrows the texture's bytes. The tests hand over the bump data itself
    // through Material::bump_table and check only that pointer.
    bump_image.pixels = texture.data();
  }
  // Only the three global tables are set here; pictures reach the renderer through materials. The
  // globals point into this object, so it has to outlive every draw that uses them.
  void install() {
    ShadeTable = shade.data();
    IntensityTable = intensity.data();
    ReflectionTable = blend.data();
  }
};

// A polygon with corners already projected: screen positions, depth 100,
// texels and environment coordinates.
struct ScreenPoly {
  // Corners point into v, t and n and at each other. Moving a ScreenPoly keeps those links, since
  // a moved vector keeps its heap block, but a copy would point into the original.
  std::vector<Vertex> v;
  std::vector<Texel> t;
  std::vector<VertexNormal> n;
  std::vector<FaceCorner> c;
  std::vector<FacePlane> plane = std::vector<FacePlane>(1);  // on the heap: survives a move
  // Unlike the vectors' contents, the face lies in the object itself, so its address changes on a
  // move. Pass it to tree_insert only once the polygon has its final place.
  Face face{};
  ScreenPoly(std::vector<std::array<float, 2>> pts, RenderMode mode, Material* mat, float light = 0.0f) {
    const std::size_t k = pts.size();
    // All arrays get their full size before the loop takes addresses; growing them inside it would
    // leave earlier corners with dangling pointers.
    v.resize(k);
    t.resize(k);
    n.resize(k);
    c.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
      v[i].sx = pts[i][0];
      v[i].sy = pts[i][1];
      v[i].vz = 100.0f;
      // One 256th per pixel: column 128 gives 0.5 and column 256 gives 1.0. With uniform pictures
      // the exact texel does not affect the result.
      t[i] = {pts[i][0] / 256.0f, pts[i][1] / 256.0f};
      n[i].eu = n[i].ev = n[i].ew = 0.5f;
      // The chain ends in null at the last corner instead of closing into a ring.
      c[i] = {&v[i], &t[i], &n[i], i + 1 < k ? &c[i + 1] : nullptr};
    }
    // The light sets the flat colour the tests look for: -1 gives 141, 0 gives 198 and 1 gives
    // 255.
    plane_light(plane[0]) = light;
    face.corner_count = static_cast<std::int32_t>(k);
    face.corners = c.data();
    face.plane = plane.data();
    face.material = mat;
    face.render_mode = mode;
  }
};

// The tests probe (200, 150), well inside: at row 150 the sides stand at columns 125 and 275.
// Corner (100, 100) shows the outline, and (400, 400) lies outside.
ScreenPoly triangle(RenderMode mode, Material* mat, float light = 0.0f) {
  return ScreenPoly({{100, 100}, {300, 100}, {200, 300}}, mode, mat, light);
}

// A rectangle over rows 10 to 50, probed at row 30. It has no material, and its callers set
// FlatShading, so only the light decides its colour.
ScreenPoly band(float x0, float x1, float light) {
  return ScreenPoly({{x0, 10}, {x1, 10}, {x1, 50}, {x0, 50}}, 2, nullptr, light);
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_render_state();
    maps.install();
    frame.assign(kW * kH, kUntouched);
  }
  // The tables belong to maps, which is destroyed with the fixture after this returns, so the
  // globals are cleared first and cannot dangle into the next test.
  void TearDown() override {
    ShadeTable = nullptr;
    IntensityTable = nullptr;
    ReflectionTable = nullptr;
    reset_render_state();
  }
  std::uint8_t at(int x, int y) const { return frame[y * kW + x]; }
  Maps maps;
  std::vector<std::uint8_t> frame;
};

}  // namespace

TEST_F(RenderTest, RenderModesFromMaterials) {
  struct Case {
    bool material, texture, bump, reflection;
    std::int32_t shading;
    RenderMode mode;
  };
  // With a texture and no bump, shading 1 gives 10, 2 gives 40 and the other values tried give 24.
  // With a bump, 2 gives 104 and 3 gives 88, while 0 and 4 fall back to 24.
  const Case cases[] = {
      {false, false, false, false, 0, 1},
      {true, false, false, false, 1, 9},
      {true, false, true, false, 2, 9},  // a bump alone maps nothing
      {true, true, false, false, 1, 10},
      {true, true, true, false, 1, 10},  // a bump makes no difference at shading 1
      {true, true, false, false, 2, 40},
      {true, true, false, false, 0, 24},
      {true, true, false, false, 3, 24},
      {true, true, false, false, 255, 24},
      {true, true, true, false, 2, 104},
      {true, true, true, false, 3, 88},
      {true, true, true, false, 4, 24},
      {true, true, true, false, 0, 24},
      {true, false, false, true, 1, 128},
      {true, true, false, true, 2, 136},
      {true, false, true, true, 3, 80},
      {true, true, true, true, 1, 200},
  };
  // Sized once, because the faces keep pointers to these elements.
  std::vector<Material> mats(std::size(cases));
  std::vector<Vec3> pts = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  // Every case gets its own face over the same three vertices, so one call to assign_render_modes
  // covers the whole table.
  std::vector<std::array<int, 3>> tris(std::size(cases), {0, 1, 2});
  auto mesh = make_mesh(pts, tris);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    mats[i].texture = c.texture ? &maps.tex_image : nullptr;
    mats[i].bump = c.bump ? &maps.bump_image : nullptr;
    mats[i].bump_table = c.bump ? maps.bump.data() : nullptr;
    mats[i].reflection = c.reflection ? &maps.refl_image : nullptr;
    mats[i].shading = c.shading;
    mesh->faces[i].material = c.material ? &mats[i] : nullptr;
    // No case expects -5, so a face that the assignment skips fails its check.
    mesh->faces[i].render_mode = -5;
  }
  TestScene scene;
  scene.add(std::move(mesh));
  assign_render_modes(&scene.scene);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(scene.meshes[0]->faces[i].render_mode, cases[i].mode) << "case " << i;
}

TEST_F(RenderTest, FartherPolygonsAreDrawnFirst) {
  // Two bands over the same pixels: the one drawn last shows.
  FlatShading = 1;
  // Both insertion orders have to give the same picture, which shows that the key decides and not
  // the order of arrival.
  for (bool near_first : {false, true}) {
    frame.assign(kW * kH, kUntouched);
    // The tree must start anew on each pass: the polygons of the previous pass no longer exist.
    frame_begin(frame.data());
    ScreenPoly far_band = band(0, 100, -1.0f);   // colour 141
    ScreenPoly near_band = band(0, 100, 1.0f);   // colour 255
    if (near_first) {
      tree_insert(&near_band.face, 50.0f);
      tree_insert(&far_band.face, 100.0f);
    } else {
      tree_insert(&far_band.face, 100.0f);
      tree_insert(&near_band.face, 50.0f);
    }
    draw_tree();
    EXPECT_EQ(at(50, 30), 255) << near_first;
  }
}

TEST_F(RenderTest, EqualKeysAreDrawnInInsertionOrder) {
  // Bands over columns 0-30, 10-40 and 20-50: columns 15, 25 and 35 show which
  // of two or three overlapping bands came last.
  FlatShading = 1;
  const float light_of[3] = {-1.0f, 0.0f, 1.0f};  // colours 141, 198, 255
  frame_begin(frame.data());
  ScreenPoly a = band(0, 30, light_of[0]);
  ScreenPoly b = band(10, 40, light_of[1]);
  ScreenPoly c = band(20, 50, light_of[2]);
  tree_insert(&a.face, 70.0f);
  tree_insert(&b.face, 70.0f);
  tree_insert(&c.face, 70.0f);
  draw_tree();
  // Column 5 lies in a alone, 15 in a and b, 25 in all three, 35 in b and c. Drawn in reverse,
  // columns 15 and 25 would show 141 and column 35 would show 198.
  EXPECT_EQ(at(5, 30), 141);
  EXPECT_EQ(at(15, 30), 198);
  EXPECT_EQ(at(25, 30), 255);
  EXPECT_EQ(at(35, 30), 255);
  // The tree itself: each later equal key lies on the near side of the
  // earlier ones, and the three stand balanced, the middle one at the root.
  ASSERT_EQ(sort_root->poly, &b.face);
  ASSERT_NE(sort_root->far, nullptr);
  ASSERT_NE(sort_root->near, nullptr);
  EXPECT_EQ(sort_root->far->poly, &a.face);
  EXPECT_EQ(sort_root->near->poly, &c.face);
}

TEST_F(RenderTest, MixedKeysDrawFromFarToNear) {
  // Keys inserted in an awkward order. The k-th polygon to be drawn (by
  // decreasing key, equal keys in insertion order) covers columns 0 to
  // 89 - 10k, so column 85 - 10k shows it only when the order is right.
  FlatShading = 1;
  const float keys[] = {40, 90, 10, 90, 60, 10, 75};
  // Indices into keys in drawing order: the two 90s (1, 3), then 75 (6), 60 (4), 40 (0) and the
  // two 10s (2, 5).
  const std::size_t expected[] = {1, 3, 6, 4, 0, 2, 5};
  std::vector<ScreenPoly> polys;
  polys.reserve(std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    // Finds the place of polygon i in the drawing order; the search ends because expected holds
    // every index once. Polygon 0 is found at k = 4, so its band ends at column 50.
    std::size_t k = 0;
    while (expected[k] != i) ++k;
    polys.push_back(band(0, 90.0f - 10.0f * k, -1.0f + 0.25f * i));
  }
  frame_begin(frame.data());
  for (std::size_t i = 0; i < std::size(keys); ++i) tree_insert(&polys[i].face, keys[i]);
  draw_tree();
  // For k = 4 the probe is column 45: bands 0 to 4 cover it and band 5 ends at 40, so the colour
  // must be that of polygon 0. A band drawn too late would hide it.
  for (std::size_t k = 0; k < std::size(expected); ++k)
    EXPECT_EQ(at(static_cast<int>(85 - 10 * k), 30), flat_colour(-1.0f + 0.25f * expected[k])) << k;
}

TEST_F(RenderTest, DispatchUnderEachRenderOption) {
  enum Fill { Outline, Flat, Texture, Reflection, Shaded, Blended, Nothing };
  struct Case {
    const char* name;
    RenderMode mode;
    int flat, restrict_modes, gouraud;
    Fill fill;
    int span_mode;  // -1: not a textured fill
  };
  // Flat shading beats the other options, as "flat 200" sets all three. Restriction drops lighting
  // and bumps: 200 goes from span mode 192 to 128, and 80 is only outlined. The Gouraud override
  // moves 24 from 16 to 32 and 88 from 80 to 96, but leaves 200 at 192.
  const Case cases[] = {
      {"1", 1, 0, 0, 0, Outline, -1},
      {"9", 9, 0, 0, 0, Outline, -1},
      {"10", 10, 0, 0, 0, Texture, 8},
      {"24", 24, 0, 0, 0, Shaded, 16},
      {"40", 40, 0, 0, 0, Shaded, 32},
      {"80", 80, 0, 0, 0, Reflection, 64},
      {"88", 88, 0, 0, 0, Shaded, 80},
      {"104", 104, 0, 0, 0, Shaded, 96},
      {"128", 128, 0, 0, 0, Reflection, 8},
      {"136", 136, 0, 0, 0, Blended, 128},
      {"200", 200, 0, 0, 0, Blended, 192},
      {"unknown 96", 96, 0, 0, 0, Outline, -1},
      {"unknown 0", 0, 0, 0, 0, Outline, -1},
      {"flat 1", 1, 1, 0, 0, Flat, -1},
      {"flat 200", 200, 1, 1, 1, Flat, -1},
      {"flat 10", 10, 1, 0, 0, Flat, -1},
      {"restrict 1", 1, 0, 1, 0, Outline, -1},
      {"restrict 9", 9, 0, 1, 0, Outline, -1},
      {"restrict 10", 10, 0, 1, 0, Texture, 8},
      {"restrict 24", 24, 0, 1, 0, Texture, 8},
      {"restrict 40", 40, 0, 1, 0, Texture, 8},
      {"restrict 80", 80, 0, 1, 0, Outline, -1},
      {"restrict 88", 88, 0, 1, 0, Texture, 8},
      {"restrict 104", 104, 0, 1, 0, Texture, 8},
      {"restrict 128", 128, 0, 1, 0, Reflection, 8},
      {"restrict 136", 136, 0, 1, 0, Blended, 128},
      {"restrict 200", 200, 0, 1, 0, Blended, 128},
      {"restrict wins over gouraud", 24, 0, 1, 1, Texture, 8},
      {"gouraud 24", 24, 0, 0, 1, Shaded, 32},
      {"gouraud 88", 88, 0, 0, 1, Shaded, 96},
      {"gouraud 80", 80, 0, 0, 1, Outline, -1},
      {"gouraud 200", 200, 0, 0, 1, Blended, 192},
      {"gouraud 10", 10, 0, 0, 1, Texture, 8},
  };
  Material full{};
  full.texture = &maps.tex_image;
  full.reflection = &maps.refl_image;
  full.bump = &maps.bump_image;
  full.bump_table = maps.bump.data();
  Material bare{};  // no pictures at all
  for (const Case& c : cases) {
    frame.assign(kW * kH, kUntouched);
    FlatShading = c.flat;
    RestrictRenderModes = c.restrict_modes;
    GouraudOverride = c.gouraud;
    // A value no fill in the table sets, so a leftover from the previous case cannot pass for a
    // result.
    Raster.span_mode = 0xFF;
    // Modes 1 and 9 get the materials that lead to them. The others get every picture, so an
    // outline there comes from the mode and the options, not from a missing picture.
    Material* mat = c.mode == 1 ? nullptr : (c.mode == 9 ? &bare : &full);
    ScreenPoly p = triangle(c.mode, mat, 0.0f);
    const int drawn = draw_polygon(&p.face, frame.data());
    EXPECT_EQ(drawn, 1) << c.name;
    EXPECT_EQ(Raster.raster_dst, frame.data()) << c.name;
    const std::uint8_t inside = at(200, 150);
    switch (c.fill) {
      case Outline:
        // The outline fill also writes its interior, with 0; an interior left at kUntouched would
        // fail.
        EXPECT_EQ(inside, 0) << c.name;
        EXPECT_EQ(at(100, 100), 198) << c.name;  // an edge in the flat colour
        break;
      case Flat: EXPECT_EQ(inside, 198) << c.name; break;
      case Texture: EXPECT_EQ(inside, kTextureColour) << c.name; break;
      case Reflection: EXPECT_EQ(inside, kReflectionColour) << c.name; break;
      case Shaded: EXPECT_EQ(inside, kShaded) << c.name; break;
      case Blended: EXPECT_EQ(inside, kBlended) << c.name; break;
      case Nothing: EXPECT_EQ(inside, kUntouched) << c.name; break;
    }
    EXPECT_EQ(at(400, 400), kUntouched) << c.name;
    if (c.span_mode >= 0) {
      EXPECT_EQ(Raster.span_mode, c.span_mode) << c.name;
    } else {
      EXPECT_EQ(Raster.span_mode, 0xFF) << c.name;  // untouched by the untextured fills
    }
  }
}

TEST_F(RenderTest, DispatchSetsThePicturesAndTablesOfEachRow) {
  Material full{};
  full.texture = &maps.tex_image;
  full.reflection = &maps.refl_image;
  full.bump = &maps.bump_image;
  full.bump_table = maps.bump.data();
  // A second table of full size, told apart by its address: it shows whether a row replaced the
  // bump pointer, and reading it stays in range.
  const std::vector<std::int32_t> other_table(65536, 0);
  const std::int32_t* other_bump = other_table.data();
  struct Case {
    RenderMode mode;
    const std::uint8_t* tex;
    bool sets_bump, sets_env;
  };
  const Case cases[] = {
      {10, maps.texture.data(), false, false}, {128, maps.reflection.data(), false, false},
      {24, maps.texture.data(), false, false}, {80, maps.reflection.data(), true, false},
      {88, maps.texture.data(), true, false},  {136, maps.texture.data(), false, true},
      {200, maps.texture.data(), true, true},  {40, maps.texture.data(), false, false},
      {104, maps.texture.data(), true, false},
  };
  for (const Case& c : cases) {
    // Reset for each row, because the dispatch leaves alone what a mode does not use; otherwise
    // the pointers set for 200 would still be there for 40.
    Raster.bump_table = other_bump;
    Raster.env_pixels = nullptr;
    Raster.refl_table = nullptr;
    ScreenPoly p = triangle(c.mode, &full);
    draw_polygon(&p.face, frame.data());
    EXPECT_EQ(Raster.tex_pixels, c.tex) << c.mode;
    EXPECT_EQ(Raster.bump_table, c.sets_bump ? maps.bump.data() : other_bump) << c.mode;
    EXPECT_EQ(Raster.env_pixels, c.sets_env ? maps.reflection.data() : nullptr) << c.mode;
    EXPECT_EQ(Raster.refl_table, c.sets_env ? maps.blend.data() : nullptr) << c.mode;
  }
}

TEST_F(RenderTest, ModeWithAMissingPictureIsOutlined) {
  // A texture that failed to load, or one that is not 256x256, counts as
  // absent: the face is outlined instead of read through.
  std::vector<std::uint8_t> small(64 * 64, 5);
  // It holds 4,096 bytes where a 256x256 picture has 65,536, so a fill that took it for full size
  // would read far past its end.
  Image small_image{};
  small_image.width = small_image.height = 64;
  small_image.pixels = small.data();
  Material broken{};
  broken.texture = &small_image;
  for (RenderMode mode : {10, 24, 40, 136}) {
    // Restriction turns 24 and 40 into the plain texture fill, which has to refuse the picture as
    // well.
    for (int restrict_modes : {0, 1}) {
      frame.assign(kW * kH, kUntouched);
      RestrictRenderModes = restrict_modes;
      ScreenPoly p = triangle(mode, &broken);
      EXPECT_EQ(draw_polygon(&p.face, frame.data()), 1) << mode;
      EXPECT_EQ(at(200, 150), 0) << mode;
      EXPECT_EQ(at(100, 100), 198) << mode;
    }
  }
}

TEST_F(RenderTest, TextureWithReflectionWithoutATableShowsTheTexture) {
  // SetUp installed the blend table, so it is taken away here. The expected pixel is then 50, the
  // texture's own, instead of the blended 99.
  ReflectionTable = nullptr;
  Material full{};
  full.texture = &maps.tex_image;
  full.reflection = &maps.refl_image;
  for (RenderMode mode : {136, 200}) {
    ScreenPoly p = triangle(mode, &full);
    EXPECT_EQ(draw_polygon(&p.face, frame.data()), 1);
    EXPECT_EQ(at(200, 150), kTextureColour) << mode;
  }
}

TEST_F(RenderTest, FarthestModeTenPolygonBecomesTheSprite) {
  SpritePart = 1;
  sprite_request = 1;
  Material mat{};
  mat.texture = &maps.tex_image;
  frame_begin(frame.data());
  ScreenPoly far_poly({{300, 200}, {340, 200}, {320, 240}}, 10, &mat);
  ScreenPoly near_poly({{500, 400}, {560, 400}, {530, 460}}, 10, &mat);
  // The near polygon goes in first, so the far one can become the sprite only through its key.
  tree_insert(&near_poly.face, 20.0f);
  tree_insert(&far_poly.face, 80.0f);
  draw_tree();
  // Drawing the sprite uses up the request.
  EXPECT_EQ(sprite_request, 0);
  // 256x256 around the far polygon's first corner (300, 200).
  EXPECT_EQ(at(172, 72), kTextureColour);
  // The square runs from 300 - 128 = 172 to 427 across and from 200 - 128 = 72 to 327 down, both
  // ends included; the next two checks lie one column outside.
  EXPECT_EQ(at(427, 327), kTextureColour);
  EXPECT_EQ(at(171, 72), kUntouched);
  EXPECT_EQ(at(428, 327), kUntouched);
  // The nearer one is not drawn at all.
  EXPECT_EQ(at(530, 420), kUntouched);
}

TEST_F(RenderTest, EmptyFrameLeavesTheBufferAlone) {
  Material mat{};
  mat.texture = &maps.tex_image;
  TestScene scene;
  scene.add(make_box({0, 0, 0}, {1, 1, 1}, &mat));
  assign_render_modes(&scene.scene);
  // Looking away from the box.
  Camera view = camera_at({0, 0, -10}, {0, 0, -20});
  render_scene(&scene.scene, &view, &view, frame.data());
  EXPECT_EQ(sort_root, nullptr);
  // The renderer does not clear the frame itself: with nothing in view, even the background keeps
  // its old bytes.
  for (std::uint8_t b : frame) ASSERT_EQ(b, kUntouched);
}

TEST_F(RenderTest, MeshesShareOneTree) {
  // A far box behind a near one, the far one listed first: the near one covers
  // it where they overlap, whichever order they come in.
  Material mat_far{}, mat_near{};
  // Never installed: only its texture is used, and the global tables stay those of the fixture.
  Maps other;
  std::fill(other.texture.begin(), other.texture.end(), std::uint8_t(33));
  mat_far.texture = &other.tex_image;
  mat_near.texture = &maps.tex_image;
  // Under restriction a textured face shows its plain texels whatever its shading, so the two
  // boxes can be told apart by 50 and 33.
  RestrictRenderModes = 1;
  for (bool far_first : {true, false}) {
    TestScene scene;
    auto far_box = make_box({0, 0, 20}, {6, 6, 1}, &mat_far);
    auto near_box = make_box({0, 0, 5}, {1, 1, 1}, &mat_near);
    if (far_first) {
      scene.add(std::move(far_box));
      scene.add(std::move(near_box));
    } else {
      scene.add(std::move(near_box));
      scene.add(std::move(far_box));
    }
    assign_render_modes(&scene.scene);
    Camera view = camera_at({0, 0, -10}, {0, 0, 0});
    frame.assign(kW * kH, kUntouched);
    // Neither material has a reflection, so no environment camera is given.
    render_scene(&scene.scene, &view, nullptr, frame.data());
    EXPECT_EQ(at(320, 240), kTextureColour) << far_first;
    EXPECT_EQ(at(320, 120), 33) << far_first;  // only the far box there
  }
}

using RenderDeathTest = RenderTest;

TEST_F(RenderDeathTest, TreeArenaIsCheckedBeforeEveryNode) {
  ScreenPoly p = triangle(1, nullptr);
  frame_begin(frame.data());
  // Keys in depth order, which the tree stays balanced for.
  const std::size_t capacity = bin_tree_capacity;
  // One face can stand in many nodes, so a single polygon is enough to use up the arena. Filling
  // it exactly must still succeed.
  for (std::size_t i = 0; i < capacity; ++i) tree_insert(&p.face, float(i));
  EXPECT_EQ(bin_tree_cursor, capacity);
  // The insertion runs in a child process, so the abort does not end the test run.
  EXPECT_DEATH(tree_insert(&p.face, 1.0f), "^Abort!");
}
