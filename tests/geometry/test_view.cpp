// Per-mesh view set-up, outside codes, back faces, trivial rejects, clipping,
// lighting, projection stamps and the polygon arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/image.h"
#include "pipeline_fixture.h"

using namespace fixture;

namespace {

std::vector<std::uint8_t> frame(640 * 480);

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_render_state();
    cam = identity_camera();
    begin_identity_frame(cam, frame.data());
  }
  Camera cam{};
};

// One corner of a vertex, for vertex_outcode.
struct LoneCorner {
  Vertex v{};
  float dist[4]{};
  VertexNormal n{};
  FaceCorner c{};
  explicit LoneCorner(Vec3 p) {
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.plane_dist = dist;
    c.vertex = &v;
    c.normal = &n;
  }
};

// A triangle given by screen positions (clockwise on screen, so facing the eye)
// at depth z.
std::unique_ptr<TestMesh> screen_triangle(std::array<std::array<float, 2>, 3> s, float z = 100.0f,
                                          Material* mat = nullptr) {
  std::vector<Vec3> pts;
  for (auto& p : s) pts.push_back(on_screen(p[0], p[1], z));
  return make_mesh(pts, {{0, 1, 2}}, {{0, 0}, {1, 0}, {0, 1}}, mat);
}

std::vector<Vertex*> corner_vertices(const Face* f) {
  std::vector<Vertex*> out;
  for (const FaceCorner* c = f->corners; c; c = c->next) out.push_back(c->vertex);
  return out;
}

}  // namespace

