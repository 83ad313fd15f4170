#include "scene/load3ds_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/memory.h"
#include "base/messages.h"
#include "maths/vecmath.h"
#include "pack/pack.h"
#include "scene/scene.h"

LoaderState Loader;

namespace {

// ---- Reading inside the current chunk ------------------------------------

// Reads n bytes, or fails when fewer than n are left before the chunk's end;
// a failed read consumes what was left, as a short block read would.
bool read_bytes(ChunkStream& s, void* dst, std::size_t n) {
  const std::size_t limit = std::min(s.limit, s.data.size());
  if (s.pos >= limit || limit - s.pos < n) {
    s.pos = std::max(s.pos, limit);
    return false;
  }
  std::memcpy(dst, s.data.data() + s.pos, n);
  s.pos += n;
  return true;
}

std::uint16_t le16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }

std::uint32_t le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

float le_float(const std::uint8_t* b) {
  const std::uint32_t bits = le32(b);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

bool read_u16(ChunkStream& s, std::uint16_t& out) {
  std::uint8_t b[2];
  if (!read_bytes(s, b, 2)) return false;
  out = le16(b);
  return true;
}

bool read_u32(ChunkStream& s, std::uint32_t& out) {
  std::uint8_t b[4];
  if (!read_bytes(s, b, 4)) return false;
  out = le32(b);
  return true;
}

// Reads n floats (n at most 12).
bool read_floats(ChunkStream& s, float* out, int n) {
  std::uint8_t b[48];
  if (!read_bytes(s, b, 4 * static_cast<std::size_t>(n))) return false;
  for (int i = 0; i < n; ++i) out[i] = le_float(b + 4 * i);
  return true;
}

void skip_bytes(ChunkStream& s, std::size_t n) {
  const std::size_t limit = std::min(s.limit, s.data.size());
  s.pos = (s.pos >= limit || limit - s.pos < n) ? std::max(s.pos, limit) : s.pos + n;
}

// Positions, scene matrices and camera values feed the renderer's float to
// integer conversions: a NaN or infinity there has no defined result, so a
// file that carries one is refused.
void require_finite(const float* v, int n, const char* what) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) fatal_error("bad number in the %s of the 3DS file\n", what);
}

char* copy_name(const char* name) {
  const std::size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(mem_alloc_tagged(n, "name"));
  if (copy) std::memcpy(copy, name, n);
  return copy;
}

// Index of a corner's vertex in the mesh's current vertex array, or -1 when
// the corner refers to another array (a second vertex list in one mesh).
std::int32_t vertex_index(const Mesh* mesh, const Vertex* v) {
  const auto first = reinterpret_cast<std::uintptr_t>(mesh->vertices);
  const auto at = reinterpret_cast<std::uintptr_t>(v);
  if (mesh->vertices == nullptr || at < first) return -1;
  const std::uintptr_t i = (at - first) / sizeof(Vertex);
  return i < static_cast<std::uintptr_t>(mesh->vertex_count) ? static_cast<std::int32_t>(i) : -1;
}

// Links every corner that has no texel yet to the texel of its vertex; only
// valid while the texels are indexed by vertex.
void link_texels_by_vertex(Mesh* mesh) {
  if (!Loader.texels_by_vertex || mesh->texels == nullptr || mesh->texel_count != mesh->vertex_count) return;
  for (std::int32_t f = 0; f < mesh->face_count; ++f)
    for (FaceCorner* c = mesh->faces[f].corners; c; c = c->next) {
      if (c->texel) continue;
      const std::int32_t i = vertex_index(mesh, c->vertex);
      if (i >= 0) c->texel = &mesh->texels[i];
    }
}

// ---- Handlers that read nothing or only discard -------------------------

void skip_chunk(ChunkStream&, int, std::size_t) {}

void read_colour_float(ChunkStream& s, int, std::size_t) {
  float rgb[3];
  read_floats(s, rgb, 3);
}

void read_colour_byte(ChunkStream& s, int, std::size_t) {
  std::uint8_t rgb[3];
  read_bytes(s, rgb, 3);
}

// ---- Mesh chunks ----------------------------------------------------------

void read_object_block(ChunkStream& s, int depth, std::size_t end) {
  read_name(s, Loader.name_buffer);
  if (verbose_load) format_message("Reading object: %s\n", Loader.name_buffer);
  walk_chunks(s, depth, end);
}

