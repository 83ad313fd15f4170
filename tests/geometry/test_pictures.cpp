// The whole renderer on a small scene from fixed cameras, compared exactly
// with reference pictures. A shot that differs writes what it drew into the
// test's build folder (geometry_<name>.png) for a person to look at; a shot
// that matches writes nothing. TULM_UPDATE_REFERENCE=1 rewrites the
// references in the source tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "png_io.h"
#include "show_scene.h"

using namespace fixture;

namespace {

struct Shot {
  const char* name;
  Vec3 eye, target;
  int restrict_modes;
};

const Shot kShots[] = {
    // The show's options: outline, texture, environment texture, blend.
    {"front", {0.0f, -2.5f, -9.0f}, {0.0f, 0.0f, 0.0f}, 1},
    {"high_corner", {7.0f, -6.0f, -6.5f}, {0.0f, 0.3f, 0.0f}, 1},
    // Close enough that every object is cut by the screen edges.
    {"close_cut", {-1.2f, -0.6f, -2.6f}, {1.0f, 0.0f, 1.0f}, 1},
    // Without the restriction: the textured box lit by the intensity map.
    {"all_modes", {0.0f, -2.5f, -9.0f}, {0.0f, 0.0f, 0.0f}, 0},
};

ShowScene& scene() { return shared_show_scene(); }

}  // namespace

class PictureTest : public ::testing::TestWithParam<Shot> {};

TEST_P(PictureTest, MatchesReference) {
  const Shot& shot = GetParam();
  reset_render_state();
  ShowScene& s = scene();
  s.install();
  RestrictRenderModes = shot.restrict_modes;
  std::vector<std::uint8_t> frame(640 * 480, 0);
  Camera cam = camera_at(shot.eye, shot.target);
  render_scene(s.scene(), &cam, &cam, frame.data());

  const std::string name = std::string("geometry_") + shot.name + ".png";
  const std::string reference = std::string(TULM_SOURCE_DIR) + "/tests/geometry/reference/" + name;
  const char* update = std::getenv("TULM_UPDATE_REFERENCE");
  if (update && update[0] == '1') {
    ASSERT_TRUE(pngio::write_indexed(reference, frame.data(), 640, 480, s.palette));
    GTEST_SKIP() << "rewrote " << reference;
  }
  pngio::Indexed ref;
  ASSERT_TRUE(pngio::read_indexed(reference, ref)) << "missing reference " << reference;
  ASSERT_EQ(ref.width, 640);
  ASSERT_EQ(ref.height, 480);
  EXPECT_EQ(0, std::memcmp(ref.palette.data(), s.palette, 768)) << "palette differs";
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (frame[i] != ref.pixels[i] && differing++ == 0) first = i;
  if (differing != 0) {
    const std::string drawn = std::string(TULM_PICTURE_OUTPUT_DIR) + "/" + name;
    EXPECT_TRUE(pngio::write_indexed(drawn, frame.data(), 640, 480, s.palette)) << drawn;
    ADD_FAILURE() << differing << " pixels differ, the first at column " << first % 640 << ", row " << first / 640
                  << "; this run's picture is " << drawn;
  }

  // Not a blank frame: every kind of polygon left its mark.
  std::size_t covered = 0;
  for (std::uint8_t b : frame) covered += b != 0;
  EXPECT_GT(covered, frame.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(Shots, PictureTest, ::testing::ValuesIn(kShots),
                         [](const ::testing::TestParamInfo<Shot>& i) { return std::string(i.param.name); });