TEST_F(ViewTest, SidePlanesAt640x480) {
  const float expected[4][3] = {
      {-0.8950f, 0.0f, 0.4460f}, {0.8945f, 0.0f, 0.4471f}, {0.0f, 0.9369f, 0.3497f}, {0.0f, -0.9364f, 0.3510f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(clip_planes[k].a, expected[k][0], 1e-4) << k;
    EXPECT_NEAR(clip_planes[k].b, expected[k][1], 1e-4) << k;
    EXPECT_NEAR(clip_planes[k].c, expected[k][2], 1e-4) << k;
    EXPECT_FLOAT_EQ(clip_planes[k].d, 0.0f) << k;
  }
}

TEST_F(ViewTest, OutsideCodesAtTheScreenEdges) {
  struct Case {
    float sx, sy;
    std::int32_t code;
  };
  const Case cases[] = {
      {638.95f, 240.0f, 1},  {638.85f, 240.0f, 0},  // right edge at column 638.9
      {0.05f, 240.0f, 2},    {0.15f, 240.0f, 0},    // left edge at column 0.1
      {320.0f, 478.95f, 4},  {320.0f, 478.85f, 0},  // bottom edge at row 478.9
      {320.0f, 0.05f, 8},    {320.0f, 0.15f, 0},    // top edge at row 0.1
      {700.0f, -20.0f, 9},   {-5.0f, 500.0f, 6},    // beyond two edges at once
  };
  for (float z : {1.0f, 100.0f, 5000.0f}) {
    for (const Case& c : cases) {
      LoneCorner lc(on_screen(c.sx, c.sy, z));
      EXPECT_EQ(vertex_outcode(&lc.c), c.code) << c.sx << "," << c.sy << " z " << z;
      EXPECT_EQ(lc.v.clip_stamp, frame_count);
    }
  }
}

TEST_F(ViewTest, PointsBehindTheEyeAreOutside) {
  for (Vec3 p : {Vec3{0, 0, -10}, Vec3{5, 3, -1}, Vec3{-100, 50, -0.01f}}) {
    LoneCorner lc(p);
    EXPECT_NE(vertex_outcode(&lc.c), 0) << p.x << "," << p.y << "," << p.z;
  }
}

TEST_F(ViewTest, PlanesFollowTheCameraIntoTheMesh) {
  // Camera at (10, 20, 30) looking along -x, mesh moved by (5, 0, 0): a point
  // straight ahead of the eye is inside, one behind it is not.
  Camera c = camera_at({10, 20, 30}, {0, 20, 30});
  float mesh[16];
  mat_identity(mesh);
  mesh[12] = 5.0f;
  frame_begin(frame.data());
  begin_mesh(c.matrix, c.matrix, mesh);
  EXPECT_NEAR(view_to_obj[12], 5.0f, 1e-4);
  EXPECT_NEAR(view_to_obj[13], 20.0f, 1e-4);
  EXPECT_NEAR(view_to_obj[14], 30.0f, 1e-4);
  LoneCorner ahead({-20, 20, 30}), behind({40, 20, 30});
  EXPECT_EQ(vertex_outcode(&ahead.c), 0);
  EXPECT_NE(vertex_outcode(&behind.c), 0);
}

TEST_F(ViewTest, TransformPlaneMovesThePlaneToTheImageOfTheOrigin) {
  float m[16];
  mat_identity(m);
  // Rotation of 90 degrees about z (x -> y), then a move to (1, 2, 3).
  m[0] = 0; m[1] = 1; m[4] = -1; m[5] = 0;
  m[12] = 1; m[13] = 2; m[14] = 3;
  ClipPlane p{1, 0, 0, 0};
  transform_plane(p, m);
  EXPECT_FLOAT_EQ(p.a, 0.0f);
  EXPECT_FLOAT_EQ(p.b, 1.0f);
  EXPECT_FLOAT_EQ(p.c, 0.0f);
  EXPECT_FLOAT_EQ(p.d, -2.0f);
}

TEST_F(ViewTest, BackFacesAreDroppedBeforeAnyCornerWork) {
  struct Case {
    const char* name;
    std::array<int, 3> order;  // corner order: reversed turns the normal away
    int expected;
  };
  const Case cases[] = {{"front", {0, 1, 2}, 1}, {"back", {0, 2, 1}, 0}};
  const std::vector<Vec3> pts = {on_screen(100, 100, 100), on_screen(300, 120, 100),
                                 on_screen(150, 300, 100)};
  for (const Case& c : cases) {
    begin_identity_frame(cam, frame.data());
    auto m = make_mesh(pts, {c.order});
    const std::size_t used = polygon_buf_cursor;
    EXPECT_EQ(process_face(&m->faces[0]), c.expected) << c.name;
    EXPECT_EQ(polygon_buf_cursor, used) << c.name;
    EXPECT_EQ(bin_tree_cursor, std::size_t(c.expected)) << c.name;
    // A back face never reaches the outside codes.
    EXPECT_EQ(m->vertices[0].clip_stamp, c.expected ? frame_count : 0) << c.name;
  }
}

TEST_F(ViewTest, FaceWhosePlanePassesThroughTheEyeIsKept) {
  // Edge-on triangle in the plane x = 0, which holds the eye.
  auto m = make_mesh({{0, 0, 10}, {0, 5, 20}, {0, -5, 20}}, {{0, 1, 2}});
  ASSERT_FLOAT_EQ(m->planes[0].d, 0.0f);
  EXPECT_EQ(process_face(&m->faces[0]), 1);
}

TEST_F(ViewTest, TrivialRejectsAllocateNothing) {
  struct Case {
    const char* name;
    std::array<std::array<float, 2>, 3> s;
  };
  const Case cases[] = {
      {"right", {{{700, 100}, {900, 120}, {750, 300}}}},
      {"left", {{{-300, 100}, {-10, 120}, {-150, 300}}}},
      {"above", {{{100, -300}, {300, -200}, {150, -5}}}},
      {"below", {{{100, 500}, {300, 520}, {150, 700}}}},
  };
  for (const Case& c : cases) {
    auto m = screen_triangle(c.s);
    const std::size_t used = polygon_buf_cursor, nodes = bin_tree_cursor;
    EXPECT_EQ(process_face(&m->faces[0]), 0) << c.name;
    EXPECT_EQ(polygon_buf_cursor, used) << c.name;
    EXPECT_EQ(bin_tree_cursor, nodes) << c.name;
    EXPECT_EQ(m->vertices[0].view_stamp, 0) << c.name;
  }
  // Entirely behind the eye: a triangle facing the eye at z = -100.
  auto behind = make_mesh({{0, 0, -100}, {-50, 0, -100}, {0, 50, -100}}, {{0, 2, 1}});
  ASSERT_GE(behind->planes[0].d + 0.0f, 0.0f);
  const std::size_t used = polygon_buf_cursor;
  EXPECT_EQ(process_face(&behind->faces[0]), 0);
  EXPECT_EQ(polygon_buf_cursor, used);
}

TEST_F(ViewTest, FaceOnScreenIsInsertedAsTheLoadedFace) {
  auto m = screen_triangle({{{100, 100}, {300, 120}, {150, 300}}}, 50.0f);
  const std::size_t used = polygon_buf_cursor;
  ASSERT_EQ(process_face(&m->faces[0]), 1);
  EXPECT_EQ(polygon_buf_cursor, used);
  ASSERT_NE(sort_root, nullptr);
  EXPECT_EQ(sort_root->poly, &m->faces[0]);
  EXPECT_NEAR(sort_root->key, 50.0f, 1e-3);
  EXPECT_NEAR(m->vertices[0].sx, 100.0f, 1e-3);
  EXPECT_NEAR(m->vertices[0].sy, 100.0f, 1e-3);
  EXPECT_NEAR(m->vertices[1].sx, 300.0f, 1e-3);
  EXPECT_NEAR(m->vertices[2].sy, 300.0f, 1e-3);
}

TEST_F(ViewTest, DepthKeyIsTheFarthestCorner) {
  std::vector<Vec3> pts = {on_screen(100, 100, 30), on_screen(300, 120, 80), on_screen(150, 300, 55)};
  auto m = make_mesh(pts, {{0, 1, 2}});
  ASSERT_EQ(process_face(&m->faces[0]), 1);
  EXPECT_NEAR(sort_root->key, 80.0f, 1e-3);
}

TEST_F(ViewTest, ClippedPolygonsKeepCornerOrder) {
  struct Case {
    const char* name;
    std::array<std::array<float, 2>, 3> s;
    // The loaded corners expected in the result, by index, and -1 for a new
    // corner, in order.
    std::vector<int> layout;
  };
  const Case cases[] = {
      // Corner 0 beyond the left edge: new corners take its place.
      {"one out left", {{{-100, 200}, {300, 100}, {300, 400}}}, {-1, 1, 2, -1}},
      {"middle out right", {{{100, 100}, {800, 250}, {100, 400}}}, {0, -1, -1, 2}},
      {"last out bottom", {{{100, 100}, {400, 150}, {300, 700}}}, {0, 1, -1, -1}},
      // Only corner 2 inside.
      {"two out top", {{{100, -100}, {400, -150}, {300, 300}}}, {-1, 2, -1}},
      // Corner 0 beyond the top-left corner of the screen, cut by two planes.
      {"cut twice", {{{-50, -50}, {300, 20}, {20, 300}}}, {-1, 1, 2, -1, -1}},
  };
  for (const Case& c : cases) {
    begin_identity_frame(cam, frame.data());
    auto m = screen_triangle(c.s);
    ASSERT_EQ(process_face(&m->faces[0]), 1) << c.name;
    const Face* out = sort_root->poly;
    ASSERT_NE(out, &m->faces[0]) << c.name;
    EXPECT_EQ(out->plane, &m->planes[0]) << c.name;
    auto vs = corner_vertices(out);
    ASSERT_EQ(vs.size(), c.layout.size()) << c.name;
    EXPECT_EQ(out->corner_count, static_cast<std::int32_t>(vs.size())) << c.name;
    for (std::size_t i = 0; i < vs.size(); ++i) {
      if (c.layout[i] >= 0) {
        EXPECT_EQ(vs[i], &m->vertices[c.layout[i]]) << c.name << " corner " << i;
      } else {
        EXPECT_TRUE(vs[i] < m->vertices.data() || vs[i] >= m->vertices.data() + 3) << c.name << " " << i;
      }
      // Every corner of the result lies on the screen (within rounding).
      EXPECT_GE(vs[i]->sx, 0.1f - 1e-3f) << c.name << " " << i;
      EXPECT_LE(vs[i]->sx, 638.9f + 1e-3f) << c.name << " " << i;
      EXPECT_GE(vs[i]->sy, 0.1f - 1e-3f) << c.name << " " << i;
      EXPECT_LE(vs[i]->sy, 478.9f + 1e-3f) << c.name << " " << i;
    }
  }
}

TEST_F(ViewTest, NewCornerInterpolatesPositionTexelAndEnvironment) {
  auto m = screen_triangle({{{-100, 200}, {300, 100}, {300, 400}}});
  ASSERT_EQ(process_face(&m->faces[0]), 1);
  const Face* out = sort_root->poly;
  const FaceCorner* first = out->corners;  // on the edge from corner 0 to 1
  const FaceCorner* last = first->next->next->next;  // on the edge from corner 2 to 0
  // Column 0.1 along x from -100 to 300: t = 100.1 / 400.
  const float t = 100.1f / 400.0f;
  EXPECT_NEAR(first->vertex->sx, 0.1f, 1e-3);
  EXPECT_NEAR(first->texel->u, t, 1e-4);
  EXPECT_NEAR(first->texel->v, 0.0f, 1e-6);
  EXPECT_NEAR(last->vertex->sx, 0.1f, 1e-3);
  EXPECT_NEAR(last->texel->u, 0.0f, 1e-6);
  EXPECT_NEAR(last->texel->v, t, 1e-4);
  EXPECT_EQ(first->normal->stamp, frame_count);
  EXPECT_FLOAT_EQ(first->normal->nz, 1.0f);
  const VertexNormal& n0 = m->normals[0];
  const VertexNormal& n1 = m->normals[1];
  EXPECT_NEAR(first->normal->eu, n0.eu + t * (n1.eu - n0.eu), 1e-5);
  EXPECT_NEAR(first->normal->ew, n0.ew + t * (n1.ew - n0.ew), 1e-5);
  EXPECT_EQ(first->vertex->clip_stamp, frame_count);
  // The face had no mapping: the new corners still get a texel, at (0, 0).
  auto bare = make_mesh({on_screen(-100, 200, 100), on_screen(300, 100, 100), on_screen(300, 400, 100)},
                        {{0, 1, 2}});
  ASSERT_EQ(process_face(&bare->faces[0]), 1);
  const Face* cut = nullptr;
  for (SortNode* n = sort_root; n; n = n->near) cut = n->poly;
  ASSERT_NE(cut->corners->texel, nullptr);
  EXPECT_EQ(cut->corners->texel->u, 0.0f);
  EXPECT_EQ(cut->corners->next->texel, nullptr);
}

TEST_F(ViewTest, CornersExactlyOnThePlaneCountAsInside) {
  // Distances set by hand for plane 0: a corner at 0 is kept, and the edge to an
  // outside neighbour still yields a new corner on the very same point.
  struct Case {
    float d[3];
    int count;
    int twice_a, twice_b;  // positions in the result holding the same point
  };
  const Case cases[] = {
      {{0.0f, -1.0f, 1.0f}, 4, 0, 1},   // t = 0 from the corner on the plane
      {{-1.0f, 0.0f, 1.0f}, 4, 0, 1},   // t = 1 onto the corner on the plane
      {{0.0f, -1.0f, -1.0f}, 3, 0, 2},  // one point, three times
      {{0.0f, 0.0f, 0.0f}, 3, -1, -1},  // all on the plane: unchanged
  };
  for (const Case& c : cases) {
    auto m = make_mesh({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}}, {{0, 1, 2}});
    for (int i = 0; i < 3; ++i) {
      m->vertices[i].plane_dist[0] = c.d[i];
      m->vertices[i].clip_stamp = frame_count;
    }
    Face* out = clip_polygon(&m->faces[0], 0);
    ASSERT_NE(out, nullptr);
    auto vs = corner_vertices(out);
    ASSERT_EQ(static_cast<int>(vs.size()), c.count);
    if (c.twice_a >= 0) {
      EXPECT_EQ(vs[c.twice_a]->x, vs[c.twice_b]->x);
      EXPECT_EQ(vs[c.twice_a]->y, vs[c.twice_b]->y);
      EXPECT_EQ(vs[c.twice_a]->z, vs[c.twice_b]->z);
    }
  }
}