// The end of a triangle mesh: a planar mapping when the file gave none, and
// texels for the corners that have none yet. Works on Loader.mesh.
void finish_mesh(Mesh* mesh) {
  Loader.mesh_finished = true;
  if (!Loader.mapping_read) {
    // No mapping in the file: a planar one from the positions as they stand.
    mesh->texel_count = mesh->vertex_count;
    mesh->texels = static_cast<Texel*>(mem_alloc_tagged(sizeof(Texel) * (mesh->vertex_count + 1u), "texels"));
    if (verbose_load) format_message("Calculating texels.\n");
    if (mesh->texels == nullptr) fatal_error("out of memory for the texels of %s\n", mesh->name ? mesh->name : "");
    for (std::int32_t i = 0; i < mesh->vertex_count; ++i) {
      const Vertex& v = mesh->vertices[i];
      mesh->texels[i] = Texel{(v.x + v.z) / 256.0f, (v.y + v.z) / 256.0f};
    }
    Loader.texels_by_vertex = true;
  }
  // Corners of a face list read before its mapping coordinates (or without
  // any) get their texels now.
  link_texels_by_vertex(mesh);
}

void read_triangle_mesh(ChunkStream& s, int depth, std::size_t end) {
  Mesh* mesh = scene_add_mesh(Loader.scene);
  // A full table: the mesh and everything inside it is skipped.
  if (mesh == nullptr) return;
  mesh->name = copy_name(Loader.name_buffer);

  // From here on every mesh chunk reaches this mesh, also those after its
  // end. A triangle mesh inside another one (a broken file) therefore ends
  // the outer one's filling now.
  if (Loader.mesh != nullptr && !Loader.mesh_finished) finish_mesh(Loader.mesh);
  Loader.mesh = mesh;
  Loader.mapping_read = false;
  Loader.texels_by_vertex = false;
  Loader.mesh_finished = false;

  walk_chunks(s, depth, end);

  // Unless a nested mesh took over (and this one was finished then).
  if (Loader.mesh == mesh) finish_mesh(mesh);
}

void read_vertex_list(ChunkStream& s, int, std::size_t) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  std::uint16_t n;
  if (!read_u16(s, n)) return;
  if (verbose_load) format_message("Reading %d vertices...", n);
  Vertex* vertices = static_cast<Vertex*>(mem_alloc_tagged(sizeof(Vertex) * (n + 1u), "vertices"));
  VertexNormal* normals = static_cast<VertexNormal*>(mem_alloc_tagged(sizeof(VertexNormal) * (n + 1u), "normals"));
  float* dist = static_cast<float*>(mem_alloc_tagged(sizeof(float) * 4 * (n + 1u), "plane dist"));
  if (!vertices || !normals || !dist) fatal_error("out of memory for %d vertices\n", n);
  // The mesh has the count the chunk states. A list cut short leaves the
  // vertices it does not hold at the origin, so a later mapping list with the
  // stated count still fits.
  bool reading = true;
  for (std::int32_t i = 0; i < n; ++i) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    if (reading && !read_floats(s, p, 3)) {
      reading = false;
      p[0] = p[1] = p[2] = 0.0f;
    }
    if (reading) require_finite(p, 3, "vertex list");
    Vertex& v = vertices[i];
    v.x = p[0];
    v.y = -p[2];
    v.z = -p[1];
    v.clip_stamp = 0;
    v.view_stamp = 0;
    v.plane_dist = dist + 4 * i;
  }
  mesh->vertices = vertices;
  mesh->vertex_count = n;
  mesh->normals = normals;
  mesh->normal_count = n;
  if (verbose_load) format_message("OK\n");
}

void compute_face_planes(Mesh* mesh) {
  for (std::int32_t i = 0; i < mesh->face_count; ++i) {
    const FaceCorner* c0 = mesh->faces[i].corners;
    const Vertex& p0 = *c0->vertex;
    const Vertex& p1 = *c0->next->vertex;
    const Vertex& p2 = *c0->next->next->vertex;
    const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
    const float e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
    float nx = e1y * e2z - e1z * e2y;
    float ny = e1z * e2x - e1x * e2z;
    float nz = e1x * e2y - e1y * e2x;
    float len = static_cast<float>(std::sqrt(static_cast<double>(nx) * nx + static_cast<double>(ny) * ny +
                                             static_cast<double>(nz) * nz));
    if (len == 0.0f) len = 4096.0f;
    nx /= len;
    ny /= len;
    nz /= len;
    FacePlane& plane = mesh->planes[i];
    plane.nx = nx;
    plane.ny = ny;
    plane.nz = nz;
    plane.d = -(nx * p0.x + ny * p0.y + nz * p0.z);
  }
}

