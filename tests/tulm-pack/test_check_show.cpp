// tulm-pack check DIR plays the whole show and tells what a person would see:
// a data folder made from the show's own pack with one thing changed at a
// time, each change a finding the start-up alone does not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pack/pack.h"
#include "small_files.h"
#include "tool_run.h"
#include "tulm-pack/check_internal.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = TULM_PACK_TOOL;
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";
const std::string kMusic = std::string(TULM_DATA_DIR) + "/tulm.xm";

// A camera path to this frame ends about 16 s before the show's music: the
// clock is slow there, near the end of the speed curve (frames 240 to 340).
constexpr std::int32_t kSixteenEarly = 315;

struct SceneShape {
  std::int32_t last_frame = 1000;  // the camera's keys and the frame range end here
  bool mirrored = false;           // the box's frame mirrors x
  const char* texture = "t1.gif";  // null: a material with only a colour
};

// A textured box of side 300 at the origin, seen by a camera that circles it
// at 600 units, aimed above its middle so that the box sits in the window.
std::vector<std::uint8_t> box_scene(const SceneShape& shape) {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, "STONE");
  tds_shading(w, 3);
  if (shape.texture != nullptr) tds_map(w, tds::kTextureMap, shape.texture);
  else tds_colour_bytes(w, 0xA020, 200, 120, 40);
  tds_end(w);
  tds_box_object(w, "Box", "STONE", {-150, -150, -150}, {150, 150, 150}, shape.mirrored);
  tds_object_begin(w, "Cam");
  tds_camera(w, {0, -600, 60}, {0, 0, 90}, 0, 45);
  tds_end(w);
  tds_end(w);
  tds_begin(w, tds::kKeyframer);
  tds_frames(w, 0, shape.last_frame);
  std::vector<TdsPositionKey> eye, target;
  const int keys = 8;
  for (int k = 0; k <= keys; ++k) {
    const std::uint32_t frame = static_cast<std::uint32_t>(shape.last_frame) * k / keys;
    const float a = 0.7f * static_cast<float>(k);
    eye.push_back({tds_key(frame), 600 * std::sin(a), -600 * std::cos(a), 60});
    target.push_back({tds_key(frame), 0, 0, 90});
  }
  tds_camera_tracks(w, "Cam", eye, target);
  tds_end(w);
  tds_end(w);
  return tds_finish(w);
}

class CheckShow : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempdir_make("tulm-check-show");
    ASSERT_FALSE(dir_.path.empty());
  }
  void TearDown() override { tempdir_remove(dir_); }
  std::string path(const std::string& name) const { return (dir_.path / name).string(); }

  // A data folder `name` holding the show's pack with `entries` (NAME=FILE)
  // in place of its own, and the show's music.
  std::string data_folder(const std::string& name, const std::vector<std::string>& entries) {
    fs::create_directories(dir_.path / name);
    std::vector<std::string> build = {"build", "--out", path(name + "/tulm.dat"), "--base", kPack};
    build.insert(build.end(), entries.begin(), entries.end());
    const ToolRun b = run_tool(kTool, build, dir_.path, "build");
    EXPECT_EQ(b.status, 0) << b.err;
    fs::copy_file(kMusic, dir_.path / name / "tulm.xm");
    return path(name);
  }
  std::string scene_file(const std::string& name, const SceneShape& shape) {
    write_bytes(dir_.path / name, box_scene(shape));
    return path(name);
  }
  ToolRun check(const std::string& folder) { return run_tool(kTool, {"check", folder}, dir_.path, "check"); }
  TempDir dir_;
};

TEST_F(CheckShow, TheShowsOwnDataFolderPlaysAsMeantAndTellsWhatItSaw) {
  auto listing = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(TULM_DATA_DIR)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  const ToolRun r = check(TULM_DATA_DIR);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("nothing to fix"), std::string::npos) << r.out;
  // The looks of the show's three materials, by name, not by mode number.
  for (const char* part : {"material \"PANEL\" looks: texture (", "material \"CHROME\" looks: reflection (",
                           "material \"GILT\" looks: texture with reflection (", "have no material: drawn as wire outlines",
                           "the figure sequence plays from 20.0 s", "the camera path lasts past the music's end",
                           "of the window's see-through part on average", "s of show in"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
  // Nothing of it was written: the data folder, where the show runs, holds
  // what it held.
  EXPECT_EQ(listing(), before);
}

// Each fault a finding (status 1, the show would still play), on a scene that
// plays as meant without it.
struct Fault {
  const char* what;
  SceneShape shape;
  bool dark_light_map;
  std::vector<std::string> finding;  // parts of one line
};

TEST_F(CheckShow, WhatAPersonWouldSeeIsToldInPlainWords) {
  const std::string dark = path("dark.gif");
  write_bytes(dark, flat_gif(640, 480, 0));
  const std::vector<Fault> cases = {
      {"the camera path ending 16 s before the music", {.last_frame = kSixteenEarly}, false,
       {"the camera path ends at frame " + std::to_string(kSixteenEarly) + ", at ", "before the music ends (at 48.", "picture standing still",
        "last to frame "}},
      {"a light map that leaves the scene nearly black", {}, true,
       {"the light map tulm_li1.gif leaves the scene nearly black", "% of the brightness of its own colours"}},
      {"a mesh with a mirroring frame", {.mirrored = true}, false,
       {"the mesh \"Box\" has a mirroring frame", "its 12 faces turn their backs to the camera and vanish"}},
      {"a material with only a colour", {.texture = nullptr}, false,
       {"material \"STONE\" names no texture or reflection picture", "wire outlines"}},
  };
  // The same scene without the fault plays as meant.
  {
    const std::string folder = data_folder("clean", {"tulm.3ds=" + scene_file("clean.3ds", {})});
    const ToolRun r = check(folder);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("material \"STONE\" looks: texture (12 faces)"), std::string::npos) << r.out;
  }
  int n = 0;
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "fault" + std::to_string(n++);
    std::vector<std::string> entries = {"tulm.3ds=" + scene_file(name + ".3ds", c.shape)};
    if (c.dark_light_map) entries.push_back("tulm_li1.gif=" + dark);
    const ToolRun r = check(data_folder(name, entries));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::size_t at = r.out.find(c.finding[0]);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    for (const std::string& part : c.finding) EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_NE(line.find("would still play"), std::string::npos) << line;
    EXPECT_EQ(r.out.find("plays as meant"), std::string::npos) << r.out;
  }
}

