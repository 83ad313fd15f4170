// Scene records built directly in tests: meshes with face planes and vertex
// normals computed the way the 3DS reader computes them, cameras, and the
// screen <-> view-space helpers for a camera at the origin looking along +z.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/arena_internal.h"
#include "geometry/dispatch.h"
#include "geometry/render.h"
#include "geometry/sort.h"
#include "geometry/sort_internal.h"
#include "geometry/view.h"
#include "geometry/view_internal.h"
#include "maths/vecmath.h"
#include "raster/raster.h"
#include "scene/scene.h"

namespace fixture {

struct TestMesh {
  Mesh mesh{};
  std::vector<Vertex> vertices;
  std::vector<float> dist;
  std::vector<VertexNormal> normals;
  std::vector<Texel> texels;
  std::vector<FacePlane> planes;
  std::vector<Face> faces;
  std::vector<FaceCorner> corners;
};

// A mesh from points and triangles (corner order as given). `uv`, when not
// empty, holds one texel per point. When `outward` is set, each triangle is
// turned so that its normal points away from `centre` (convex solids).
inline std::unique_ptr<TestMesh> make_mesh(const std::vector<Vec3>& points,
                                           std::vector<std::array<int, 3>> tris,
                                           const std::vector<Texel>& uv = {},
                                           Material* material = nullptr,
                                           bool outward = false, Vec3 centre = {0, 0, 0}) {
  auto m = std::make_unique<TestMesh>();
  const std::size_t nv = points.size(), nf = tris.size();
  m->vertices.resize(nv);
  m->dist.resize(nv * 4);
  m->normals.resize(nv);
  m->texels = uv;
  m->planes.resize(nf);
  m->faces.resize(nf);
  m->corners.resize(nf * 3);
  for (std::size_t i = 0; i < nv; ++i) {
    Vertex& v = m->vertices[i];
    v = Vertex{};
    v.x = points[i].x;
    v.y = points[i].y;
    v.z = points[i].z;
    v.plane_dist = &m->dist[i * 4];
  }
  for (std::size_t f = 0; f < nf; ++f) {
    auto& t = tris[f];
    auto plane_of = [&](const std::array<int, 3>& tri) {
      const Vec3 p0 = points[tri[0]], p1 = points[tri[1]], p2 = points[tri[2]];
      const Vec3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
      const Vec3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
      Vec3 n = vec_cross(e1, e2);
      float len = static_cast<float>(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z));
      if (len == 0.0f) len = 4096.0f;
      n = {n.x / len, n.y / len, n.z / len};
      return std::pair<Vec3, float>(n, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
    };
    auto [n, d] = plane_of(t);
    if (outward) {
      const Vec3 p0 = points[t[0]], p1 = points[t[1]], p2 = points[t[2]];
      const float cx = (p0.x + p1.x + p2.x) / 3 - centre.x, cy = (p0.y + p1.y + p2.y) / 3 - centre.y,
                  cz = (p0.z + p1.z + p2.z) / 3 - centre.z;
      if (n.x * cx + n.y * cy + n.z * cz < 0) {
        std::swap(t[1], t[2]);
        std::tie(n, d) = plane_of(t);
      }
    }
    FacePlane& p = m->planes[f];
    p = FacePlane{};
    p.nx = n.x;
    p.ny = n.y;
    p.nz = n.z;
    p.d = d;
    Face& face = m->faces[f];
    face = Face{};
    face.corner_count = 3;
    face.corners = &m->corners[f * 3];
    face.plane = &p;
    face.material = material;
    for (int k = 0; k < 3; ++k) {
      FaceCorner& c = m->corners[f * 3 + k];
      c.vertex = &m->vertices[t[k]];
      c.normal = &m->normals[t[k]];
      c.texel = uv.empty() ? nullptr : &m->texels[t[k]];
      c.next = k < 2 ? &m->corners[f * 3 + k + 1] : nullptr;
      m->normals[t[k]].nx += n.x;
      m->normals[t[k]].ny += n.y;
      m->normals[t[k]].nz += n.z;
    }
  }
  for (VertexNormal& vn : m->normals) {
    const float s = vn.nx * vn.nx + vn.ny * vn.ny + vn.nz * vn.nz;
    const float div = s == 0.0f ? 1.0f : std::sqrt(s);
    vn.nx = vn.nx / div * 0.5f;
    vn.ny = vn.ny / div * 0.5f;
    vn.nz = vn.nz / div * 0.5f;
  }
  Mesh& mesh = m->mesh;
  mesh.vertex_count = static_cast<std::int32_t>(nv);
  mesh.vertices = m->vertices.data();
  mesh.face_count = static_cast<std::int32_t>(nf);
  mesh.faces = m->faces.data();
  mesh.texel_count = static_cast<std::int32_t>(m->texels.size());
  mesh.texels = m->texels.empty() ? nullptr : m->texels.data();
  mesh.plane_count = static_cast<std::int32_t>(nf);
  mesh.planes = m->planes.data();
  mesh.normal_count = static_cast<std::int32_t>(nv);
  mesh.normals = m->normals.data();
  mat_identity(mesh.matrix);
  return m;
}

// A box with four vertices per side (so each side has its own mapping), the
// texture once across each side.
inline std::unique_ptr<TestMesh> make_box(Vec3 c, Vec3 half, Material* material) {
  std::vector<Vec3> pts;
  std::vector<Texel> uv;
  std::vector<std::array<int, 3>> tris;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int base = static_cast<int>(pts.size());
      for (int k = 0; k < 4; ++k) {
        const float a = (k & 1) ? 1.0f : -1.0f, b = (k & 2) ? 1.0f : -1.0f;
        float q[3];
        q[axis] = float(sign);
        q[(axis + 1) % 3] = a;
        q[(axis + 2) % 3] = b;
        pts.push_back({c.x + q[0] * half.x, c.y + q[1] * half.y, c.z + q[2] * half.z});
        uv.push_back({(a + 1) * 0.5f, (b + 1) * 0.5f});
      }
      tris.push_back({base + 0, base + 1, base + 3});
      tris.push_back({base + 0, base + 3, base + 2});
    }
  }
  return make_mesh(pts, tris, uv, material, true, c);
}

