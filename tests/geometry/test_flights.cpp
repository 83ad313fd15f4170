// Cameras flown along random (seeded) paths through, inside and around the
// scene, with eye points on faces, on vertices and inside meshes: the renderer
// never writes outside the frame buffer and never aborts. The frame sits
// between two guard zones that must come out unchanged; built with
// -DTULM_SANITIZE=ON the sanitizers watch every other access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "show_scene.h"

using namespace fixture;

namespace {

constexpr std::size_t kGuard = 64 * 1024;
constexpr std::size_t kFrame = 640 * 480;
constexpr std::uint8_t kGuardByte = 0xA5;

ShowScene& scene() { return shared_show_scene(); }

Vec3 to_world(const Mesh& m, const Vertex& v) {
  const float* a = m.matrix;
  return {v.x * a[0] + v.y * a[4] + v.z * a[8] + a[12], v.x * a[1] + v.y * a[5] + v.z * a[9] + a[13],
          v.x * a[2] + v.y * a[6] + v.z * a[10] + a[14]};
}

// A point of interest: on a face, at a vertex, inside a mesh, or anywhere.
Vec3 special_point(std::mt19937& rng, Scene* s) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-9.0f, 9.0f);
  const Mesh& m = *s->meshes[rng() % s->mesh_count];
  switch (rng() % 4) {
    case 0: {  // on a face
      const Face& f = m.faces[rng() % m.face_count];
      const FaceCorner* c = f.corners;
      float a = unit(rng), b = unit(rng);
      if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
      }
      const Vec3 p0 = to_world(m, *c->vertex), p1 = to_world(m, *c->next->vertex),
                 p2 = to_world(m, *c->next->next->vertex);
      return {p0.x + a * (p1.x - p0.x) + b * (p2.x - p0.x), p0.y + a * (p1.y - p0.y) + b * (p2.y - p0.y),
              p0.z + a * (p1.z - p0.z) + b * (p2.z - p0.z)};
    }
    case 1:  // exactly at a vertex
      return to_world(m, m.vertices[rng() % m.vertex_count]);
    case 2: {  // inside: the mean of the vertices
      Vec3 c{0, 0, 0};
      for (std::int32_t i = 0; i < m.vertex_count; ++i) {
        const Vec3 p = to_world(m, m.vertices[i]);
        c.x += p.x / m.vertex_count;
        c.y += p.y / m.vertex_count;
        c.z += p.z / m.vertex_count;
      }
      return c;
    }
    default:
      return {wide(rng), wide(rng) * 0.6f, wide(rng)};
  }
}

void check_guards(const std::vector<std::uint8_t>& buf, std::uint64_t frame_no) {
  for (std::size_t i = 0; i < kGuard; ++i) {
    ASSERT_EQ(buf[i], kGuardByte) << "write before the frame, frame " << frame_no;
    ASSERT_EQ(buf[kGuard + kFrame + i], kGuardByte) << "write after the frame, frame " << frame_no;
  }
}

}  // namespace

TEST(CameraFlights, NeverWriteOutsideTheFrame) {
  reset_render_state();
  ShowScene& s = scene();
  s.install();
  std::vector<std::uint8_t> buf(kGuard + kFrame + kGuard, kGuardByte);
  std::uint8_t* frame = buf.data() + kGuard;
  std::uint64_t frames = 0;
  std::uint64_t drawn_frames = 0;

  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    // Options of this flight: the show's, none, flat, Gouraud override.
    FlatShading = seed % 4 == 2;
    RestrictRenderModes = seed % 4 == 0 || seed % 4 == 1;
    GouraudOverride = seed % 4 == 3;
    Camera env = camera_at({1, -2, -3}, {0, 0, 0});
    Vec3 from = special_point(rng, s.scene()), to = special_point(rng, s.scene());
    Vec3 look = special_point(rng, s.scene());
    for (int leg = 0; leg < 6; ++leg) {
      const int steps = 30;
      for (int k = 0; k <= steps; ++k) {
        const float t = float(k) / steps;
        // The ends of each leg are the special points themselves.
        Vec3 eye{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z)};
        // An eye on the look point keeps the identity orientation.
        Camera cam = camera_at(eye, look);
        std::fill(frame, frame + kFrame, std::uint8_t(0));
        render_scene(s.scene(), &cam, (seed & 1) ? &env : &cam, frame);
        ++frames;
        bool any = false;
        for (std::size_t i = 0; i < kFrame && !any; i += 97) any = frame[i] != 0;
        drawn_frames += any;
        check_guards(buf, frames);
        if (HasFatalFailure()) return;
      }
      from = to;
      to = special_point(rng, s.scene());
      if (rng() % 2) look = special_point(rng, s.scene());
    }
  }
  EXPECT_GE(frames, 2000u);
  // The flights see the scene most of the time, so the frames were drawn.
  EXPECT_GT(drawn_frames, frames / 2);
}

TEST(CameraFlights, SmallFrameSizesStayInside) {
  // The pipeline follows the frame size the driver hands over.
  reset_render_state();
  ShowScene& s = scene();
  s.install();
  RestrictRenderModes = 1;
  struct Size {
    int w, h;
  };
  for (Size z : {Size{320, 200}, Size{100, 300}, Size{17, 9}}) {
    pipeline_set_frame_size(z.w, z.h, z.w);
    CentreX = 0.5f * z.w;
    CentreY = 0.5f * z.h;
    ScaleX = float(z.w > z.h ? z.w : z.h);
    ScaleY = -ScaleX;
    const std::size_t size = std::size_t(z.w) * z.h;
    std::vector<std::uint8_t> buf(kGuard + size + kGuard, kGuardByte);
    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i) {
      Camera cam = camera_at(special_point(rng, s.scene()), special_point(rng, s.scene()));
      std::fill(buf.begin() + kGuard, buf.begin() + kGuard + size, std::uint8_t(0));
      render_scene(s.scene(), &cam, &cam, buf.data() + kGuard);
      for (std::size_t k = 0; k < kGuard; ++k) {
        ASSERT_EQ(buf[k], kGuardByte) << z.w << "x" << z.h;
        ASSERT_EQ(buf[kGuard + size + k], kGuardByte) << z.w << "x" << z.h;
      }
    }
  }
  reset_render_state();
}