TEST_F(ViewTest, FaceLight) {
  struct Case {
    float nz;          // face normal (0, 0, nz); the eye is on its side
    RenderMode mode;
    int flat;
    int restrict_modes;
    bool written;
    float light;
  };
  const Case cases[] = {
      {-1.0f, 10, 0, 0, true, 0.5570860f},
      {1.0f, 10, 0, 0, true, -0.5570860f},
      {-1.0f, 24, 0, 0, false, 0.0f},  // keeps whatever it had
      {-1.0f, 24, 1, 0, true, 0.5570860f},
      {-1.0f, 24, 0, 1, false, 0.0f},  // drawn textured in the show
      {-1.0f, 1, 0, 1, true, 0.5570860f},  // outline: lit for its edges
      {-1.0f, 9, 0, 1, true, 0.5570860f},  // no pictures under the show's options
  };
  static std::uint8_t texture[65536];
  Image image{};
  image.width = image.height = 256;
  image.pixels = texture;
  Material mat{};
  mat.texture = &image;
  Material bare{};  // no pictures
  for (const Case& c : cases) {
    Material* material = c.mode == 1 ? nullptr : c.mode == 9 ? &bare : &mat;
    FlatShading = c.flat;
    RestrictRenderModes = c.restrict_modes;
    // The triangle at z = 10 (normal -z, eye at the origin) or z = -10 seen
    // from a camera at z = 0 looking along -z (normal +z).
    Camera view = c.nz < 0 ? identity_camera() : camera_at({0, 0, 0}, {0, 0, -1});
    begin_identity_frame(view, frame.data());
    const float z = c.nz < 0 ? 10.0f : -10.0f;
    auto m = make_mesh({{-1, -1, z}, {1, -1, z}, {0, 1, z}}, {{0, 1, 2}}, {}, material);
    if ((m->planes[0].nz > 0) != (c.nz > 0)) m = make_mesh({{-1, -1, z}, {0, 1, z}, {1, -1, z}}, {{0, 1, 2}}, {}, material);
    ASSERT_FLOAT_EQ(m->planes[0].nz, c.nz);
    m->faces[0].render_mode = c.mode;
    plane_light(m->planes[0]) = 0.25f;
    ASSERT_EQ(process_face(&m->faces[0]), 1);
    const float got = plane_light(m->planes[0]);
    if (c.written)
      EXPECT_NEAR(got, c.light, 1e-6) << "mode " << c.mode;
    else
      EXPECT_EQ(got, 0.25f) << "mode " << c.mode;
  }
}