void compute_vertex_normals(Mesh* mesh) {
  for (std::int32_t i = 0; i < mesh->normal_count; ++i) {
    VertexNormal& n = mesh->normals[i];
    n.nx = n.ny = n.nz = 0.0f;
  }
  for (std::int32_t i = 0; i < mesh->face_count; ++i) {
    const FacePlane& p = *mesh->faces[i].plane;
    for (FaceCorner* c = mesh->faces[i].corners; c; c = c->next) {
      c->normal->nx += p.nx;
      c->normal->ny += p.ny;
      c->normal->nz += p.nz;
    }
  }
  for (std::int32_t i = 0; i < mesh->normal_count; ++i) {
    VertexNormal& n = mesh->normals[i];
    const float s = n.nx * n.nx + n.ny * n.ny + n.nz * n.nz;
    const float divisor = (s == 0.0f) ? 1.0f : static_cast<float>(std::sqrt(static_cast<double>(s)));
    n.nx = n.nx / divisor * 0.5f;
    n.ny = n.ny / divisor * 0.5f;
    n.nz = n.nz / divisor * 0.5f;
  }
}

void read_face_list(ChunkStream& s, int depth, std::size_t end) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  std::uint16_t m;
  if (!read_u16(s, m)) return;
  if (verbose_load) format_message("Reading %d faces...", m);
  Face* faces = static_cast<Face*>(mem_alloc_tagged(sizeof(Face) * (m + 1u), "faces"));
  FacePlane* planes = static_cast<FacePlane*>(mem_alloc_tagged(sizeof(FacePlane) * (m + 1u), "planes"));
  FaceCorner* corners = static_cast<FaceCorner*>(mem_alloc_tagged(sizeof(FaceCorner) * 3 * (m + 1u), "corners"));
  if (!faces || !planes || !corners) fatal_error("out of memory for %d faces\n", m);
  auto* slot = static_cast<std::int32_t*>(mem_alloc_tagged(sizeof(std::int32_t) * (m + 1u), "temp"));
  if (!slot) fatal_error("out of memory for %d faces\n", m);
  mem_free(Loader.face_slot);
  Loader.face_slot = slot;
  Loader.face_slot_mesh = mesh;
  Loader.face_slot_count = 0;
  // Faces that name a vertex the mesh does not have are dropped; the others
  // are kept in file order, and the slot map keeps the file's numbering.
  std::int32_t built = 0;
  for (std::int32_t i = 0; i < m; ++i) {
    std::uint16_t idx[3], flags;
    if (!read_u16(s, idx[0]) || !read_u16(s, idx[1]) || !read_u16(s, idx[2])) break;
    if (!read_u16(s, flags)) break;
    Loader.face_slot_count = i + 1;
    slot[i] = -1;
    if (idx[0] >= mesh->vertex_count || idx[1] >= mesh->vertex_count || idx[2] >= mesh->vertex_count) continue;
    slot[i] = built;
    Face& f = faces[built];
    f.wrap = ((flags & 8) ? 1 : 0) + ((flags & 16) ? 2 : 0);
    f.corner_count = 3;
    f.material = nullptr;
    f.plane = &planes[built];
    const std::uint16_t order[3] = {idx[0], idx[2], idx[1]};  // a, c, b: the mapping is a reflection
    FaceCorner* c = corners + 3 * built;
    for (int k = 0; k < 3; ++k) {
      c[k].vertex = &mesh->vertices[order[k]];
      c[k].normal = &mesh->normals[order[k]];
      c[k].texel = nullptr;
      c[k].next = (k < 2) ? &c[k + 1] : nullptr;
    }
    f.corners = c;
    ++built;
  }
  mesh->faces = faces;
  mesh->face_count = built;
  mesh->planes = planes;
  mesh->plane_count = built;
  if (verbose_load) format_message("OK\nCalculating face normals...");
  compute_face_planes(mesh);
  if (verbose_load) format_message("OK\nCalculating vertex normals...");
  compute_vertex_normals(mesh);
  if (verbose_load) format_message("OK\n");
  if (Loader.mapping_read || Loader.mesh_finished) link_texels_by_vertex(mesh);
  walk_chunks(s, depth, end);
}

