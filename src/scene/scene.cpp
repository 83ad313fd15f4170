/*
 * Builds and searches the scene's tables of meshes, cameras and materials, the table of camera
 * tracks and the linked lists of position keys. The tables have a fixed size and hold pointers to
 * separately allocated records, so a record stays at its address while others are added. A list
 * must be created before records go in, and an add or create returns null on failure. Camera
 * orientation is derived here too, as a matrix rebuilt from eye and target.
 */
#include "scene/scene.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "maths/vecmath.h"

namespace {

// Records are zero-filled, so every field that no step sets reads 0 or null.
template <typename T>
T* alloc_records(std::int32_t count, const char* tag) {
  // A negative count cast to size_t would become an enormous byte size.
  if (count < 0) return nullptr;
  return static_cast<T*>(mem_alloc_tagged(sizeof(T) * static_cast<std::size_t>(count), tag));
}

// A new record appended to a table of `capacity` entries holding `count`;
// null when the table is full or memory runs out.
template <typename T>
T* add_record(T** table, std::int32_t& count, std::int32_t capacity, const char* tag) {
  if (count >= capacity) return nullptr;
  T* record = alloc_records<T>(1, tag);
  if (!record) return nullptr;
  // The count grows only once the record exists, so a failed add leaves the table as it was.
  table[count++] = record;
  return record;
}

// The first of `count` records whose name is `name`, or null.
template <typename T>
T* find_named(T* const* table, std::int32_t count, const char* name) {
  for (std::int32_t i = 0; i < count; ++i) {
    T* record = table[i];
    // A record just added has a null name until its owner sets one, and is passed over. With
    // duplicate names the earliest record wins.
    if (record->name && std::strcmp(record->name, name) == 0) return record;
  }
  return nullptr;
}

}  // namespace

Scene* scene_create(std::int32_t mesh_capacity, std::int32_t camera_capacity) {
  if (mesh_capacity < 0 || camera_capacity < 0) return nullptr;
  Scene* scene = alloc_records<Scene>(1, "scene");
  Mesh** meshes = alloc_records<Mesh*>(mesh_capacity, "scene");
  Camera** cameras = alloc_records<Camera*>(camera_capacity, "scene");
  Material** materials = alloc_records<Material*>(kMaterialCapacity, "scene");
  // One failed allocation fails the whole scene, and the parts already obtained are given back.
  if (!scene || !meshes || !cameras || !materials) {
    mem_free(scene);
    mem_free(meshes);
    mem_free(cameras);
    mem_free(materials);
    return nullptr;
  }
  scene->mesh_capacity = mesh_capacity;
  scene->meshes = meshes;
  scene->camera_capacity = camera_capacity;
  scene->cameras = cameras;
  scene->material_capacity = kMaterialCapacity;
  scene->materials = materials;
  return scene;
}

Mesh* scene_add_mesh(Scene* scene) {
  Mesh* mesh = add_record(scene->meshes, scene->mesh_count, scene->mesh_capacity, "mesh");
  // The zero fill would leave a matrix that collapses every vertex to the origin.
  if (mesh) mat_identity(mesh->matrix);
  return mesh;
}

Camera* scene_add_camera(Scene* scene) {
  Camera* camera = add_record(scene->cameras, scene->camera_count, scene->camera_capacity, "camera");
  if (!camera) return nullptr;
  camera->fov = 1.1071487f;  // atan 2
  // The target must leave the eye at the origin before look_at runs, or it would return early and
  // leave the matrix all zero.
  camera->target_z = 1.0f;
  look_at(camera);
  return camera;
}

Material* scene_add_material(Scene* scene) {
  return add_record(scene->materials, scene->material_count, scene->material_capacity, "material");
}

Material* scene_find_material(Scene* scene, const char* name) {
  Material* material = find_named(scene->materials, scene->material_count, name);
  if (!material) format_message("\nMaterial %s not found!\n", name);
  return material;
}

Camera* scene_find_camera(Scene* scene, const char* name) {
  return find_named(scene->cameras, scene->camera_count, name);
}

TrackList* track_list_create() {
  TrackList* list = alloc_records<TrackList>(1, "tracks");
  Track** tracks = alloc_records<Track*>(kTrackCapacity, "tracks");
  if (!list || !tracks) {
    mem_free(list);
    mem_free(tracks);
    return nullptr;
  }
  list->track_capacity = kTrackCapacity;
  list->tracks = tracks;
  return list;
}

Track* track_list_add(TrackList* list) {
  return add_record(list->tracks, list->track_count, list->track_capacity, "track");
}

Track* track_list_find(TrackList* list, const char* name) {
  return find_named(list->tracks, list->track_count, name);
}

// Keys keep the order of the calls; they are not sorted by frame.
PositionKey* key_list_append(PositionKey** head, float x, float y, float z, float frame) {
  PositionKey* key = alloc_records<PositionKey>(1, "key");
  if (!key) return nullptr;
  key->x = x;
  key->y = y;
  key->z = z;
  key->frame = frame;
  // Stepping through the links themselves lets an empty list take the same path: `at` then still
  // points to the caller's head.
  PositionKey** at = head;
  while (*at) at = &(*at)->next;
  *at = key;
  return key;
}

void look_at(Camera* camera) {
  const Vec3 up{0.0f, 1.0f, 0.0f};
  Vec3 d{camera->target_x - camera->x, camera->target_y - camera->y, camera->target_z - camera->z};
  // A view with no defined orientation (target at the eye, or straight along
  // the up axis) would divide by zero below; the camera keeps its previous
  // matrix instead, so that no NaN reaches the renderer.
  if (d.x == 0.0f && d.z == 0.0f) return;
  vec_normalize(d);
  Vec3 r = vec_cross(d, up);
  Vec3 v = vec_cross(d, r);
  // Catches directions so close to vertical that the squares underflow: d.x = 1e-30 passes the
  // test above, but its square is 0 in a float. The negated form also rejects NaN.
  if (!(r.x * r.x + r.y * r.y + r.z * r.z > 0.0f) || !(v.x * v.x + v.y * v.y + v.z * v.z > 0.0f)) return;
  vec_normalize(v);
  vec_normalize(r);
  // r.y needs no test: it comes from d.x and d.z times zero.
  if (!std::isfinite(r.x) || !std::isfinite(r.z) || !std::isfinite(v.x) || !std::isfinite(v.y) ||
      !std::isfinite(v.z) || !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
    return;
  // Written only after every test has passed, so the old matrix is replaced whole or not at all.
  float* m = camera->matrix;
  mat_identity(m);
  m[0] = r.x, m[1] = r.y, m[2] = r.z;
  m[4] = v.x, m[5] = v.y, m[6] = v.z;
  m[8] = d.x, m[9] = d.y, m[10] = d.z;
  m[12] = camera->x, m[13] = camera->y, m[14] = camera->z;
}
