// Per-mesh view set-up, culling, clipping, lighting and projection.
//
// Faces are culled and clipped in the mesh's own coordinates: the eye, the
// four side planes of the view pyramid and the light are brought into the
// mesh, so a corner is transformed to the screen only when it belongs to a
// polygon that is drawn. Per-corner results carry the frame stamp of the frame
// that computed them and are computed at most once per frame.
//
// The view volume has no near or far plane: the four side planes pass through
// the eye and together admit only points in front of it. A corner at or behind
// the eye (view depth <= 0, which rounding can let through at the apex) is
// never projected; a polygon holding one is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maths/vecmath.h"
#include "scene/scene.h"

// Projection: a view-space point (x, y, z) lands on (CentreX + ScaleX*x/z,
// CentreY + ScaleY*y/z), x right and y down in pixels. ScaleY is negative.
// Set by the graphics start-up; the defaults are the 640x480 values.
extern float CentreX;
extern float CentreY;
extern float ScaleX;
extern float ScaleY;

// The pipeline's copies of the frame size (pixels; bytes per row), handed over
// once by the graphics start-up through pipeline_set_frame_size, which passes
// them on to the rasterizers (raster_set_frame) as well.
extern int FrameWidth;
extern int FrameHeight;
extern int FramePitch;
void pipeline_set_frame_size(int width, int height, int pitch);

// The render frame counter: 0 at start-up, raised by 1 before each frame's
// first mesh, so a stamp of 0 (the loaded value) never matches.
extern std::int32_t frame_count;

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

// The per-frame polygon arena: planes, light records, clipped faces and the
// corners that clipping creates. The capacity is 131072 bytes for 32-bit
// records; pointers are twice as wide here, so it holds twice that to keep
// room for the same number of records.
constexpr std::size_t kPolygonBufSize = 131072 * (sizeof(void*) / 4);
extern std::uint8_t* polygon_buf;      // null until render_init
extern std::size_t polygon_buf_size;   // bytes usable (0 until render_init)
extern std::size_t polygon_buf_cursor; // bytes handed out this frame

// The next `size` bytes of polygon_buf (8-byte aligned). When they do not
// fit, the program ends at once through the standard abort ("Abort!").
void* poly_alloc(std::size_t size);

// Sets up the view state for one mesh from the viewing camera's matrix, the
// environment camera's matrix and the mesh matrix (all local -> world).
void begin_mesh(const float view_matrix[16], const float env_matrix[16],
                const float mesh_matrix[16]);

// Moves a plane through the origin of its space into another space by m.
void transform_plane(ClipPlane& plane, const float m[16]);

// One face through back-face test, trivial reject, clipping, lighting and
// projection into the depth tree. Returns 1 when inserted, 0 when dropped.
int process_face(Face* face);

// The 4-bit outside code of the corner's vertex (bit k: outside plane k).
std::int32_t vertex_outcode(FaceCorner* corner);

// The part of `face` inside plane k, as a new face in polygon_buf; null when
// fewer than three corners remain.
Face* clip_polygon(Face* face, int k);

// A new corner at r + t*(s - r) on the edge from r to s.
FaceCorner* clip_intersect(FaceCorner* r, FaceCorner* s, float t);

// View position, depth and screen position of a vertex, once per frame.
// A vertex at or behind the eye gets its view values but no screen position.
void project_vertex(Vertex* vertex);

// Environment coordinates of a vertex normal, once per frame.
void env_coords(VertexNormal* normal);