void read_face_material(ChunkStream& s, int, std::size_t) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  char name[kNameBufferSize];
  read_name(s, name);
  std::uint16_t k;
  if (!read_u16(s, k)) return;
  Material* mat = scene_find_material(Loader.scene, name);
  // Face numbers are the file's: through the slot map of the mesh's face
  // list, so a dropped face takes its group entry with it.
  const bool mapped = Loader.face_slot_mesh == mesh && Loader.face_slot != nullptr;
  for (std::int32_t i = 0; i < k; ++i) {
    std::uint16_t face;
    if (!read_u16(s, face)) break;
    std::int32_t f = face;
    if (mapped) f = face < Loader.face_slot_count ? Loader.face_slot[face] : -1;
    if (f >= 0 && f < mesh->face_count) mesh->faces[f].material = mat;
  }
}

void read_mapping_list(ChunkStream& s, int, std::size_t) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  std::uint16_t count;
  if (!read_u16(s, count)) return;
  if (count != mesh->vertex_count) {
    if (verbose_load) format_message("wrong number of texels in 3DS\n");
    fatal_error("wrong number of texels in 3DS\n");
  }
  Texel* texels = static_cast<Texel*>(mem_alloc_tagged(sizeof(Texel) * (count + 1u), "texels"));
  if (texels == nullptr) fatal_error("out of memory for %d texels\n", count);
  mesh->texels = texels;
  mesh->texel_count = count;
  if (verbose_load) format_message("Reading %d mappings...", count);
  constexpr float kLimit = 1048576.0f;
  for (std::int32_t i = 0; i < count; ++i) {
    float uv[2];
    if (!read_floats(s, uv, 2)) return;  // mapping_read stays off
    // Values out of range (or not numbers at all) fall back to the planar
    // mapping of the vertex.
    if (std::fabs(uv[0]) <= kLimit && std::fabs(uv[1]) <= kLimit) {
      texels[i] = Texel{uv[0], 1.0f - uv[1]};
    } else {
      const Vertex& v = mesh->vertices[i];
      texels[i] = Texel{(v.x + v.z) / 256.0f, (v.y + v.z) / 256.0f};
    }
  }
  if (verbose_load) format_message("OK\n");
  Loader.mapping_read = true;
  Loader.texels_by_vertex = true;
  // After the mesh's end only corners still without a texel can take one.
  if (Loader.mesh_finished) link_texels_by_vertex(mesh);
}

void read_mesh_matrix(ChunkStream& s, int, std::size_t) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  float a[9], t[3];
  if (!read_floats(s, a, 9) || !read_floats(s, t, 3)) return;
  require_finite(a, 9, "mesh matrix");
  require_finite(t, 3, "mesh matrix");
  if (verbose_load) format_message("Reading rotation and translation matrix...");
  // The file's matrix conjugated by the coordinate mapping.
  const float m[16] = {a[0], -a[2], -a[1], 0,  //
                       -a[6], a[8], a[7], 0,   //
                       -a[3], a[5], a[4], 0,   //
                       t[0], -t[2], -t[1], 1};
  float inv[16] = {};
  mat_inverse(m, inv);
  // A singular matrix has no inverse (mat_inverse then leaves the fourth
  // column unwritten): the vertices stay as the file gives them, and the mesh
  // keeps the identity so that they are not moved twice.
  if (inv[15] != 1.0f) return;
  for (std::int32_t i = 0; i < mesh->vertex_count; ++i) {
    Vertex& v = mesh->vertices[i];
    const float x = v.x, y = v.y, z = v.z;
    v.x = x * inv[0] + y * inv[4] + z * inv[8] + inv[12];
    v.y = x * inv[1] + y * inv[5] + z * inv[9] + inv[13];
    v.z = x * inv[2] + y * inv[6] + z * inv[10] + inv[14];
  }
  mat_copy(mesh->matrix, m);
  if (verbose_load) format_message("OK\n");
}