TEST_F(ViewTest, LightIsTurnedIntoTheMesh) {
  // A mesh turned by 90 degrees about y: its local -x axis is world -z.
  float mesh[16];
  mat_identity(mesh);
  mesh[0] = 0; mesh[2] = -1; mesh[8] = 1; mesh[10] = 0;
  frame_begin(frame.data());
  begin_mesh(cam.matrix, cam.matrix, mesh);
  const float s = std::sqrt(29.0f);
  // light_dir = world direction times world_to_obj (the transpose here).
  EXPECT_NEAR(light_dir.x, 3.0f / s, 1e-6);
  EXPECT_NEAR(light_dir.y, -2.0f / s, 1e-6);
  EXPECT_NEAR(light_dir.z, -4.0f / s, 1e-6);
}

TEST_F(ViewTest, SharedCornersAreComputedOncePerFrame) {
  // Two faces sharing the edge 1-2.
  std::vector<Vec3> pts = {on_screen(100, 100, 40), on_screen(300, 100, 60), on_screen(200, 300, 50),
                           on_screen(400, 300, 70)};
  auto m = make_mesh(pts, {{0, 1, 2}, {1, 3, 2}});
  ASSERT_EQ(process_face(&m->faces[0]), 1);
  Vertex& shared = m->vertices[1];
  const float sx = shared.sx, sy = shared.sy;
  EXPECT_EQ(shared.view_stamp, frame_count);
  // Results marked with this frame's stamp are taken as they are: poison them
  // and the second face must still find the first face's values untouched.
  shared.sx = -7.0f;
  m->normals[2].eu = 9.0f;
  ASSERT_EQ(process_face(&m->faces[1]), 1);
  EXPECT_EQ(shared.sx, -7.0f);
  EXPECT_EQ(m->normals[2].eu, 9.0f);
  // The next frame recomputes them to the bit.
  begin_identity_frame(cam, frame.data());
  ASSERT_EQ(process_face(&m->faces[1]), 1);
  EXPECT_EQ(shared.sx, sx);
  EXPECT_EQ(shared.sy, sy);
  EXPECT_NE(m->normals[2].eu, 9.0f);
}

