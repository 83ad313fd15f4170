/*
 * Pins down the scene containers: tables of limited capacity that hand out records through add
 * calls, lookups by name, and a linked list of position keys. The tests fill these through the add
 * and append functions, then read the struct fields directly. Records are compared by pointer, so
 * a lookup must return the stored record itself. A full table answers with a null pointer and
 * leaves its count as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/messages.h"
#include "scene/scene.h"

namespace {

TEST(SceneModelTest, TablesFillToTheirCapacityAndNoFurther) {
  Scene* scene = scene_create(640, 160);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->mesh_capacity, 640);
  EXPECT_EQ(scene->camera_capacity, 160);
  // Only the mesh and camera limits are passed in; the material table comes with 32 slots, which a
  // loop below fills exactly.
  EXPECT_EQ(scene->material_capacity, 32);

  for (int i = 0; i < 640; ++i) ASSERT_NE(scene_add_mesh(scene), nullptr) << i;
  EXPECT_EQ(scene_add_mesh(scene), nullptr);
  EXPECT_EQ(scene->mesh_count, 640);

  for (int i = 0; i < 160; ++i) ASSERT_NE(scene_add_camera(scene), nullptr) << i;
  EXPECT_EQ(scene_add_camera(scene), nullptr);
  EXPECT_EQ(scene->camera_count, 160);

  for (int i = 0; i < 32; ++i) ASSERT_NE(scene_add_material(scene), nullptr) << i;
  EXPECT_EQ(scene_add_material(scene), nullptr);
  EXPECT_EQ(scene->material_count, 32);

  TrackList* tracks = track_list_create();
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks->track_capacity, 16);
  for (int i = 0; i < 16; ++i) ASSERT_NE(track_list_add(tracks), nullptr) << i;
  EXPECT_EQ(track_list_add(tracks), nullptr);
  EXPECT_EQ(tracks->track_count, 16);
}

TEST(SceneModelTest, NewRecordsAreEmptyAndStoredInOrder) {
  Scene* scene = scene_create(4, 4);
  ASSERT_NE(scene, nullptr);
  Mesh* a = scene_add_mesh(scene);
  Mesh* b = scene_add_mesh(scene);
  EXPECT_EQ(scene->meshes[0], a);
  EXPECT_EQ(scene->meshes[1], b);
  EXPECT_EQ(a->vertex_count, 0);
  EXPECT_EQ(a->vertices, nullptr);
  EXPECT_EQ(a->texels, nullptr);
  // Elements 0, 5, 10 and 15 form the diagonal, so i % 5 == 0 picks the ones of an identity
  // matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a->matrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;

  Material* m = scene_add_material(scene);
  EXPECT_EQ(scene->materials[0], m);
  EXPECT_EQ(m->name, nullptr);
  EXPECT_EQ(m->texture_file, nullptr);
  EXPECT_EQ(m->shading, 0);

  // A zero-capacity scene refuses every mesh and camera.
  Scene* none = scene_create(0, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(scene_add_mesh(none), nullptr);
  EXPECT_EQ(scene_add_camera(none), nullptr);
  // Zero is an accepted capacity, but a negative one yields no scene at all.
  EXPECT_EQ(scene_create(-1, 4), nullptr);
}

TEST(SceneModelTest, NewCameraLooksFromTheOriginAlongZ) {
  Scene* scene = scene_create(1, 1);
  Camera* c = scene_add_camera(scene);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->fov, 1.1071487f);
  EXPECT_EQ(c->roll, 0.0f);
  EXPECT_EQ(c->name, nullptr);
  EXPECT_EQ(c->target_z, 1.0f);
  const float want[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c->matrix[i], want[i]) << i;
}

// Gives each record's name its own buffer, terminator included, so equal names can match only by
// content, not by address.
char* owned(const char* s) {
  char* c = new char[std::strlen(s) + 1];
  std::strcpy(c, s);
  return c;
}

TEST(SceneModelTest, LookupsMatchNamesExactlyAndTakeTheFirst) {
  Scene* scene = scene_create(1, 4);
  Material* first = scene_add_material(scene);
  Material* second = scene_add_material(scene);
  Material* other = scene_add_material(scene);
  first->name = owned("Steel");
  second->name = owned("Steel");
  other->name = owned("steel");
  EXPECT_EQ(scene_find_material(scene, "Steel"), first);
  EXPECT_EQ(scene_find_material(scene, "steel"), other);

  // The marker text shows whether a lookup wrote a message: a missing material must replace it.
  std::strcpy(MessageBuffer, "untouched");
  EXPECT_EQ(scene_find_material(scene, "STEEL"), nullptr);
  EXPECT_STREQ(MessageBuffer, "\nMaterial STEEL not found!\n");

  Camera* c1 = scene_add_camera(scene);
  // Left without a name between two named cameras, so the failing search below has to pass a null
  // name.
  Camera* unnamed = scene_add_camera(scene);
  Camera* c2 = scene_add_camera(scene);
  c1->name = owned("Camera01");
  c2->name = owned("Camera01");
  (void)unnamed;
  // Unlike a missing material, a missing camera leaves the buffer alone. "Camera0" is a prefix of
  // a stored name and still must not match.
  std::strcpy(MessageBuffer, "untouched");
  EXPECT_EQ(scene_find_camera(scene, "Camera01"), c1);
  EXPECT_EQ(scene_find_camera(scene, "Camera0"), nullptr);
  EXPECT_STREQ(MessageBuffer, "untouched");

  TrackList* tracks = track_list_create();
  Track* t1 = track_list_add(tracks);
  Track* t2 = track_list_add(tracks);
  t2->name = owned("Cam");
  EXPECT_EQ(t1->name, nullptr);
  EXPECT_EQ(track_list_find(tracks, "Cam"), t2);
  EXPECT_EQ(track_list_find(tracks, "cam"), nullptr);
}

TEST(SceneModelTest, KeysAppendAtTheEndOfTheList) {
  // The append call takes the head's address because the first key has to replace this null; later
  // keys link behind the last one and leave the head unchanged.
  PositionKey* head = nullptr;
  PositionKey* k1 = key_list_append(&head, 1, 2, 3, 0);
  EXPECT_EQ(head, k1);
  EXPECT_EQ(k1->next, nullptr);
  PositionKey* k2 = key_list_append(&head, 4, 5, 6, 10);
  PositionKey* k3 = key_list_append(&head, 7, 8, 9, 20);
  EXPECT_EQ(head, k1);
  EXPECT_EQ(k1->next, k2);
  EXPECT_EQ(k2->next, k3);
  EXPECT_EQ(k3->next, nullptr);
  EXPECT_EQ(k3->x, 7.0f);
  EXPECT_EQ(k3->y, 8.0f);
  EXPECT_EQ(k3->z, 9.0f);
  EXPECT_EQ(k3->frame, 20.0f);
}

}  // namespace
