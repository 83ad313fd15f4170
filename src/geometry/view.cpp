/*
 * Carries faces from object space to the depth tree: culled by their plane, clipped to the sides
 * of the view, lit where needed, projected and inserted under their farthest depth. begin_mesh
 * must run before a mesh's faces, since it fills the matrices, clip planes and light that
 * process_face and its helpers read. Results per vertex and normal are stamped with frame_count
 * and reused by the faces that share them. Clipping builds new faces and corners in the frame's
 * polygon arena and leaves the scene's corner lists as they were.
 */
#include "geometry/view.h"

#include <cmath>

#include "geometry/arena.h"
#include "geometry/dispatch.h"
#include "geometry/sort.h"
#include "geometry/view_internal.h"
#include "raster/raster.h"

float CentreX = 320.0f;
float CentreY = 240.0f;
float ScaleX = 640.0f;
float ScaleY = -640.0f;

int FrameWidth = 640;
int FrameHeight = 480;
int FramePitch = 640;

float obj_to_view[16];
float view_to_obj[16];
float obj_to_screen[16];
float world_to_obj[16];
float obj_to_env[16];
ClipPlane* clip_planes = nullptr;
Vec3 light_dir = {0.0f, 0.0f, 0.0f};

void pipeline_set_frame_size(int width, int height, int pitch) {
  FrameWidth = width;
  FrameHeight = height;
  FramePitch = pitch;
  raster_set_frame(width, height, pitch);
}

namespace {

template <class T>
T* poly_new() {
  return static_cast<T*>(poly_alloc(sizeof(T)));
}

// A direction turned by the 3x3 block of m.
Vec3 turn(float x, float y, float z, const float m[16]) {
  return Vec3{x * m[0] + y * m[4] + z * m[8], x * m[1] + y * m[5] + z * m[9],
              x * m[2] + y * m[6] + z * m[10]};
}

// The side plane for an edge ratio k: t = sqrt(k*k + 1) as a float.
float plane_norm(float k) {
  return static_cast<float>(std::sqrt(static_cast<double>(k) * k + 1.0));
}

}  // namespace

// plane.d is not read: the plane is taken to pass through the origin, as the four view planes do.
// The new d makes it pass through m's translation, which for view_to_obj is the eye in object
// space.
void transform_plane(ClipPlane& plane, const float m[16]) {
  const float px = m[12], py = m[13], pz = m[14];
  const Vec3 n = turn(plane.a, plane.b, plane.c, m);
  plane.a = n.x;
  plane.b = n.y;
  plane.c = n.z;
  plane.d = -(n.x * px + n.y * py + n.z * pz);
}

void begin_mesh(const float view_matrix[16], const float env_matrix[16],
                const float mesh_matrix[16]) {
  // x/z and y/z at the screen's right, bottom, left and top edges.
  const float kR = static_cast<float>((FrameWidth - 1.1 - CentreX) / ScaleX);
  // ScaleY is negative, so the bottom edge has the smaller y/z: with the starting values kB is
  // (478.9 - 240) / -640, about -0.373, and kT about 0.375. The signs of the planes below rely on
  // this.
  const float kB = static_cast<float>((FrameHeight - 1.1 - CentreY) / ScaleY);
  const float kL = static_cast<float>((0.1 - CentreX) / ScaleX);
  const float kT = static_cast<float>((0.1 - CentreY) / ScaleY);

  mat_inverse(view_matrix, obj_to_view);
  mat_inverse(env_matrix, obj_to_env);
  mat_premultiply(obj_to_view, mesh_matrix);
  mat_premultiply(obj_to_env, mesh_matrix);
  mat_inverse(obj_to_view, view_to_obj);
  mat_inverse(mesh_matrix, world_to_obj);
  // Only the x and y columns of the copy are scaled, so its z column still yields the view depth
  // that project_vertex divides by.
  mat_copy(obj_to_screen, obj_to_view);
  for (int r = 0; r < 4; ++r) {
    obj_to_screen[4 * r + 0] *= ScaleX;
    obj_to_screen[4 * r + 1] *= ScaleY;
  }

  // The four planes are carved one by one (each allocation is checked), and
  // they lie back to back, so clip_planes indexes them as an array.
  const float tR = plane_norm(kR), tL = plane_norm(kL), tB = plane_norm(kB), tT = plane_norm(kT);
  const ClipPlane view_planes[kClipPlaneCount] = {
      {-1.0f / tR, 0.0f, kR / tR, 0.0f},
      {1.0f / tL, 0.0f, -kL / tL, 0.0f},
      {0.0f, 1.0f / tB, -kB / tB, 0.0f},
      {0.0f, -1.0f / tT, kT / tT, 0.0f},
  };
  for (int k = 0; k < kClipPlaneCount; ++k) {
    ClipPlane* plane = poly_new<ClipPlane>();
    if (k == 0) clip_planes = plane;
    *plane = view_planes[k];
  }
  for (int k = 0; k < kClipPlaneCount; ++k) transform_plane(clip_planes[k], view_to_obj);

  LightRecord* light = poly_new<LightRecord>();
  // 16 + 4 + 9 = 29, so the direction has length 1 before it is turned into object space, where
  // the face normals are.
  const float s = static_cast<float>(std::sqrt(29.0));
  const Vec3 world = turn(-4.0f / s, -2.0f / s, -3.0f / s, world_to_obj);
  light->stamp = frame_count;
  light->nx = world.x;
  light->ny = world.y;
  light->nz = world.z;
  for (float& z : light->zero) z = 0.0f;
  light_dir = world;
}

