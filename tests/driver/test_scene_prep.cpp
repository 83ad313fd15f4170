// Scene preparation on the generated pack, and on packs that differ from it in
// one entry (a scene of our own, a picture of the wrong size).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "canvas.h"
#include "colour/colour.h"
#include "base/messages.h"
#include "driver/scene_prep.h"
#include "geometry/dispatch.h"
#include "gif_writer.h"
#include "image/image.h"
#include "pack/pack.h"
#include "scene/scene.h"
#include "support/tempdir.h"
#include "scene/tds_writer.h"

namespace {

// Reads through stream iterators until the stream fails, so a path that cannot be opened gives an
// empty vector and no error.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Searches PackDirectory by exact name. pack_with calls this before prepare opens a pack, so the
// names, offsets and sizes must already be in the table by then. An unknown name throws, which
// fails the test instead of handing back a wrong slot.
const PackEntry& entry(const char* name) {
  for (const PackEntry& e : PackDirectory)
    if (std::strcmp(e.name, name) == 0) return e;
  throw std::runtime_error(name);
}

// The generated pack with one entry's bytes replaced (the rest of the slot
// zeroed), written into `dir`.
std::string pack_with(const TempDir& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> pack = read_file(TULM_DATA_DIR "/tulm.dat");
  const PackEntry& e = entry(name);
  // A replacement larger than its slot fails the test here but does not stop it; the clamped copy
  // below still keeps the bytes from running into the next entry.
  EXPECT_LE(bytes.size(), static_cast<std::size_t>(e.size));
  // The whole slot is cleared before the copy, so no tail of the old entry is left behind shorter
  // bytes. Size and offset stay as they were, which keeps PackDirectory valid for the new pack.
  std::memset(pack.data() + e.offset, 0, e.size);
  std::memcpy(pack.data() + e.offset, bytes.data(), std::min<std::size_t>(bytes.size(), e.size));
  std::string path = (dir.path / "tulm.dat").string();
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), pack.size());
  return path;
}

// A scene of one quad mesh, with or without a material and with the given
// number of cameras.
std::vector<std::uint8_t> small_scene(bool material, int cameras, bool mesh = true) {
  // Chunks nest, so each begin needs its own tds_end, innermost first. The material is written
  // before the mesh that refers to it by name.
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  if (material) {
    tds_begin(w, tds::kMaterial);
    tds_material_name(w, "wood");
    tds_map(w, tds::kTextureMap, "t1.gif");
    tds_end(w);
  }
  if (mesh) {
    tds_object_begin(w, "quad");
    tds_begin(w, tds::kTriMesh);
    const TdsPoint points[] = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    tds_vertex_list(w, points);
    const TdsUv uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    tds_mapping_list(w, uvs);
    // Two triangles share the diagonal from point 0 to point 2 and together cover the 100 by 100
    // square.
    const TdsFace faces[] = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    tds_face_list_begin(w, faces);
    if (material) {
      const std::uint16_t all[] = {0, 1};
      tds_face_material(w, "wood", all);
    }
    // Three ends: the face list, the mesh and the named object.
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }
  for (int i = 0; i < cameras; ++i) {
    tds_object_begin(w, "cam" + std::to_string(i));
    // Each camera gets its own place, x = 100 for the first and 200 for the second, all aimed at
    // the origin.
    tds_camera(w, {100.0f * (i + 1), 0, 300}, {0, 0, 0}, 0, 50);
    tds_end(w);
  }
  tds_end(w);
  tds_end(w);
  return tds_finish(w);
}

class ScenePrepTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tempdir_make("tulm-prep"); }
  void TearDown() override {
    pack_close();
    tempdir_remove(dir_);
  }
  // The results stay in the globals SceneSlots and Overlays, which the tests read after the pack
  // is closed. The directory must be open before prepare_main_scene, which loads from it.
  void prepare(const std::string& pack) {
    make_intensity_table();
    pack_open_directory_at(pack.c_str());
    prepare_main_scene();
    pack_close();
  }
  TempDir dir_;
};

TEST_F(ScenePrepTest, TheGeneratedPackGivesItsOwnTablesAndEveryPicture) {
  prepare(TULM_DATA_DIR "/tulm.dat");
  const std::vector<std::uint8_t> pack = read_file(TULM_DATA_DIR "/tulm.dat");
  const SceneSlot& slot = SceneSlots[0];
  ASSERT_NE(slot.palette, nullptr);
  ASSERT_NE(slot.shade_table, nullptr);
  // With materials present, the palette and shade table must equal the pack's bytes exactly; the
  // scene without materials gets computed ones instead.
  EXPECT_EQ(std::memcmp(slot.palette, pack.data() + entry("tulm.pal").offset, 768), 0);
  EXPECT_EQ(std::memcmp(slot.shade_table, pack.data() + entry("tulm.tab").offset, 32768), 0);
  EXPECT_EQ(slot.flat_shading, 0);
  EXPECT_GT(slot.scene->mesh_count, 0);
  EXPECT_GE(slot.scene->camera_count, 1);
  for (Image* image : {Overlays.end_picture, Overlays.sprite, Overlays.figure, Overlays.light_map,
                       Overlays.background, Overlays.foreground})
    EXPECT_NE(image, nullptr);
  // The scene has a material with both pictures: its faces need the blend table.
  EXPECT_NE(slot.reflection_table, nullptr);
  // Every face has its render mode.
  for (int m = 0; m < slot.scene->mesh_count; ++m)
    for (int f = 0; f < slot.scene->meshes[m]->face_count; ++f)
      ASSERT_NE(slot.scene->meshes[m]->faces[f].render_mode, 0);
}

