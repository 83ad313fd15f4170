#include "scene/scene.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "maths/vecmath.h"
#include "pack/pack.h"

namespace {

// Records are zero-filled, so every field that no step sets reads 0 or null.
template <typename T>
T* alloc_records(std::int32_t count, const char* tag) {
  if (count < 0) return nullptr;
  return static_cast<T*>(mem_alloc_tagged(sizeof(T) * static_cast<std::size_t>(count), tag));
}

}  // namespace

Scene* scene_create(std::int32_t mesh_capacity, std::int32_t camera_capacity) {
  if (mesh_capacity < 0 || camera_capacity < 0) return nullptr;
  Scene* scene = alloc_records<Scene>(1, "scene");
  Mesh** meshes = alloc_records<Mesh*>(mesh_capacity, "scene");
  Camera** cameras = alloc_records<Camera*>(camera_capacity, "scene");
  Material** materials = alloc_records<Material*>(kMaterialCapacity, "scene");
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
  if (scene->mesh_count >= scene->mesh_capacity) return nullptr;
  Mesh* mesh = alloc_records<Mesh>(1, "mesh");
  if (!mesh) return nullptr;
  mat_identity(mesh->matrix);
  scene->meshes[scene->mesh_count++] = mesh;
  return mesh;
}

Camera* scene_add_camera(Scene* scene) {
  if (scene->camera_count >= scene->camera_capacity) return nullptr;
  Camera* camera = alloc_records<Camera>(1, "camera");
  if (!camera) return nullptr;
  camera->fov = 1.1071487f;  // atan 2
  camera->target_z = 1.0f;
  look_at(camera);
  scene->cameras[scene->camera_count++] = camera;
  return camera;
}

Material* scene_add_material(Scene* scene) {
  if (scene->material_count >= scene->material_capacity) return nullptr;
  Material* material = alloc_records<Material>(1, "material");
  if (!material) return nullptr;
  scene->materials[scene->material_count++] = material;
  return material;
}

Material* scene_find_material(Scene* scene, const char* name) {
  for (std::int32_t i = 0; i < scene->material_count; ++i) {
    Material* m = scene->materials[i];
    if (m->name && std::strcmp(m->name, name) == 0) return m;
  }
  format_message("\nMaterial %s not found!\n", name);
  return nullptr;
}

Camera* scene_find_camera(Scene* scene, const char* name) {
  for (std::int32_t i = 0; i < scene->camera_count; ++i) {
    Camera* c = scene->cameras[i];
    if (c->name && std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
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
  if (list->track_count >= list->track_capacity) return nullptr;
  Track* track = alloc_records<Track>(1, "track");
  if (!track) return nullptr;
  list->tracks[list->track_count++] = track;
  return track;
}

Track* track_list_find(TrackList* list, const char* name) {
  for (std::int32_t i = 0; i < list->track_count; ++i) {
    Track* t = list->tracks[i];
    if (t->name && std::strcmp(t->name, name) == 0) return t;
  }
  return nullptr;
}

PositionKey* key_list_append(PositionKey** head, float x, float y, float z, float frame) {
  PositionKey* key = alloc_records<PositionKey>(1, "key");
  if (!key) return nullptr;
  key->x = x;
  key->y = y;
  key->z = z;
  key->frame = frame;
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
  if (!(r.x * r.x + r.y * r.y + r.z * r.z > 0.0f) || !(v.x * v.x + v.y * v.y + v.z * v.z > 0.0f)) return;
  vec_normalize(v);
  vec_normalize(r);
  if (!std::isfinite(r.x) || !std::isfinite(r.z) || !std::isfinite(v.x) || !std::isfinite(v.y) ||
      !std::isfinite(v.z) || !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
    return;
  float* m = camera->matrix;
  mat_identity(m);
  m[0] = r.x, m[1] = r.y, m[2] = r.z;
  m[4] = v.x, m[5] = v.y, m[6] = v.z;
  m[8] = d.x, m[9] = d.y, m[10] = d.z;
  m[12] = camera->x, m[13] = camera->y, m[14] = camera->z;
}