// Bit k is set when the vertex fails plane k, so one beyond the right and top edges gets 1 | 8 =
// 9. The stamp names the frame and not the mesh, so a vertex must belong to one mesh only.
std::int32_t vertex_outcode(FaceCorner* corner) {
  Vertex* v = corner->vertex;
  if (v->clip_stamp == frame_count) return v->clip_code;
  v->clip_stamp = frame_count;
  std::int32_t code = 0;
  for (int k = 0; k < kClipPlaneCount; ++k) {
    const ClipPlane& p = clip_planes[k];
    const float dist = p.a * v->x + p.b * v->y + p.c * v->z + p.d;
    v->plane_dist[k] = dist;
    // Written so that a NaN distance counts as outside.
    if (!(dist >= 0.0f)) code |= 1 << k;
  }
  v->clip_code = code;
  return code;
}

void project_vertex(Vertex* v) {
  if (v->view_stamp == frame_count) return;
  v->view_stamp = frame_count;
  const float* m = obj_to_screen;
  v->vx = v->x * m[0] + v->y * m[4] + v->z * m[8] + m[12];
  v->vy = v->x * m[1] + v->y * m[5] + v->z * m[9] + m[13];
  v->vz = v->x * m[2] + v->y * m[6] + v->z * m[10] + m[14];
  // At or behind the eye there is no screen position; process_face drops
  // every polygon that holds such a corner.
  if (!(v->vz > 0.0f)) return;
  v->sx = v->vx / v->vz + CentreX;
  v->sy = v->vy / v->vz + CentreY;
}

void env_coords(VertexNormal* n) {
  if (n->stamp == frame_count) return;
  n->stamp = frame_count;
  const Vec3 e = turn(n->nx, n->ny, n->nz, obj_to_env);
  n->eu = e.x + 0.5f;
  n->ev = e.y + 0.5f;
  n->ew = e.z + 0.5f;
}

FaceCorner* clip_intersect(FaceCorner* r, FaceCorner* s, float t) {
  const Vertex* vr = r->vertex;
  const Vertex* vs = s->vertex;
  VertexNormal* nr = r->normal;
  VertexNormal* ns = s->normal;

  const float px = vr->x + t * (vs->x - vr->x);
  const float py = vr->y + t * (vs->y - vr->y);
  const float pz = vr->z + t * (vs->z - vr->z);

  // process_face calls env_coords only after clipping, so both ends must be brought up to date
  // here before they are interpolated.
  env_coords(nr);
  env_coords(ns);

  float u = 0.0f, tv = 0.0f;
  if (r->texel && s->texel) {
    u = r->texel->u + t * (s->texel->u - r->texel->u);
    tv = r->texel->v + t * (s->texel->v - r->texel->v);
  }
  const float ew = nr->ew + t * (ns->ew - nr->ew);
  const float eu = nr->eu + t * (ns->eu - nr->eu);
  const float ev = nr->ev + t * (ns->ev - nr->ev);

  Vertex* v = poly_new<Vertex>();
  *v = Vertex{};
  v->x = px;
  v->y = py;
  v->z = pz;
  v->clip_stamp = 0;
  v->view_stamp = 0;
  v->plane_dist = static_cast<float*>(poly_alloc(kClipPlaneCount * sizeof(float)));

  Texel* texel = poly_new<Texel>();
  texel->u = u;
  texel->v = tv;

  VertexNormal* normal = poly_new<VertexNormal>();
  *normal = VertexNormal{};
  // Stamped as done, so that env_coords keeps the interpolated values instead of computing them
  // from the fixed normal (0, 0, 1).
  normal->stamp = frame_count;
  normal->nx = 0.0f;
  normal->ny = 0.0f;
  normal->nz = 1.0f;
  normal->ew = ew;
  normal->eu = eu;
  normal->ev = ev;

  FaceCorner* corner = poly_new<FaceCorner>();
  corner->vertex = v;
  corner->texel = texel;
  corner->normal = normal;
  corner->next = nullptr;

  // Clipping at later planes reads this vertex's plane_dist, so it is filled now. That needs a
  // frame_count other than the zero in clip_stamp.
  vertex_outcode(corner);
  return corner;
}