TEST_F(ScenePrepTest, ASceneWithoutCameraIsSeenFromTheDefaultCamera) {
  prepare(pack_with(dir_, "tulm.3ds", small_scene(true, 0)));
  const Scene* scene = SceneSlots[0].scene;
  ASSERT_EQ(scene->camera_count, 1);
  const Camera* c = scene->cameras[0];
  EXPECT_EQ(c->z, -512.0f);
  EXPECT_EQ(c->target_x, 0.0f);
  EXPECT_EQ(c->fov, 0.0f);
  // Four rows of four: x and y are negated, z is kept, and the last row carries the same -512 as
  // the camera's z.
  const float rows[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, -512, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(c->matrix[i], rows[i]) << i;
}

TEST_F(ScenePrepTest, TheFirstOfSeveralCamerasIsTheView) {
  prepare(pack_with(dir_, "tulm.3ds", small_scene(true, 2)));
  Scene* scene = SceneSlots[0].scene;
  ASSERT_EQ(scene->camera_count, 2);
  // The pointer is taken before enter_part because that call changes the array: the second entry
  // becomes null while camera_count stays 2. Code that walks the cameras by count must therefore
  // expect null entries.
  Camera* first = scene->cameras[0];
  enter_part(0);
  EXPECT_EQ(scene->cameras[0], first);
  EXPECT_EQ(scene->cameras[1], nullptr);
  EXPECT_EQ(scene->camera_count, 2);
}

TEST_F(ScenePrepTest, ASceneWithoutMaterialsPlaysFlatWithTheRampPalette) {
  prepare(pack_with(dir_, "tulm.3ds", small_scene(false, 1)));
  const SceneSlot& slot = SceneSlots[0];
  EXPECT_EQ(slot.flat_shading, 1);
  // The expected tables are computed here by the same functions, since the pack's own tulm.pal is
  // still present and must not be the one used.
  std::uint8_t* ramp = make_ramp_palette();
  ASSERT_NE(slot.palette, nullptr);
  EXPECT_EQ(std::memcmp(slot.palette, ramp, 768), 0);
  std::uint8_t* shade = make_shade_table(ramp);
  ASSERT_NE(slot.shade_table, nullptr);
  EXPECT_EQ(std::memcmp(slot.shade_table, shade, 32768), 0);
  // The overlays are there, remapped to the ramp palette.
  ASSERT_NE(Overlays.background, nullptr);
  Image* raw = nullptr;
  // prepare has closed the pack, so it is opened again to decode an untouched copy of the
  // background. Remapping that copy to the ramp must give the overlay's pixels, byte for byte.
  pack_open_directory_at((dir_.path / "tulm.dat").string().c_str());
  raw = load_image("tulm1.gif");
  pack_close();
  ASSERT_NE(raw, nullptr);
  remap_image(raw, ramp);
  EXPECT_EQ(std::memcmp(raw->pixels, Overlays.background->pixels, 640 * 480), 0);
  // The part keeps the flat look.
  enter_part(0);
  EXPECT_EQ(FlatShading, 1);
}

TEST_F(ScenePrepTest, APictureOfTheWrongSizeIsLeftOut) {
  // 40x40 is 1600 pixels, too few for even one 50x120 sprite frame of 6000. Only the sprite may go
  // missing; the other pictures must still load.
  Canvas small = canvas_make(40, 40, 3);
  std::uint8_t palette[768] = {};
  std::vector<std::uint8_t> gif = gif_encode(small, std::span<const std::uint8_t, 768>(palette, 768));
  prepare(pack_with(dir_, "musky.gif", gif));
  EXPECT_EQ(Overlays.sprite, nullptr);
  EXPECT_NE(Overlays.figure, nullptr);
  EXPECT_NE(Overlays.background, nullptr);
}

TEST_F(ScenePrepTest, ASceneWithoutObjectsEndsTheProgram) {
  // The scene keeps its material and one camera, so neither counts as an object. The pack is
  // written before the death test, whose child process then only has to prepare it.
  const std::string pack = pack_with(dir_, "tulm.3ds", small_scene(true, 1, false));
  // The statement runs in a child process, so its exit leaves the test program running. The
  // pattern is matched against the child's stderr, hence the dup2 that sends stdout there too.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prepare(pack);
      },
      ::testing::ExitedWithCode(1), "No objects in file tulm.3ds !");
}

}  // namespace
