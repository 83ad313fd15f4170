// A scene of 100,000 triangles, far beyond the pack's scene slot and the
// renderer's sizes for the show's own scene, given as a loose tulm.3ds beside
// the show's pack: prepared, rendered (every face reaching the depth tree in
// one frame), built with tulm-pack build --loose and played by tulm-capture.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "colour/colour.h"
#include "driver/part_data.h"
#include "driver/scene_prep.h"
#include "geometry/arena_internal.h"
#include "geometry/render.h"
#include "geometry/sort_internal.h"
#include "geometry/view.h"
#include "pack/pack.h"
#include "scene/scene.h"
#include "support/big_scene.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMeshes = 2, kRows = 125, kColumns = 200;  // 2 x 2 x 125 x 200 = 100,000 triangles
constexpr std::size_t kTriangles = 2u * kMeshes * kRows * kColumns;

struct RunResult {
  std::string output;  // standard output and error together
  int status = -1;     // exit status, or -1 when ended by a signal
};

RunResult run(const std::string& command) {
  RunResult r;
  std::FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) r.output.append(chunk.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(LargeSceneTest, ALooseSceneOfAHundredThousandTrianglesIsPreparedAndEveryFaceReachesTheTree) {
  ScopedTempDir dir("tulm-large");
  fs::copy_file(fs::path(TULM_DATA_DIR) / "tulm.dat", dir.path / "tulm.dat");
  const std::vector<std::uint8_t> scene = big_scene_3ds(kMeshes, kRows, kColumns);
  ASSERT_GT(scene.size(), 10u * static_cast<std::size_t>(PackDirectory[2].size));
  ASSERT_TRUE(file_write((dir.path / "tulm.3ds").string(), scene));

  make_intensity_table();
  pack_open_folder(dir.path.c_str());
  prepare_main_scene();
  pack_close();
  const Scene* s = SceneSlots[0].scene;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->mesh_count, kMeshes);
  std::size_t faces = 0;
  for (int i = 0; i < s->mesh_count; ++i) faces += static_cast<std::size_t>(s->meshes[i]->face_count);
  EXPECT_EQ(faces, kTriangles);
  // The pack's own texture, and its palette and shade table, for a loose scene.
  ASSERT_NE(s->materials[0]->texture, nullptr);
  EXPECT_NE(SceneSlots[0].shade_table, nullptr);

  pipeline_set_frame_size(640, 480, 640);
  render_init();
  EXPECT_GE(bin_tree_capacity, kTriangles);
  std::vector<std::uint8_t> frame(640 * 480, 0);
  render_scene(SceneSlots[0].scene, s->cameras[0], nullptr, frame.data());
  // Every face turns to the camera and lies on the screen: all reach the
  // tree, more than the show's own node arena holds, and the tree arrived in
  // depth order yet stands balanced.
  EXPECT_EQ(bin_tree_cursor, kTriangles);
  EXPECT_GT(bin_tree_cursor, kSortNodeCapacity);
  EXPECT_FALSE(sort_unbalanced);
  EXPECT_LE(sort_root->height, 25);
  std::size_t lit = 0;
  for (std::uint8_t p : frame) lit += p != 0;
  EXPECT_GT(lit, frame.size() / 4) << "the wall covers little of the frame";
}

TEST(LargeSceneTest, BuiltWithLooseItPlaysThroughTulmCapture) {
  ScopedTempDir dir("tulm-large-play");
  const fs::path data = dir.path / "data", out = dir.path / "out", model = dir.path / "wall.3ds";
  fs::create_directory(data);
  ASSERT_TRUE(file_write(model.string(), big_scene_3ds(kMeshes, kRows, kColumns)));
  fs::copy_file(fs::path(TULM_DATA_DIR) / "tulm.xm", data / "tulm.xm");
  const std::string pack_tool = quoted(fs::path(TULM_DATA_DIR) / "tulm-pack");
  const std::string build = pack_tool + " build --out " + quoted(data / "tulm.dat") + " --scene-as-is tulm.3ds=" + quoted(model);

  // Without --loose the scene does not fit, and nothing is written.
  RunResult r = run(build);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("larger than the slot"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(data / "tulm.dat"));

  r = run(build + " --loose");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("tulm.3ds: " + std::to_string(fs::file_size(model)) + " bytes does not fit its slot"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(file_bytes(data / "tulm.3ds"), file_bytes(model));
  EXPECT_EQ(fs::file_size(data / "tulm.dat"), static_cast<std::uintmax_t>(kPackTotalSize));

  // Two seconds of show, counted: every rendered frame draws the whole wall.
  r = run("env -u DISPLAY " + quoted(fs::path(TULM_DATA_DIR) / "tulm-capture") + " --data " + quoted(data) +
          " -o " + quoted(out) + " --no-frames --no-audio --no-video --no-progress --stats --to 2");
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("over the\\s+([0-9]+) frames rendered"))) << r.output;
  const long frames = std::stol(m[1]);
  EXPECT_GE(frames, 100);
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("\ntexture +([0-9]+) +([0-9]+)"))) << r.output;
  EXPECT_GE(std::stol(m[2]), static_cast<long>(kTriangles) * (frames - 5)) << r.output;
}

}  // namespace