// Corners are copied because each carries its own next link; the vertices, texels and normals they
// point to stay shared.
Face* clip_polygon(Face* face, int k) {
  Face* out = poly_new<Face>();
  *out = *face;
  out->corner_count = 0;
  out->corners = nullptr;
  FaceCorner** tail = &out->corners;

  auto append = [&](FaceCorner* c) {
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
    ++out->corner_count;
  };

  for (FaceCorner* r = face->corners; r; r = r->next) {
    FaceCorner* s = r->next ? r->next : face->corners;
    const float dr = r->vertex->plane_dist[k];
    const float ds = s->vertex->plane_dist[k];
    if (dr >= 0.0f) {
      FaceCorner* copy = poly_new<FaceCorner>();
      copy->vertex = r->vertex;
      copy->texel = r->texel;
      copy->normal = r->normal;
      append(copy);
      if (ds < 0.0f) append(clip_intersect(r, s, dr / (dr - ds)));
    } else if (ds >= 0.0f) {
      // The edge comes back inside: dr = -1 and ds = 3 give t = 0.25. s itself is added on its own
      // turn.
      append(clip_intersect(r, s, dr / (dr - ds)));
    }
  }
  return out->corner_count >= 3 ? out : nullptr;
}

int process_face(Face* face) {
  const FacePlane* plane = face->plane;
  // The plane's value at the eye, which is view_to_obj's translation. Negative means the face is
  // seen from behind; an edge-on face at 0 goes on.
  const float e = view_to_obj[12] * plane->nx + view_to_obj[13] * plane->ny +
                  view_to_obj[14] * plane->nz + plane->d;
  if (e < 0.0f) return 0;

  std::int32_t all_or = 0;
  // all_and keeps the planes that every corner fails: codes 1 and 9 leave 1 and drop the face,
  // while 1 and 2 leave 0, and all_or 3 has it clipped right and left. A face without corners
  // stays at 0xF and is dropped.
  std::int32_t all_and = 0xF;
  for (FaceCorner* c = face->corners; c; c = c->next) {
    const std::int32_t code = vertex_outcode(c);
    all_or |= code;
    all_and &= code;
  }
  if (all_and != 0) return 0;

  for (int k = 0; k < kClipPlaneCount; ++k) {
    if (all_or & (1 << k)) {
      face = clip_polygon(face, k);
      if (!face) return 0;
    }
  }

  // Faces drawn by the outline fill show their light in their edges, so they
  // get it as well as the flat and kModeTextureShade1 faces.
  if (FlatShading != 0 || face->render_mode == kModeTextureShade1 || render_draws_outline(face)) {
    // Written now because light_dir belongs to this mesh, and the next begin_mesh replaces it
    // before draw_tree runs.
    plane_light(*face->plane) =
        light_dir.x * plane->nx + light_dir.y * plane->ny + light_dir.z * plane->nz;
  }

  float key = -INFINITY;
  for (FaceCorner* c = face->corners; c; c = c->next) {
    Vertex* v = c->vertex;
    project_vertex(v);
    if (!(v->vz > 0.0f)) return 0;
    env_coords(c->normal);
    if (v->vz > key) key = v->vz;
  }

  tree_insert(face, key);
  return 1;
}