void read_box_mapping(ChunkStream& s, int, std::size_t) {
  Mesh* mesh = Loader.mesh;
  if (mesh == nullptr) return;
  char name[kNameBufferSize];
  // The previous texel array is given up but not released: corners of faces
  // that keep their material may still refer to it.
  Loader.mapping_read = true;
  Loader.texels_by_vertex = false;
  const std::int32_t capacity = (mesh->face_count + 64) * 3;
  Texel* texels = static_cast<Texel*>(mem_alloc_tagged(sizeof(Texel) * capacity, "texels"));
  if (texels == nullptr) fatal_error("out of memory for the box mapping\n");
  mesh->texels = texels;
  mesh->texel_count = capacity;
  std::int32_t cursor = 0;

  float lo[3] = {1048576.0f, 1048576.0f, 1048576.0f};
  float hi[3] = {-1048576.0f, -1048576.0f, -1048576.0f};
  for (std::int32_t i = 0; i < mesh->vertex_count; ++i) {
    const float p[3] = {mesh->vertices[i].x, mesh->vertices[i].y, mesh->vertices[i].z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo[a]) lo[a] = p[a];
      if (p[a] > hi[a]) hi[a] = p[a];
    }
  }
  format_message("%f,%f,%f - %f,%f,%f\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);

  // Per side: the normal component tested and its sign, and the axes of u and v.
  struct Side {
    int test_axis;
    float sign;
    int u_axis, v_axis;
  };
  constexpr Side sides[6] = {{2, 1, 0, 1}, {2, -1, 0, 1}, {0, 1, 2, 1}, {0, -1, 2, 1}, {1, 1, 0, 2}, {1, -1, 0, 2}};
  for (int side = 0; side < 6; ++side) {
    read_name(s, name);
    if (std::strcmp(name, "DEFAULT") == 0) continue;
    Material* mat = scene_find_material(Loader.scene, name);
    const Side& sd = sides[side];
    const float su = 1.0f / (hi[sd.u_axis] - lo[sd.u_axis]);
    // The last side runs v from 0 down to -1.
    const float sv = (side == 5) ? 1.0f / (lo[sd.v_axis] - hi[sd.v_axis]) : 1.0f / (hi[sd.v_axis] - lo[sd.v_axis]);
    for (std::int32_t f = 0; f < mesh->face_count; ++f) {
      Face& face = mesh->faces[f];
      if (face.material != nullptr) continue;
      const float n[3] = {face.plane->nx, face.plane->ny, face.plane->nz};
      // The threshold is the double 0.707: a component of 0.707f (just above
      // it) passes.
      if (!(static_cast<double>(sd.sign * n[sd.test_axis]) > 0.707)) continue;
      // A face matched again by a later side (its material was not found)
      // takes more texels; the array is never passed.
      if (cursor + face.corner_count > capacity) continue;
      face.material = mat;
      for (FaceCorner* c = face.corners; c; c = c->next) {
        const float p[3] = {c->vertex->x, c->vertex->y, c->vertex->z};
        Texel& t = texels[cursor++];
        t.u = (p[sd.u_axis] - lo[sd.u_axis]) * su;
        t.v = (p[sd.v_axis] - lo[sd.v_axis]) * sv;
        c->texel = &t;
      }
    }
  }
}

// ---- Material, camera and light chunks -----------------------------------

void read_material_name(ChunkStream& s, int, std::size_t) {
  char name[kNameBufferSize];
  read_name(s, name);
  if (verbose_load) format_message("  Material: %s\n", name);
  // A full table: this material's chunks find no current material and are
  // dropped.
  Loader.material = scene_add_material(Loader.scene);
  if (Loader.material) Loader.material->name = copy_name(name);
}

void read_shading(ChunkStream& s, int, std::size_t) {
  std::uint16_t value;
  if (!read_u16(s, value) || Loader.material == nullptr) return;
  Loader.material->shading = value & 0xFF;
}

// Only a map file name resets the kind: a name chunk after a map block that
// held none still belongs to that block's map.
void walk_map_block(ChunkStream& s, int depth, std::size_t end, int kind) {
  Loader.map_kind = kind;
  walk_chunks(s, depth, end);
}

void read_texture_map(ChunkStream& s, int depth, std::size_t end) { walk_map_block(s, depth, end, 1); }
void read_bump_map(ChunkStream& s, int depth, std::size_t end) { walk_map_block(s, depth, end, 2); }
void read_reflection_map(ChunkStream& s, int depth, std::size_t end) { walk_map_block(s, depth, end, 3); }

void read_map_file_name(ChunkStream& s, int, std::size_t) {
  char name[kNameBufferSize];
  read_name(s, name);
  Material* mat = Loader.material;
  const int kind = Loader.map_kind;
  Loader.map_kind = 0;
  if (mat == nullptr) return;
  switch (kind) {
    case 1:
      if (verbose_load) format_message("    Texture map filename: %s\n", name);
      mat->texture_file = copy_name(name);
      break;
    case 2:
      if (verbose_load) format_message("    Bump map filename: %s\n", name);
      mat->bump_file = copy_name(name);
      break;
    case 3:
      if (verbose_load) format_message("    Reflection map filename: %s\n", name);
      mat->reflection_file = copy_name(name);
      break;
    default:
      break;
  }
}

float degrees_to_radians(float degrees) {
  constexpr float kPerDegree = 1.0f / 180.0f;
  return static_cast<float>(static_cast<double>(degrees) * kPerDegree * std::numbers::pi);
}