TEST_F(ViewTest, EnvironmentCoordinatesFollowTheEnvironmentCamera) {
  // Environment camera looking along +x: a normal pointing the same way has
  // no x or y in its space (eu = ev = 0.5) and the largest ew.
  Camera env = camera_at({0, 0, 0}, {1, 0, 0});
  float id[16];
  mat_identity(id);
  frame_begin(frame.data());
  begin_mesh(cam.matrix, env.matrix, id);
  VertexNormal n{};
  n.nx = 0.5f;
  env_coords(&n);
  EXPECT_NEAR(n.eu, 0.5f, 1e-6);
  EXPECT_NEAR(n.ev, 0.5f, 1e-6);
  EXPECT_NEAR(n.ew, 1.0f, 1e-6);
  VertexNormal up{};
  up.ny = 0.5f;  // world up is the camera's -y (the screen's top)
  env_coords(&up);
  EXPECT_NEAR(up.ev, 0.0f, 1e-6);
  EXPECT_NEAR(up.eu, 0.5f, 1e-6);
  EXPECT_EQ(n.stamp, frame_count);
}

TEST_F(ViewTest, CornerAtTheEyeIsNeverProjected) {
  // One corner exactly at the eye, the others ahead: inside all four planes,
  // but there is no screen position for it.
  for (int at : {0, 1, 2}) {
    begin_identity_frame(cam, frame.data());
    std::vector<Vec3> pts = {on_screen(100, 100, 40), on_screen(300, 100, 60), on_screen(200, 300, 50)};
    pts[at] = {0, 0, 0};
    auto m = make_mesh(pts, {{0, 1, 2}});
    m->vertices[at].sx = 12345.0f;
    EXPECT_EQ(process_face(&m->faces[0]), 0) << at;
    EXPECT_EQ(sort_root, nullptr) << at;
    EXPECT_EQ(m->vertices[at].sx, 12345.0f) << at;
  }
}

