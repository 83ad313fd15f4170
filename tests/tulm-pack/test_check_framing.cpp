// tulm-pack check tells where the scene's camera, at the start of its path,
// puts its target and the scene against the window: a note when the scene
// sits in the window, a finding when the camera opens past it.
#include <gtest/gtest.h>

#include "small_files.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = TULM_PACK_TOOL;
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";
const std::string kMusic = std::string(TULM_DATA_DIR) + "/tulm.xm";

// A textured box of side 300 at the origin and a camera standing at `eye`
// looking at `target` (3DS axes, z up) for the whole show (its keys hold
// still to frame 2000, past the music's end).
std::vector<std::uint8_t> still_camera_scene(TdsPoint eye, TdsPoint target) {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, "STONE");
  tds_shading(w, 3);
  tds_map(w, tds::kTextureMap, "t1.gif");
  tds_end(w);
  tds_box_object(w, "Box", "STONE", {-150, -150, -150}, {150, 150, 150});
  tds_object_begin(w, "Cam");
  tds_camera(w, eye, target, 0, 45);
  tds_end(w);
  tds_end(w);
  tds_begin(w, tds::kKeyframer);
  tds_frames(w, 0, 2000);
  const std::vector<TdsPositionKey> eyes = {{tds_key(0), eye.x, eye.y, eye.z}, {tds_key(2000), eye.x, eye.y, eye.z}};
  const std::vector<TdsPositionKey> targets = {{tds_key(0), target.x, target.y, target.z},
                                               {tds_key(2000), target.x, target.y, target.z}};
  tds_camera_tracks(w, "Cam", eyes, targets);
  tds_end(w);
  tds_end(w);
  return tds_finish(w);
}

// The show's pack with the scene, and its music, in a folder of `dir`;
// checked.
ToolRun check_scene(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& scene) {
  const fs::path folder = dir / name, file = dir / (name + ".3ds");
  fs::create_directories(folder);
  write_bytes(file, scene);
  fs::copy_file(kMusic, folder / "tulm.xm");
  const ToolRun b = run_tool(kTool, {"build", "--out", (folder / "tulm.dat").string(), "--base", kPack,
                                     "tulm.3ds=" + file.string()},
                             dir, "build");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out.find("imported"), std::string::npos) << "a 3DS with a camera path goes in as it is: " << b.out;
  return run_tool(kTool, {"check", folder.string()}, dir, "check");
}

std::string line_with(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

TEST(CheckFraming, ACameraAimedAboveTheBoxFramesItInTheWindowAndIsANote) {
  // Aimed 90 units above the box's middle from 600 away: the middle lands
  // 640 * 90 / 600 = 96 px below the view's centre, at the window's middle.
  ScopedTempDir dir("check-framing");
  const ToolRun r = check_scene(dir.path, "framed", still_camera_scene({0, -600, 60}, {0, 0, 90}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string line = line_with(r.out, "at the start of its path, ");
  ASSERT_FALSE(line.empty()) << r.out;
  EXPECT_TRUE(line.starts_with("note: ")) << line;
  EXPECT_NE(line.find("the camera's target lands at (320, 240), 63 px right of and 95 px above the window's middle"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("the scene's middle lands at (320, 336), 63 px right of and 1 px below the window's middle"),
            std::string::npos)
      << line;
  const std::size_t share = line.find(" % of the scene's bounds are in the window");
  ASSERT_NE(share, std::string::npos) << line;
  // The box, taller than the window from this near, overflows it; more
  // than half of it is inside.
  EXPECT_GE(std::atoi(line.c_str() + line.rfind(' ', share - 1) + 1), 50) << line;
  EXPECT_NE(line.find("(camera \"Cam\")"), std::string::npos) << line;
}

TEST(CheckFraming, ACameraAimedFarBelowTheBoxOpensPastTheWindowAndIsAFinding) {
  // Aimed 500 units below the box's middle: the whole box lands above the
  // view's centre, behind the foreground over the window.
  ScopedTempDir dir("check-framing");
  const ToolRun r = check_scene(dir.path, "off", still_camera_scene({0, -600, 60}, {0, 0, -500}));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string line = line_with(r.out, "at the start of its path, ");
  ASSERT_FALSE(line.empty()) << r.out;
  EXPECT_TRUE(line.starts_with("- ")) << line;
  for (const char* part : {"the camera's target lands at (320, 240)", "outside the window",
                           "; 0 % of the scene's bounds are in the window", "the show would still play",
                           "most of the scene outside the window", "whose middle is at (257, 335)"})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  EXPECT_EQ(r.out.find("plays as meant"), std::string::npos) << r.out;
}

}  // namespace