void read_camera(ChunkStream& s, int, std::size_t) {
  float v[8];
  if (!read_floats(s, v, 8)) return;
  require_finite(v, 8, "camera");
  Camera* camera = scene_add_camera(Loader.scene);
  if (camera == nullptr) return;  // a full table: the camera is dropped
  if (verbose_load) format_message("Reading camera...");
  camera->name = copy_name(Loader.name_buffer);
  camera->fov = degrees_to_radians(v[7]);
  camera->roll = degrees_to_radians(v[6]);
  camera->x = v[0];
  camera->y = -v[2];
  camera->z = -v[1];
  camera->target_x = v[3];
  camera->target_y = -v[5];
  camera->target_z = -v[4];
  look_at(camera);
  if (verbose_load) format_message("OK\n");
}

void read_light(ChunkStream& s, int depth, std::size_t end) {
  float p[3];
  if (read_floats(s, p, 3)) walk_chunks(s, depth, end);
}

void read_spotlight(ChunkStream& s, int depth, std::size_t) {
  float v[5];
  if (!read_floats(s, v, 5)) return;
  if (verbose_load)
    format_message("%*s    Target X: %f, Y: %f, Z: %f; Hotspot %f, Falloff %f\n", depth, "", v[0], v[1], v[2], v[3],
                   v[4]);
}

// ---- Keyframer chunks -----------------------------------------------------

constexpr const char* kKeyParamNames[5] = {"Tension", "Continuity", "Bias", "Ease To", "Ease From"};

void read_keyframer(ChunkStream& s, int depth, std::size_t end) { walk_chunks(s, depth, end); }

void read_frames(ChunkStream& s, int depth, std::size_t) {
  std::uint32_t first, last;
  if (!read_u32(s, first) || !read_u32(s, last)) return;
  const auto a = static_cast<std::int32_t>(first), b = static_cast<std::int32_t>(last);
  if (verbose_load) format_message("%*s    Start: %ld, End: %ld\n", depth, "", static_cast<long>(a), static_cast<long>(b));
  Loader.tracks->start_frame = a;
  Loader.tracks->end_frame = b;
}

// Camera and target track blocks. Keys before the block's node header belong
// to no track and are dropped.
void walk_camera_block(ChunkStream& s, int depth, std::size_t end, int kind) {
  Loader.track = nullptr;
  Loader.track_kind = kind;
  walk_chunks(s, depth, end);
  Loader.track_kind = 0;
  Loader.track = nullptr;
}

void read_camera_track(ChunkStream& s, int depth, std::size_t end) {
  if (verbose_load) format_message("camera track");
  walk_camera_block(s, depth, end, 1);
}

void read_camera_target_track(ChunkStream& s, int depth, std::size_t end) {
  if (verbose_load) format_message("camera target");
  walk_camera_block(s, depth, end, 2);
}

void read_node_header(ChunkStream& s, int depth, std::size_t) {
  read_name(s, Loader.name_buffer);
  if (verbose_load) format_message("%*sTrack object name \"%s", depth, "", Loader.name_buffer);
  std::uint8_t flags[4];
  std::uint16_t parent;
  if (!read_bytes(s, flags, 4) || !read_u16(s, parent)) return;
  if (Loader.track_kind != 1 && Loader.track_kind != 2) return;
  Track* track = track_list_find(Loader.tracks, Loader.name_buffer);
  if (track == nullptr) {
    // A full table leaves `track` null, so this block's keys are dropped.
    track = track_list_add(Loader.tracks);
    if (track) track->name = copy_name(Loader.name_buffer);
  }
  Loader.track = track;
}

enum class KeyKind { position, rotation, scale, roll };

