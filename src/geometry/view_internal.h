// The view's working state and stages, for tests that check one stage.
#pragma once

#include <cstdint>

#include "geometry/view.h"
#include "maths/vecmath.h"
#include "scene/scene.h"

// A plane a*x + b*y + c*z + d; a point is inside when the value is >= 0.
struct ClipPlane {
  float a, b, c, d;
};

constexpr int kClipPlaneCount = 4;
enum ClipPlaneIndex : int { kPlaneRight = 0, kPlaneLeft = 1, kPlaneBottom = 2, kPlaneTop = 3 };

// The light record: laid out like a VertexNormal with one more word; only the
// direction is read.
struct LightRecord {
  std::int32_t stamp;
  std::int32_t unused;
  float nx, ny, nz;
  float zero[4];
};

// Per-mesh view state, rebuilt by begin_mesh. 4x4 matrices, row vectors.
extern float obj_to_view[16];    // mesh local -> view space
extern float view_to_obj[16];    // its inverse; row 3 is the eye in the mesh
extern float obj_to_screen[16];  // obj_to_view, column 0 * ScaleX, column 1 * ScaleY
extern float world_to_obj[16];   // inverse of the mesh matrix
extern float obj_to_env[16];     // mesh local -> environment camera space
extern ClipPlane* clip_planes;   // right, left, bottom, top; in mesh space
extern Vec3 light_dir;           // light direction in mesh space

// Moves a plane through the origin of its space into another space by m.
void transform_plane(ClipPlane& plane, const float m[16]);

// The 4-bit outside code of the corner's vertex (bit k: outside plane k).
std::int32_t vertex_outcode(FaceCorner* corner);

// The part of `face` inside plane k, as a new face in the polygon arena; null
// when fewer than three corners remain.
Face* clip_polygon(Face* face, int k);

// A new corner at r + t*(s - r) on the edge from r to s.
FaceCorner* clip_intersect(FaceCorner* r, FaceCorner* s, float t);

// View position, depth and screen position of a vertex, once per frame.
// A vertex at or behind the eye gets its view values but no screen position.
void project_vertex(Vertex* vertex);

// Environment coordinates of a vertex normal, once per frame.
void env_coords(VertexNormal* normal);
