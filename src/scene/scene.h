// The in-memory scene: meshes, materials, cameras and the keyframer's camera
// tracks, with their constructors and lookups.
//
// Coordinates: a 3DS point (x, y, z) is stored as (x, -z, -y), and face corners
// in the order a, c, b of the file's a, b, c, so that winding stays consistent.
// Matrices are 16 floats row by row, used with row vectors (p' = p * M,
// translation in row 3).
//
// Frame stamps: per-frame values carry the frame counter of the frame that
// computed them; 0 (the loaded value) never matches a frame.
#pragma once

#include <cstdint>

struct Image;

constexpr std::int32_t kMaterialCapacity = 32;
constexpr std::int32_t kTrackCapacity = 16;

struct Vertex {
  std::int32_t clip_stamp;  // stamp of clip_code and plane_dist
  float x, y, z;            // local position (after the inverse mesh matrix)
  float sx, sy;             // projected screen position
  float vx, vy, vz;         // view space; vx, vy pre-scaled by the projection
  std::int32_t clip_code;   // bits 0..3: outside side plane 0..3
  float* plane_dist;        // four signed distances to the side planes
  std::int32_t view_stamp;  // stamp of sx .. vz
};

struct Texel {
  float u, v;  // one texture width or height is 1.0
};

// A vertex normal (length 0.5) with its environment coordinates; the same
// record serves as a face plane (unit normal, d, and the face light in `eu`).
struct VertexNormal {
  std::int32_t stamp;  // stamp of ew, eu, ev
  float nx, ny, nz;
  float d;
  float ew, eu, ev;
};
using FacePlane = VertexNormal;
// A face plane's light value (-1..1) lives in the place of `eu`.
inline float& plane_light(FacePlane& p) { return p.eu; }
inline float plane_light(const FacePlane& p) { return p.eu; }

struct FaceCorner {
  Vertex* vertex;
  Texel* texel;          // null when the face has no mapping
  VertexNormal* normal;
  FaceCorner* next;      // null-terminated list
};

struct Material;

struct Face {
  std::int32_t corner_count;  // 3 as loaded; more after clipping
  FaceCorner* corners;
  FacePlane* plane;
  Material* material;         // or null
  std::int32_t wrap;          // bit 0: wraps in u, bit 1: in v (not read)
  std::int32_t render_mode;
};

struct Mesh {
  char* name;
  std::int32_t vertex_count;
  Vertex* vertices;
  std::int32_t face_count;
  Face* faces;
  std::int32_t texel_count;
  Texel* texels;              // null until mapping coordinates exist
  std::int32_t plane_count;   // == face_count
  FacePlane* planes;
  std::int32_t normal_count;  // == vertex_count
  VertexNormal* normals;
  float matrix[16];           // local -> world; identity until read
};

struct Material {
  char* name;
  char* texture_file;          // or null
  Image* texture;              // or null
  char* bump_file;             // or null
  Image* bump;                 // or null
  std::int32_t* bump_table;    // 65536 offsets, or null
  char* reflection_file;       // or null
  Image* reflection;           // or null
  std::int32_t shading;        // 0..255
};

struct Camera {
  char* name;                  // null until set
  float fov;                   // radians
  float roll;                  // radians
  float x, y, z;               // eye
  float target_x, target_y, target_z;
  float matrix[16];            // camera -> world, from look_at
};

struct Scene {
  std::int32_t mesh_count;
  std::int32_t mesh_capacity;
  Mesh** meshes;
  std::int32_t camera_count;
  std::int32_t camera_capacity;
  Camera** cameras;
  std::int32_t material_count;
  std::int32_t material_capacity;  // always 32
  Material** materials;
};

struct PositionKey {
  float x, y, z;
  float frame;
  float out_x, out_y, out_z;  // control point leaving this key
  float in_x, in_y, in_z;     // control point arriving at this key
  float next_frame;
  PositionKey* next;
};

struct Track {
  Camera* camera;              // null until linked
  char* name;
  PositionKey* position_keys;
  PositionKey* target_keys;
};

struct TrackList {
  std::int32_t start_frame;
  std::int32_t end_frame;
  std::int32_t track_count;
  std::int32_t track_capacity;  // 16
  Track** tracks;
};

// Records come from the wrappers of base/memory.h, zero-filled, and are kept
// until the program ends. Every constructor returns null when memory runs out.

// An empty scene with room for `mesh_capacity` meshes, `camera_capacity`
// cameras and kMaterialCapacity materials; null for a negative capacity.
Scene* scene_create(std::int32_t mesh_capacity, std::int32_t camera_capacity);
// A new record appended to the scene's table, or null when the table is full.
// A mesh starts with the identity matrix; a camera at the origin looking
// along +z with a field of view of atan 2.
Mesh* scene_add_mesh(Scene* scene);
Camera* scene_add_camera(Scene* scene);
Material* scene_add_material(Scene* scene);
// The first record of that name (exact match), or null. A missing material
// is noted in MessageBuffer.
Material* scene_find_material(Scene* scene, const char* name);
Camera* scene_find_camera(Scene* scene, const char* name);

// An empty track list with room for kTrackCapacity tracks.
TrackList* track_list_create();
// A new track, or null when the list is full.
Track* track_list_add(TrackList* list);
// The first track of that name (exact match), or null.
Track* track_list_find(TrackList* list, const char* name);
// Appends a key at (x, y, z) for `frame` to the end of the list at *head; its
// spline words stay 0 until the camera path is prepared.
PositionKey* key_list_append(PositionKey** head, float x, float y, float z, float frame);

// The camera's matrix from its eye and target. A camera with no defined
// orientation (target at the eye, or viewing straight along y) keeps its
// previous matrix.
void look_at(Camera* camera);