void read_keys(ChunkStream& s, int depth, KeyKind kind) {
  skip_bytes(s, 10);
  std::uint16_t count;
  if (!read_u16(s, count)) return;
  skip_bytes(s, 2);
  if (verbose_load) {
    const char* text = kind == KeyKind::position ? "%*sPosition keys: %d\n"
                       : kind == KeyKind::scale  ? "%*sScale keys: %d\n"
                                                 : "%*sRotation keys: %d\n";
    format_message(text, depth, "", count);
  }
  for (std::int32_t k = 0; k < count; ++k) {
    std::uint16_t frame, frame_high, flags;
    if (!read_u16(s, frame) || !read_u16(s, frame_high) || !read_u16(s, flags)) return;
    if (verbose_load) format_message("%*s  Frame %3d: Flags 0x%X\n", depth, "", frame, flags);
    for (int bit = 0; bit < 16; ++bit) {
      if (!(flags & (1u << bit))) continue;
      float param;
      if (!read_floats(s, &param, 1)) break;
      if (verbose_load && bit < 5) format_message("%*s     %-15s = %f\n", depth, "", kKeyParamNames[bit], param);
    }
    float v[4];
    switch (kind) {
      case KeyKind::position: {
        if (!read_floats(s, v, 3)) return;
        if (verbose_load) format_message("%*s     X: %f, Y: %f, Z: %f\n", depth, "", v[0], v[1], v[2]);
        if (Loader.track == nullptr) break;
        require_finite(v, 3, "camera keys");
        if (Loader.track_kind == 1)
          key_list_append(&Loader.track->position_keys, v[0], -v[2], -v[1], static_cast<float>(frame));
        else if (Loader.track_kind == 2)
          key_list_append(&Loader.track->target_keys, v[0], -v[2], -v[1], static_cast<float>(frame));
        break;
      }
      case KeyKind::rotation:
        if (!read_floats(s, v, 4)) return;
        if (verbose_load)
          format_message("%*s     Angle: %f\xA7, X: %f, Y: %f, Z: %f\n", depth, "", v[0] * 57.29577951308232, v[1],
                         v[2], v[3]);
        break;
      case KeyKind::scale:
        if (!read_floats(s, v, 3)) return;
        if (verbose_load) format_message("%*s    X: %f, Y: %f, Z: %f\n", depth, "", v[0], v[1], v[2]);
        break;
      case KeyKind::roll:
        if (!read_floats(s, v, 1)) return;
        if (verbose_load) format_message("%*s     Angle: %f\xA7\n", depth, "", v[0]);
        break;
    }
  }
}

void read_position_keys(ChunkStream& s, int depth, std::size_t) { read_keys(s, depth, KeyKind::position); }
void read_rotation_keys(ChunkStream& s, int depth, std::size_t) { read_keys(s, depth, KeyKind::rotation); }
void read_scale_keys(ChunkStream& s, int depth, std::size_t) { read_keys(s, depth, KeyKind::scale); }
void read_roll_keys(ChunkStream& s, int depth, std::size_t) { read_keys(s, depth, KeyKind::roll); }

void read_pivot(ChunkStream& s, int depth, std::size_t) {
  float p[3];
  if (read_floats(s, p, 3) && verbose_load)
    format_message("%*s  Pivot at X: %f, Y: %f, Z: %f\n", depth, "", p[0], p[1], p[2]);
}

void read_object_number(ChunkStream& s, int depth, std::size_t) {
  std::uint16_t n;
  if (read_u16(s, n) && verbose_load) format_message("%*sObject number: %d\n", depth, "", n);
}

}  // namespace

const std::array<ChunkEntry, kChunkTableSize> ChunkTable = {{
    {0x0010, "RGB float:\n", read_colour_float},
    {0x0011, "RGB byte:\n", read_colour_byte},
    {0xC23D, "Project:\n", skip_chunk},
    {0x3DAA, "Material Library:\n", skip_chunk},
    {0x4D4D, "Main:\n", nullptr},
    {0x3D3D, "Object Mesh:\n", nullptr},
    {0x1200, "Background color:\n", nullptr},
    {0x2100, "Ambient color:\n", nullptr},
    {0x4000, "", read_object_block},
    {0x4100, "", read_triangle_mesh},
    {0x4110, "", read_vertex_list},
    {0x4120, "", read_face_list},
    {0x4130, "Face material:\n", read_face_material},
    {0x4140, "Mappings list:\n", read_mapping_list},
    {0x4150, "", skip_chunk},
    {0x4160, "", read_mesh_matrix},
    {0x4190, "", read_box_mapping},
    {0x4600, "Light:\n", read_light},
    {0x4610, "Spotlight:\n", read_spotlight},
    {0x4700, "", read_camera},
    {0x4F00, "Hierarchy:\n", nullptr},
    {0x7001, "Viewport info:\n", nullptr},
    {0xAFFF, "Material:\n", nullptr},
    {0xA000, "Material name:\n", read_material_name},
    {0xA010, "Ambient color:\n", nullptr},
    {0xA020, "Diffuse color:\n", nullptr},
    {0xA030, "Specular color:\n", nullptr},
    {0xA100, "Shading:\n", read_shading},
    {0xA200, "Texture map:\n", read_texture_map},
    {0xA220, "Reflection map:\n", read_reflection_map},
    {0xA230, "Bump map:\n", read_bump_map},
    {0xA300, "Map filename:\n", read_map_file_name},
    {0xB000, "Keyframer data:\n", read_keyframer},
    {0xB001, "Ambient key:\n", skip_chunk},
    {0xB002, "Track info:\n", nullptr},
    {0xB008, "Frames:\n", read_frames},
    {0xB010, "Track Obj. Name:\n", read_node_header},
    {0xB013, "Pivot point:\n", read_pivot},
    {0xB020, "Position keys:\n", read_position_keys},
    {0xB021, "Rotation keys:\n", read_rotation_keys},
    {0xB022, "Scale keys:\n", read_scale_keys},
    {0xB030, "Object number:\n", read_object_number},
    {0xB003, "Camera track:\n", read_camera_track},
    {0xB004, "Camera target track:\n", read_camera_target_track},
    {0xB005, "Pointlight track:\n", skip_chunk},
    {0xB006, "Pointlight target track:\n", skip_chunk},
    {0xB007, "Spotlight track:\n", skip_chunk},
    {0xB023, "FOV track:\n", skip_chunk},
    {0xB024, "Roll track:\n", read_roll_keys},
}};