TEST_F(CheckShow, ACameraPathEndingSixteenSecondsEarlyIsMeasuredOnTheShowsClock) {
  const std::string folder = data_folder("short", {"tulm.3ds=" + scene_file("short.3ds", {.last_frame = kSixteenEarly})});
  const ToolRun r = check(folder);
  ASSERT_EQ(r.status, 1) << r.out;
  // "... at A s of show, B s before the music ends (at M s)": A + B = M, and
  // B is the sixteen seconds the show stands still.
  const std::size_t at = r.out.find("the camera path ends at frame " + std::to_string(kSixteenEarly) + ", at ");
  ASSERT_NE(at, std::string::npos) << r.out;
  double end = 0, still = 0, music = 0;
  const std::string form = "the camera path ends at frame " + std::to_string(kSixteenEarly) +
                           ", at %lf s of show, %lf s before the music ends (at %lf s)";
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, form.c_str(), &end, &still, &music), 3)
      << r.out;
  EXPECT_NEAR(end + still, music, 0.11);
  EXPECT_NEAR(still, 16, 1.0);
  EXPECT_NEAR(music, 48.1, 0.2);
  // The path ended past frame 290, so the figure sequence still plays.
  EXPECT_NE(r.out.find("the figure sequence plays from"), std::string::npos) << r.out;
}

TEST_F(CheckShow, ACameraPathEndingBeforeTheFigureSequenceStopsTheClockBeforeIt) {
  const std::string folder = data_folder("early", {"tulm.3ds=" + scene_file("early.3ds", {.last_frame = 200})});
  const ToolRun r = check(folder);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the figure sequence never plays: it comes when the show's clock passes frame 290, and the "
                       "camera path ends at frame 200"),
            std::string::npos)
      << r.out;
}

TEST_F(CheckShow, LooseEntriesCountAsTheShowReadsThem) {
  // A converted scene whose picture went beside the pack with --loose: its
  // material's picture is the loose file, not a missing one.
  fs::create_directories(dir_.path / "loose");
  const ToolRun b = run_tool(kTool, {"build", "--loose", "--out", path("loose/tulm.dat"), "--base", kPack,
                                     "tulm.3ds=" + std::string(TULM_SOURCE_DIR) + "/tests/tulm-pack/fixtures/still.gltf"},
                             dir_.path, "build");
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_TRUE(fs::exists(dir_.path / "loose/crate.gif")) << b.out;
  fs::copy_file(kMusic, dir_.path / "loose/tulm.xm");
  ToolRun r = check(path("loose"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("does not hold"), std::string::npos) << r.out;

  // A folder of loose entries alone, without tulm.dat, is a data folder too.
  fs::create_directories(dir_.path / "all-loose");
  for (const PackEntry& e : PackDirectory) {
    const ToolRun x = run_tool(kTool, {"extract", kPack, e.name, "--out", path(std::string("all-loose/") + e.name)},
                               dir_.path, "extract");
    ASSERT_EQ(x.status, 0) << x.err;
  }
  fs::copy_file(kMusic, dir_.path / "all-loose/tulm.xm");
  r = check(path("all-loose"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("nothing to fix"), std::string::npos) << r.out;
}

TEST(CheckPieces, LooksAreNamedAsTheGuideNamesThem) {
  struct Case {
    std::int32_t mode;
    bool outline;
    const char* look;
  };
  for (const Case& c : std::vector<Case>{{2, false, "flat"},
                                         {8, false, "texture"},
                                         {128, false, "reflection"},
                                         {136, false, "texture with reflection"},
                                         {8, true, "outline"},
                                         {0, false, "outline"}})
    EXPECT_STREQ(check_look_name(c.mode, c.outline), c.look) << c.mode;
}

TEST(CheckPieces, AFrameMirrorsWhenItsDeterminantIsNegative) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  EXPECT_DOUBLE_EQ(check_frame_determinant(m), 1.0);
  m[0] = -1;  // mirrored in x
  EXPECT_DOUBLE_EQ(check_frame_determinant(m), -1.0);
  // A rotation by a quarter turn about z keeps the handedness.
  const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_DOUBLE_EQ(check_frame_determinant(turn), 1.0);
  // Two axes swapped mirror.
  const float swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_DOUBLE_EQ(check_frame_determinant(swap), -1.0);
}

}  // namespace