// A smooth sphere of `rings` x `segments` quads with shared vertices.
inline std::unique_ptr<TestMesh> make_sphere(Vec3 c, float r, int rings, int segments,
                                             Material* material) {
  std::vector<Vec3> pts;
  std::vector<Texel> uv;
  std::vector<std::array<int, 3>> tris;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= rings; ++i) {
    const double th = pi * i / rings;
    for (int j = 0; j <= segments; ++j) {
      const double ph = 2 * pi * j / segments;
      pts.push_back({c.x + float(r * std::sin(th) * std::cos(ph)), c.y + float(r * std::cos(th)),
                     c.z + float(r * std::sin(th) * std::sin(ph))});
      uv.push_back({float(j) / segments, float(i) / rings});
    }
  }
  const int row = segments + 1;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const int a = i * row + j, b = a + 1, cc = a + row, d = cc + 1;
      if (i > 0) tris.push_back({a, b, d});
      if (i < rings - 1) tris.push_back({a, d, cc});
    }
  return make_mesh(pts, tris, uv, material, true, c);
}

struct TestScene {
  Scene scene{};
  std::vector<std::unique_ptr<TestMesh>> meshes;
  std::vector<Mesh*> mesh_ptrs;
  void add(std::unique_ptr<TestMesh> m) {
    meshes.push_back(std::move(m));
    mesh_ptrs.clear();
    for (auto& p : meshes) mesh_ptrs.push_back(&p->mesh);
    scene.mesh_count = scene.mesh_capacity = static_cast<std::int32_t>(mesh_ptrs.size());
    scene.meshes = mesh_ptrs.data();
  }
};

inline Camera camera_at(Vec3 eye, Vec3 target) {
  Camera cam{};
  cam.x = eye.x;
  cam.y = eye.y;
  cam.z = eye.z;
  cam.target_x = target.x;
  cam.target_y = target.y;
  cam.target_z = target.z;
  mat_identity(cam.matrix);
  look_at(&cam);
  return cam;
}

// The identity camera: view space is world space (x right, y up, z ahead).
inline Camera identity_camera() {
  Camera cam{};
  mat_identity(cam.matrix);
  return cam;
}

// The view-space point at depth z that projects onto screen (sx, sy) with the
// 640x480 projection.
inline Vec3 on_screen(float sx, float sy, float z) {
  return {(sx - 320.0f) / 640.0f * z, (sy - 240.0f) / -640.0f * z, z};
}

// Resets every render option and table pointer the dispatch reads, and makes
// sure the arenas exist.
inline void reset_render_state() {
  if (!polygon_buf) render_init();
  FlatShading = RestrictRenderModes = GouraudOverride = SpritePart = 0;
  sprite_request = 0;
  CentreX = 320.0f;
  CentreY = 240.0f;
  ScaleX = 640.0f;
  ScaleY = -640.0f;
  pipeline_set_frame_size(640, 480, 640);
}

// Starts a frame and sets up the view of one mesh with the identity mesh
// matrix.
inline void begin_identity_frame(const Camera& view, std::uint8_t* frame) {
  frame_begin(frame);
  float id[16];
  mat_identity(id);
  begin_mesh(view.matrix, view.matrix, id);
}

}  // namespace fixture