void read_name(ChunkStream& s, char* buffer) {
  const std::size_t limit = std::min(s.limit, s.data.size());
  std::size_t n = 0;
  while (n < kNameBufferSize - 1 && s.pos < limit) {
    const std::uint8_t c = s.data[s.pos++];
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
}

void walk_chunks(ChunkStream& s, int depth, std::size_t end) {
  if (depth > 2 * k3dsMaxChunkNesting) return;
  const std::size_t level_limit = std::min({end, s.limit, s.data.size()});
  while (s.pos < level_limit) {
    const std::size_t start = s.pos;
    // The header must lie inside this level.
    if (level_limit - start < 6) return;
    const std::uint8_t* h = s.data.data() + start;
    const std::uint16_t id = le16(h);
    const std::uint32_t length = le32(h + 2);
    // A length of 0 ends the level; so does one shorter than the header,
    // which would otherwise step backwards into the chunk's own header.
    if (length < 6) return;
    s.pos = start + 6;
    const std::size_t chunk_end = start + static_cast<std::size_t>(length);
    const ChunkEntry* entry = nullptr;
    for (const ChunkEntry& e : ChunkTable)
      if (e.id == id) {
        entry = &e;
        break;
      }
    if (entry != nullptr) {
      if (verbose_load && (!dump_unhandled_only || entry->handler == nullptr)) format_message("%s", entry->dump);
      const std::size_t outer_limit = s.limit;
      s.limit = std::min(chunk_end, level_limit);
      if (entry->handler)
        entry->handler(s, depth + 2, chunk_end);
      else
        walk_chunks(s, depth + 2, chunk_end);
      s.limit = outer_limit;
    }
    // A length past the level's end is accepted: the level's walk ends here.
    s.pos = chunk_end;
  }
}

int load_3ds_memory(std::span<const std::uint8_t> bytes, Scene* scene, TrackList* tracks) {
  if (scene == nullptr || tracks == nullptr) return -1;
  Loader = LoaderState{};
  Loader.scene = scene;
  Loader.tracks = tracks;
  Loader.name_buffer = static_cast<char*>(mem_alloc_tagged(kNameBufferSize, "name"));
  if (Loader.name_buffer == nullptr) fatal_error("out of memory for the 3DS reader\n");
  ChunkStream stream{bytes, 0, bytes.size()};
  walk_chunks(stream, 0, bytes.size());
  mem_free(Loader.face_slot);
  mem_free(Loader.name_buffer);
  Loader = LoaderState{};
  return 1;
}

int load_3ds(const char* path, Scene* scene, TrackList* tracks) {
  if (path == nullptr) return -1;
  std::FILE* stream = pack_open(path, "rb");
  if (stream == nullptr) return -1;
  pack_seek(stream, 0, 2);
  const long size = pack_tell(stream);
  pack_seek(stream, 0, 0);
  const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
  auto* bytes = static_cast<std::uint8_t*>(mem_alloc_tagged(n, "temp"));
  if (bytes == nullptr) fatal_error("out of memory for the scene file %s\n", path);
  // The pack's reads end at the entry's end; a pack file cut short simply
  // gives fewer bytes.
  const std::size_t got = pack_read(bytes, n, stream);
  pack_close_entry(stream);
  const int result = load_3ds_memory(std::span<const std::uint8_t>(bytes, got), scene, tracks);
  mem_free(bytes);
  return result;
}