TEST_F(ViewTest, CornersThatAreNotNumbersNeverReachTheScreen) {
  // A damaged scene file can hold positions that are not finite numbers:
  // such a corner counts as outside every plane, and what clipping makes of
  // it is dropped rather than projected.
  const float nan = std::nanf(""), inf = INFINITY;
  for (float bad : {nan, inf, -inf}) {
    for (int at : {0, 1, 2}) {
      begin_identity_frame(cam, frame.data());
      std::vector<Vec3> pts = {on_screen(100, 100, 40), on_screen(300, 100, 60), on_screen(200, 300, 50)};
      auto m = make_mesh(pts, {{0, 1, 2}});
      m->vertices[at].x = bad;
      m->vertices[at].z = bad;
      process_face(&m->faces[0]);
      for (SortNode* n = sort_root; n; n = n->near)
        for (const FaceCorner* c = n->poly->corners; c; c = c->next) {
          EXPECT_TRUE(std::isfinite(c->vertex->sx)) << bad << " at " << at;
          EXPECT_TRUE(std::isfinite(c->vertex->sy)) << bad << " at " << at;
          EXPECT_GT(c->vertex->vz, 0.0f) << bad << " at " << at;
        }
    }
  }
}

TEST_F(ViewTest, FrameCounterStartsEveryFrameFresh) {
  const std::int32_t before = frame_count;
  frame_begin(frame.data());
  EXPECT_EQ(frame_count, before + 1);
  EXPECT_EQ(polygon_buf_cursor, 0u);
  EXPECT_EQ(bin_tree_cursor, 0u);
  EXPECT_EQ(sort_root, nullptr);
  EXPECT_GT(frame_count, 0);
}

using ViewDeathTest = ViewTest;

TEST_F(ViewDeathTest, AFrameThatOutgrowsThePolygonArenaGetsMoreRoom) {
  // Many faces across the left edge: each clipped copy needs arena space,
  // far more than the arena holds. Every one is still clipped and put into
  // the tree, and none of the clipped copies overlap.
  std::vector<Vec3> pts;
  std::vector<std::array<int, 3>> tris;
  for (int i = 0; i < 4000; ++i) {
    const int b = static_cast<int>(pts.size());
    pts.push_back(on_screen(-100, 200, 100));
    pts.push_back(on_screen(300, 100, 100));
    pts.push_back(on_screen(300, 400, 100));
    tris.push_back({b, b + 1, b + 2});
  }
  auto m = make_mesh(pts, tris);
  for (Face& f : m->faces) ASSERT_EQ(process_face(&f), 1);
  EXPECT_GT(polygon_extra_blocks, 0);
  std::vector<const Face*> cut(m->faces.size() + 1);
  ASSERT_EQ(tree_order(const_cast<Face**>(cut.data())), m->faces.size());
  std::sort(cut.begin(), cut.end() - 1);
  for (std::size_t i = 0; i + 2 < cut.size(); ++i) {
    ASSERT_GE(reinterpret_cast<const char*>(cut[i + 1]) - reinterpret_cast<const char*>(cut[i]),
              static_cast<std::ptrdiff_t>(sizeof(Face)));
    ASSERT_EQ(cut[i]->corner_count, 4);
  }
}

TEST_F(ViewDeathTest, PolyAllocChecksBeforeHandingOut) {
  const std::size_t left = polygon_buf_size - polygon_buf_cursor;
  auto* p = static_cast<std::uint8_t*>(poly_alloc(left));  // exactly fits
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(polygon_buf_cursor, polygon_buf_size);
  // One more byte comes from elsewhere, not from past the arena's end.
  auto* q = static_cast<std::uint8_t*>(poly_alloc(1));
  EXPECT_TRUE(q < polygon_buf || q >= polygon_buf + polygon_buf_size);
  EXPECT_EQ(polygon_buf_cursor, polygon_buf_size);
}
