// The camera path of a converted scene: the key file, show time against the
// frame step's own clock, the orbit made around a model's bounds, a still
// camera's framing, and a path that outlasts the music. Paths are played the
// show's way: its camera tracks linked by the show's animation code and the
// bounds' corners projected by its view code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "capture/clock.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "driver/frame.h"
#include "driver/part_data.h"
#include "driver/scene_prep.h"
#include "geometry/arena.h"
#include "geometry/render.h"
#include "geometry/view.h"
#include "geometry/view_internal.h"
#include "platform/music.h"
#include "platform/video.h"
#include "scene/scene.h"
#include "support/tempdir.h"
#include "tulm-pack/tool_run.h"
#include "tulm-pack/camera_path.h"
#include "tulm-pack/camera_path_internal.h"

namespace {

bool said(const CameraPath& path, const std::string& words) {
  for (const std::string& m : path.messages)
    if (m.find(words) != std::string::npos) return true;
  return false;
}

std::string all_said(const CameraPath& path) {
  std::string text;
  for (const std::string& m : path.messages) text += "  " + m + "\n";
  return text;
}

// ---- the key file ----

TEST(CameraKeys, GoodFilesAreRead) {
  struct Case {
    const char* text;
    std::vector<double> seconds;
  };
  const Case cases[] = {
      {"0 1 2 3 4 5 6\n", {0}},
      {"# a comment\n\n0 1 2 3 4 5 6\n  \n2.5 1 2 3 4 5 7  # the last\n", {0, 2.5}},
      {"0,1,2,3,4,5,6\r\n1.5\t-1e2, 2, 3 , 4, 5, 6\r\n", {0, 1.5}},
      {"3 1 2 3 4 5 6", {3}},  // no line end at the file's end
  };
  for (const Case& c : cases) {
    std::vector<CameraKey> keys;
    std::string error;
    ASSERT_TRUE(parse_camera_keys(c.text, "keys.txt", keys, error)) << c.text << ": " << error;
    ASSERT_EQ(keys.size(), c.seconds.size()) << c.text;
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].seconds, c.seconds[i]) << c.text;
  }
  std::vector<CameraKey> keys;
  std::string error;
  ASSERT_TRUE(parse_camera_keys("# eye, target\n\n1.5\t-1e2, 2, 3 , 4, 5, 6 # x\n", "k", keys, error));
  EXPECT_EQ(keys[0].line, 3);
  EXPECT_EQ(keys[0].eye.x, -100.0f);
  EXPECT_EQ(keys[0].eye.z, 3.0f);
  EXPECT_EQ(keys[0].target.x, 4.0f);
  EXPECT_EQ(keys[0].target.z, 6.0f);
}

TEST(CameraKeys, ABadLineIsNamed) {
  struct Case {
    const char* text;
    const char* where;   // FILE:LINE
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"0 1 2 3 4 5\n", "keys.txt:1:", "6 numbers where a key has 7"},
      {"# c\n0 1 2 3 4 5 6 7\n", "keys.txt:2:", "8 numbers"},
      {"0 1 2 3 4 5 6\n1 1 2 x 4 5 6\n", "keys.txt:2:", "\"x\" is not a number"},
      {"0 1 2 3 4 5 6\n\n1 1 2 3.0.0 4 5 6\n", "keys.txt:3:", "\"3.0.0\" is not a number"},
      {"0 1 2 nan 4 5 6\n", "keys.txt:1:", "not a finite number"},
      {"0 1 2 inf 4 5 6\n", "keys.txt:1:", "not a finite number"},
      {"-1 1 2 3 4 5 6\n", "keys.txt:1:", "before the show's start"},
      {"2 1 2 3 4 5 6\n2 1 2 3 4 5 6\n", "keys.txt:2:", "does not come after"},
      {"2 1 2 3 4 5 6\n1 1 2 3 4 5 6\n", "keys.txt:2:", "does not come after"},
      {"0 1 2 3 1 2 3\n", "keys.txt:1:", "the eye is at its target"},
      {"0 1 2 3 1 2 9\n", "keys.txt:1:", "straight up or down"},
      {"# only comments\n\n", "keys.txt:", "holds no key"},
      {"", "keys.txt:", "holds no key"},
  };
  for (const Case& c : cases) {
    std::vector<CameraKey> keys;
    std::string error;
    EXPECT_FALSE(parse_camera_keys(c.text, "keys.txt", keys, error)) << c.text;
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " gave: " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(CameraKeys, AFileIsReadAndAMissingOneTold) {
  ScopedTempDir dir("tulm-camera-keys");
  ASSERT_FALSE(dir.path.empty());
  const std::string name = (dir.path / "keys.txt").string();
  std::ofstream(name) << "# t ex ey ez tx ty tz\n0 0 -500 100 0 0 0\n10 500 0 100 0 0 0\n";
  std::vector<CameraKey> keys;
  std::string error;
  ASSERT_TRUE(read_camera_keys(name, keys, error)) << error;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].seconds, 10.0);
  EXPECT_EQ(keys[1].eye.x, 500.0f);
  EXPECT_FALSE(read_camera_keys((dir.path / "none.txt").string(), keys, error));
  EXPECT_NE(error.find("none.txt: cannot be read"), std::string::npos) << error;
}

TEST(CameraKeys, BuildRefusesABadKeyFileAndWritesNothing) {
  ScopedTempDir dir("tulm-camera-keys-build");
  ASSERT_FALSE(dir.path.empty());
  const auto keys = dir.path / "keys.txt", out = dir.path / "tulm.dat";
  std::ofstream(keys) << "0 0 -500 100 0 0 0\n# next\n4 500 0 100 0 0\n";
  const ToolRun run =
      run_tool(TULM_PACK_TOOL, {"build", "--out", out.string(), "--camera-keys", keys.string()}, dir.path);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("keys.txt:3: 6 numbers where a key has 7"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// ---- show time and the frame step ----

// The frame step itself on the capture backend's simulated clock, which
// shows every tick: a small scene whose camera path never ends, no pictures.
class FrameStepClock : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_reset();
    CaptureConfig = CaptureSettings{};
    CaptureConfig.write_frames = false;
    CaptureConfig.write_audio = false;
    CaptureConfig.make_video = false;
    ASSERT_EQ(init_graphics(640, 480, 8), 1);
    ScreenPixels = get_screen_pixels();
    pipeline_set_frame_size(640, 480, 640);
    render_.assign(640 * 480, 0);
    RenderBuffer = render_.data();
    render_init();
    for (int i = 0; i < 768; ++i) palette_[i] = static_cast<std::uint8_t>(i);
    Scene* scene = scene_create(1, 1);
    scene_add_mesh(scene);
    scene_add_camera(scene);
    TrackList* tracks = track_list_create();
    tracks->start_frame = 0;
    tracks->end_frame = 20000;
    Overlays = OverlaySet{};
    SceneSlots[0] = SceneSlot{scene, palette_, nullptr, tracks, nullptr, 0};
    enter_part(0);
    TimeFrozen = 0;
    SequencePending = 1;
    music_load(nullptr);
    music_start();  // the timer only
  }
  void TearDown() override {
    capture_reset();
    CaptureConfig = CaptureSettings{};
    RenderBuffer = nullptr;
    SequencePending = 1;
    TimeFrozen = 0;
  }
  std::vector<std::uint8_t> render_;
  std::uint8_t palette_[768];
};

TEST_F(FrameStepClock, ShowTimeGivesTheFramesTheFrameStepShows) {
  // Each frame's tick (since the timer started) and the clock it shows.
  std::vector<ClockPicture> shown;
  const std::int64_t start = capture_timer_started();
  while (AnimationTime < 400.0f) {
    shown.push_back(ClockPicture{(CaptureClock - start) / kClockUnitsPerTick, AnimationTime});
    ASSERT_EQ((CaptureClock - start) % kClockUnitsPerTick, 0);
    ASSERT_EQ(frame_step(), 1);
  }
  ASSERT_EQ(SequencePending, 0) << "the figure sequence ran";
  const std::vector<ClockPicture> ours = run_show_clock(shown.back().tick, 0.0);
  ASSERT_EQ(ours.size(), shown.size());
  bool still_seen = false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ASSERT_EQ(ours[i].tick, shown[i].tick) << "frame " << i;
    ASSERT_EQ(ours[i].frame, shown[i].frame) << "frame " << i;  // to the bit
    // A picture's own moment gives its frame.
    ASSERT_EQ(static_cast<float>(show_frame_at(static_cast<double>(shown[i].tick) / 70.0)), shown[i].frame) << i;
    if (i > 0 && shown[i].tick - shown[i - 1].tick > 1) {
      EXPECT_EQ(shown[i].tick - shown[i - 1].tick, 1 + kFigureSequenceTicks);
      EXPECT_LE(shown[i - 1].frame, 290.0f);
      EXPECT_GT(shown[i].frame, 290.0f);
      still_seen = true;
    }
  }
  EXPECT_TRUE(still_seen);
  // Between two pictures the time runs on linearly, and back again.
  const std::size_t k = 100;
  const double half = (static_cast<double>(shown[k].tick) + 0.5) / 70.0;
  EXPECT_DOUBLE_EQ(show_frame_at(half), (static_cast<double>(shown[k].frame) + shown[k + 1].frame) / 2);
  EXPECT_NEAR(show_seconds_at(show_frame_at(half)), half, 1e-9);
  EXPECT_NEAR(show_seconds_at(shown.back().frame), static_cast<double>(shown.back().tick) / 70.0, 1e-9);
}

TEST(ShowClock, TheStillAndTheSpeedCurveFallWhereTheShowPutsThem) {
  // The normal speed: 5/17 frame a tick, 20.6 frames a second.
  EXPECT_NEAR(show_frame_at(10.0), 700 * 0.29411766, 0.01);
  // The slow stretch and the six seconds of the figure sequence: frame 290
  // stands on the screen for more than six seconds.
  const double from = show_seconds_at(289.5), to = show_seconds_at(290.5);
  EXPECT_GT(to - from, 6.0);
  EXPECT_LT(to - from, 12.0);
  EXPECT_EQ(std::lround(show_frame_at((from + to) / 2)), 290);
  // Past 340 the speed stays at the curve's last value, about 0.255 a tick.
  const double a = show_frame_at(100.0), b = show_frame_at(110.0);
  EXPECT_NEAR((b - a) / 700, 0.255, 0.001);
  EXPECT_EQ(show_frame_at(-1.0), 0.0);
}

// ---- playing a path the show's way ----

// A camera path as the show holds it: the keys in the show's coordinates,
// linked and prepared by the show's animation, and a mesh of the bounds'
// corners that the show's view projects.
struct PlayedPath {
  Scene* scene = nullptr;
  TrackList* tracks = nullptr;
  std::vector<Vertex> corners;

  PlayedPath(const CameraPath& path, const SceneBounds& b) {
    scene = scene_create(1, 1);
    Camera* camera = scene_add_camera(scene);
    camera->name = const_cast<char*>("Camera01");
    scene_add_mesh(scene);
    tracks = track_list_create();
    tracks->start_frame = 0;
    tracks->end_frame = path.last_frame;
    Track* track = track_list_add(tracks);
    track->name = const_cast<char*>("Camera01");
    for (const FrameKey& k : path.eye) {
      const Vec3 p = swap_scene_axes(k.point);
      key_list_append(&track->position_keys, p.x, p.y, p.z, static_cast<float>(k.frame));
    }
    for (const FrameKey& k : path.target) {
      const Vec3 p = swap_scene_axes(k.point);
      key_list_append(&track->target_keys, p.x, p.y, p.z, static_cast<float>(k.frame));
    }
    anim_link(tracks, scene);
    for (int i = 0; i < 8; ++i) {
      const Vec3 p = swap_scene_axes({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                                      (i & 4) ? b.max.z : b.min.z});
      Vertex v{};
      v.x = p.x;
      v.y = p.y;
      v.z = p.z;
      corners.push_back(v);
    }
  }
  Camera* camera() const { return scene->cameras[0]; }

  // Places the camera at `frame` (anim_update's result) and projects the
  // corners and `extra` by the show's view.
  int place(float frame) {
    const int placed = anim_update(tracks, frame);
    arena_begin_frame();
    begin_mesh(camera()->matrix, camera()->matrix, scene->meshes[0]->matrix);
    for (Vertex& v : corners) project_vertex(&v);
    return placed;
  }
  // Where a point of the 3DS coordinates lands now (after place).
  bool land(const Vec3& p3, float& sx, float& sy) {
    const Vec3 p = swap_scene_axes(p3);
    Vertex v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    project_vertex(&v);
    sx = v.sx;
    sy = v.sy;
    return v.vz > 0;
  }
};

class PathPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    arena_init();
    pipeline_set_frame_size(640, 480, 640);
  }
  void SetUp() override {
    // The show's projection at 640x480, which the path's own figures follow.
    ASSERT_EQ(CentreX, kViewCentreX);
    ASSERT_EQ(CentreY, kViewCentreY);
    ASSERT_EQ(ScaleX, kFocalLength);
    ASSERT_EQ(ScaleY, -kFocalLength);
  }
};

// Every frame the show's clock passes through from its start to the path's
// end.
std::vector<float> show_frames(std::int32_t last_frame) {
  std::vector<float> frames;
  for (const ClockPicture& p : run_show_clock(0, last_frame))
    if (p.frame <= static_cast<float>(last_frame)) frames.push_back(p.frame);
  frames.push_back(static_cast<float>(last_frame));
  return frames;
}

TEST_F(PathPlay, AnOrbitKeepsAModelOfAnySizeAndPlaceInsideTheWindow) {
  struct Case {
    const char* what;
    SceneBounds bounds;
  };
  const Case cases[] = {
      {"a unit cube at the origin", {{-1, -1, -1}, {1, 1, 1}}},
      {"a tiny part far from the origin", {{1000, 2000, -50}, {1000.01f, 2000.02f, -49.99f}}},
      {"a building", {{-5000, -3000, 0}, {5000, 3000, 12000}}},
      {"a flat floor", {{-100, -100, 0}, {100, 100, 0}}},
      {"a tall mast", {{-1, -1, 0}, {1, 1, 300}}},
      {"a long train off to one side", {{2000, -5, 0}, {2600, 5, 8}}},
      {"a single point", {{7, 8, 9}, {7, 8, 9}}},
  };
  for (const Case& c : cases) {
    CameraPathRequest request;
    request.bounds = c.bounds;
    request.music_seconds = 45;
    const CameraPath path = make_camera_path(request);
    ASSERT_TRUE(path.ok) << c.what << ": " << path.error;
    EXPECT_EQ(path.source, CameraPathSource::kOrbit) << c.what;
    EXPECT_TRUE(said(path, "an orbit around its bounds")) << c.what << all_said(path);
    PlayedPath played(path, c.bounds);
    const Vec3 middle{(c.bounds.min.x + c.bounds.max.x) / 2, (c.bounds.min.y + c.bounds.max.y) / 2,
                      (c.bounds.min.z + c.bounds.max.z) / 2};
    Vec3 first_eye{};
    bool turned = false;
    float closest = 1e9f;  // the least distance of a corner from the window's edge
    for (float frame : show_frames(path.last_frame)) {
      ASSERT_EQ(played.place(frame), 1) << c.what << " at frame " << frame;
      for (const Vertex& v : played.corners) {
        ASSERT_GT(v.vz, 0.0f) << c.what << " at frame " << frame;
        ASSERT_GE(v.sx, 0.0f) << c.what << " at frame " << frame;
        ASSERT_LT(v.sx, 515.0f) << c.what << " at frame " << frame;
        ASSERT_GE(v.sy, 240.0f) << c.what << " at frame " << frame;
        ASSERT_LT(v.sy, 430.0f) << c.what << " at frame " << frame;
        closest = std::min({closest, v.sx, 515.0f - v.sx, v.sy - 240.0f, 430.0f - v.sy});
      }
      float sx = 0, sy = 0;
      ASSERT_TRUE(played.land(middle, sx, sy));
      ASSERT_NEAR(sx, kWindowMiddleX, 8.0f) << c.what << " at frame " << frame;
      ASSERT_NEAR(sy, kWindowMiddleY, 8.0f) << c.what << " at frame " << frame;
      const Camera* cam = played.camera();
      if (frame == 0.0f) first_eye = {cam->x, cam->y, cam->z};
      if (std::fabs(cam->x - first_eye.x) + std::fabs(cam->z - first_eye.z) > 0) turned = true;
    }
    EXPECT_TRUE(turned) << c.what << ": the camera moves";
    // As near as fits: at some frame a corner comes close to the window's
    // edge (a single point is given a little room around it).
    if (c.bounds.min.x != c.bounds.max.x) {
      EXPECT_LT(closest, 12.0f) << c.what << ": the model is smaller in the window than it need be";
    }
    // And check's figures agree: the whole box is in the window.
    const CameraFraming framing = camera_framing(c.bounds, path.eye[0].point, path.target[0].point);
    EXPECT_TRUE(framing.target_in_front) << c.what;
    EXPECT_EQ(framing.bounds_share, 1.0) << c.what;
  }
}

TEST_F(PathPlay, AStillCameraOfTheFileIsTheOrbitsStartWithItsFramingKept) {
  const SceneBounds bounds{{-50, -50, 0}, {50, 50, 80}};
  struct Case {
    const char* what;
    FileCamera camera;
  };
  FileCamera plain;
  plain.eye = {300, -400, 150};
  plain.target = {10, 0, 40};
  plain.fov_degrees = 39.6;
  FileCamera held = plain;  // keys that all hold one place: it does not move
  held.eye = {0, 0, 0};
  held.eye_keys = {{0.0, plain.eye}, {3.0, plain.eye}};
  held.target_keys = {{0.0, plain.target}};
  const Case cases[] = {{"a camera without keys", plain}, {"a camera whose keys hold one place", held}};
  for (const Case& c : cases) {
    CameraPathRequest request;
    request.bounds = bounds;
    request.has_file_camera = true;
    request.file_camera = c.camera;
    request.music_seconds = 40;
    const CameraPath path = make_camera_path(request);
    ASSERT_TRUE(path.ok) << path.error;
    EXPECT_EQ(path.source, CameraPathSource::kOrbitFromFileCamera) << c.what;
    EXPECT_TRUE(said(path, "does not move; an orbit starts from it")) << c.what << all_said(path);
    EXPECT_TRUE(said(path, "lens of 39.6 degrees")) << c.what << all_said(path);
    PlayedPath played(path, bounds);
    const double distance = std::hypot(plain.eye.x - plain.target.x, plain.eye.y - plain.target.y,
                                       plain.eye.z - plain.target.z);
    bool turned = false;
    for (float frame : show_frames(path.last_frame)) {
      ASSERT_EQ(played.place(frame), 1) << c.what << " at frame " << frame;
      const Camera* cam = played.camera();
      const Vec3 eye = swap_scene_axes({cam->x, cam->y, cam->z});
      if (frame == 0.0f) {
        // The show opens on the person's eye, their target in the window's middle.
        EXPECT_FLOAT_EQ(eye.x, plain.eye.x) << c.what;
        EXPECT_FLOAT_EQ(eye.y, plain.eye.y) << c.what;
        EXPECT_FLOAT_EQ(eye.z, plain.eye.z) << c.what;
        float sx = 0, sy = 0;
        ASSERT_TRUE(played.land(plain.target, sx, sy));
        EXPECT_NEAR(sx, kWindowMiddleX, 0.5f) << c.what;
        EXPECT_NEAR(sy, kWindowMiddleY, 0.5f) << c.what;
        // check finds the person's target there too.
        const CameraFraming f = camera_framing({plain.target, plain.target}, path.eye[0].point, path.target[0].point);
        ASSERT_TRUE(f.middle_in_front);
        EXPECT_NEAR(f.middle_x, sx, 0.01f);
        EXPECT_NEAR(f.middle_y, sy, 0.01f);
      }
      // The distance and the height are kept as it turns.
      const double d = std::hypot(eye.x - plain.target.x, eye.y - plain.target.y, eye.z - plain.target.z);
      ASSERT_NEAR(d / distance, 1.0, 0.03) << c.what << " at frame " << frame;
      ASSERT_NEAR(eye.z, plain.eye.z, 1.0) << c.what << " at frame " << frame;
      float sx = 0, sy = 0;
      ASSERT_TRUE(played.land(plain.target, sx, sy));
      ASSERT_NEAR(sx, kWindowMiddleX, 8.0f) << c.what << " at frame " << frame;
      ASSERT_NEAR(sy, kWindowMiddleY, 8.0f) << c.what << " at frame " << frame;
      if (std::fabs(eye.x - plain.eye.x) > 50) turned = true;
    }
    EXPECT_TRUE(turned) << c.what;
  }
}

// ---- where keys land ----

TEST(CameraPathKeys, KeysInSecondsFallWhereThePersonSeesThem) {
  const double still_from = show_seconds_at(289.5), still_to = show_seconds_at(290.5);
  const double in_still = (still_from + still_to) / 2;
  const std::string text = "0 0 -500 100 0 0 0\n"
                           "5 500 0 100 0 0 0\n" +
                           std::to_string(in_still) + " 0 500 100 0 0 0\n" + std::to_string(in_still + 0.5) +
                           " 0 400 100 0 0 0\n"
                           "30 -500 0 100 0 0 0\n";
  CameraPathRequest request;
  request.bounds = {{-10, -10, -10}, {10, 10, 10}};
  std::string error;
  ASSERT_TRUE(parse_camera_keys(text, "keys.txt", request.keys, error)) << error;
  request.music_seconds = 30;
  const CameraPath path = make_camera_path(request);
  ASSERT_TRUE(path.ok) << path.error;
  EXPECT_EQ(path.source, CameraPathSource::kKeyFile);
  // 0 s, 5 s, the first still key, 30 s, and the hold to the path's end: the
  // second key inside the still shares frame 290 and is left out.
  ASSERT_EQ(path.eye.size(), 5u) << all_said(path);
  EXPECT_EQ(path.eye[0].frame, 0);
  EXPECT_EQ(path.eye[1].frame, std::lround(show_frame_at(5.0)));
  EXPECT_EQ(path.eye[2].frame, 290);
  EXPECT_EQ(path.eye[2].point.y, 500.0f);
  EXPECT_EQ(path.eye[3].frame, std::lround(show_frame_at(30.0)));
  EXPECT_TRUE(said(path, "(line 3) falls inside the still at frame 290")) << all_said(path);
  EXPECT_TRUE(said(path, "(line 4) falls inside the still at frame 290")) << all_said(path);
  EXPECT_TRUE(said(path, "left out")) << all_said(path);
  EXPECT_FALSE(said(path, "(line 2) falls inside")) << all_said(path);
  ASSERT_EQ(path.target.size(), path.eye.size());
  for (std::size_t i = 0; i < path.eye.size(); ++i) EXPECT_EQ(path.target[i].frame, path.eye[i].frame);
}

TEST(CameraPathKeys, TheFilesAnimationComesFirstAndItsFramesStay) {
  CameraPathRequest request;
  request.bounds = {{-10, -10, -10}, {10, 10, 10}};
  request.has_file_camera = true;
  request.file_camera.eye = {0, -100, 20};
  request.file_camera.target = {0, 0, 0};
  request.file_camera.keys_in_frames = true;
  request.file_camera.eye_keys = {{0, {0, -100, 20}}, {100, {100, 0, 20}}, {250, {0, 100, 20}}};
  std::string error;
  ASSERT_TRUE(parse_camera_keys("0 1 2 3 4 5 6\n", "k", request.keys, error)) << error;
  request.music_seconds = 20;
  const CameraPath path = make_camera_path(request);
  ASSERT_TRUE(path.ok) << path.error;
  EXPECT_EQ(path.source, CameraPathSource::kFileAnimation);
  EXPECT_TRUE(said(path, "--camera-keys is not used")) << all_said(path);
  ASSERT_GE(path.eye.size(), 3u);
  EXPECT_EQ(path.eye[0].frame, 0);
  EXPECT_EQ(path.eye[1].frame, 100);
  EXPECT_EQ(path.eye[2].frame, 250);
  EXPECT_EQ(path.eye[1].point.x, 100.0f);
  // No target keys: the still target, held.
  ASSERT_EQ(path.target.size(), 2u);
  EXPECT_EQ(path.target[0].point.z, 0.0f);

  // The same keys in seconds go through the speed curve.
  request.file_camera.keys_in_frames = false;
  request.file_camera.eye_keys = {{1.0, {0, -100, 20}}, {20.0, {100, 0, 20}}};
  const CameraPath timed = make_camera_path(request);
  ASSERT_TRUE(timed.ok) << timed.error;
  ASSERT_GE(timed.eye.size(), 3u);
  EXPECT_EQ(timed.eye[0].frame, 0);  // held from the show's start
  EXPECT_EQ(timed.eye[1].frame, std::lround(show_frame_at(1.0)));
  EXPECT_EQ(timed.eye[2].frame, std::lround(show_frame_at(20.0)));
  EXPECT_TRUE(said(timed, "holds its first key from the show's start")) << all_said(timed);
}

// ---- the path's end ----

TEST_F(PathPlay, ThePathLastsPastTheMusicsEnd) {
  const SceneBounds bounds{{-10, -10, -10}, {10, 10, 10}};
  struct Case {
    const char* what;
    double music;  // 0: not known
    int source;    // 0 orbit, 1 key file ending early, 2 file keys in frames ending early
  };
  const Case cases[] = {
      {"an orbit, short music", 12, 0},      {"an orbit, long music", 400, 0},
      {"an orbit, music not known", 0, 0},   {"keys that end early", 90, 1},
      {"file frames that end early", 60, 2},
  };
  for (const Case& c : cases) {
    CameraPathRequest request;
    request.bounds = bounds;
    request.music_seconds = c.music;
    const Vec3 last_eye{300, 0, 50};
    if (c.source == 1) {
      std::string error;
      ASSERT_TRUE(parse_camera_keys("0 0 -300 50 0 0 0\n20 300 0 50 0 0 0\n", "k", request.keys, error)) << error;
    } else if (c.source == 2) {
      request.has_file_camera = true;
      request.file_camera.keys_in_frames = true;
      request.file_camera.eye_keys = {{0, {0, -300, 50}}, {200, last_eye}};
    }
    const CameraPath path = make_camera_path(request);
    ASSERT_TRUE(path.ok) << c.what << ": " << path.error;
    const double music = c.music > 0 ? c.music : kDefaultShowSeconds;
    const double end = show_seconds_at(path.last_frame);
    EXPECT_GT(end, music + 1.0) << c.what << " (the closing fade)";
    EXPECT_LT(end, music + kPathSecondsPastMusic + 1.0) << c.what;
    EXPECT_TRUE(said(path, c.music > 0 ? "past the music's end" : "default show length")) << c.what << all_said(path);
    EXPECT_GE(path.eye.back().frame, path.last_frame) << c.what;
    EXPECT_GE(path.target.back().frame, path.last_frame) << c.what;
    EXPECT_LE(path.eye.back().frame, kMaxKeyFrame) << c.what;
    PlayedPath played(path, bounds);
    const float at_music_end = static_cast<float>(show_frame_at(music + 0.9));
    ASSERT_EQ(played.place(at_music_end), 1) << c.what << ": the clock still runs after the fade";
    ASSERT_EQ(played.place(static_cast<float>(path.last_frame)), 1) << c.what;
    if (c.source != 0) {
      // A path that ends early holds its last key, not the pull to the origin.
      EXPECT_TRUE(said(path, "holds its last key")) << c.what << all_said(path);
      const Vec3 eye = swap_scene_axes({played.camera()->x, played.camera()->y, played.camera()->z});
      EXPECT_FLOAT_EQ(eye.x, last_eye.x) << c.what;
      EXPECT_FLOAT_EQ(eye.z, last_eye.z) << c.what;
    }
  }
  // A show longer than the keyframer's frames reach is refused, not cut short.
  CameraPathRequest long_show;
  long_show.bounds = bounds;
  long_show.music_seconds = 2 * 3600;
  const CameraPath refused = make_camera_path(long_show);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("65535"), std::string::npos) << refused.error;
}

// ---- framing for check ----

TEST(CameraFramingTest, TheTargetAndTheBoundsAgainstTheWindow) {
  const SceneBounds bounds{{-10, -10, -10}, {10, 10, 10}};
  // Looking straight at the target: it lands at the view centre, on the
  // window's first row, so the upper half of the scene is cut off.
  CameraFraming f = camera_framing(bounds, {0, -500, 0}, {0, 0, 0});
  ASSERT_TRUE(f.target_in_front);
  EXPECT_NEAR(f.target_x, 320.0f, 1e-3f);
  EXPECT_NEAR(f.target_y, 240.0f, 1e-3f);
  EXPECT_GT(f.bounds_share, 0.0);
  EXPECT_LT(f.bounds_share, 0.6);
  const std::string words = describe_framing(f);
  EXPECT_NE(words.find("target lands at (320, 240), 63 px right of and 95 px above the window's middle"),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("% of the scene's bounds are in the window"), std::string::npos) << words;

  // Looking away from the scene: nothing of it in the window.
  f = camera_framing(bounds, {0, -500, 0}, {0, -1000, 0});
  EXPECT_TRUE(f.target_in_front);
  EXPECT_EQ(f.bounds_share, 0.0);
  f = camera_framing(bounds, {0, -500, 0}, {0, -500, 0});
  EXPECT_FALSE(f.target_in_front);
  EXPECT_NE(describe_framing(f).find("not in front"), std::string::npos);

  // Aimed by the orbit's rule, the target is at the window's middle.
  Vec3 aim{};
  const Vec3 eye = swap_scene_axes({0, -500, 0}), target{0, 0, 0};
  ASSERT_TRUE(aim_for_screen_point(eye, target, kWindowMiddleX, kWindowMiddleY, aim));
  f = camera_framing(bounds, swap_scene_axes(eye), swap_scene_axes(aim));
  EXPECT_NEAR(f.target_x, 320.0f, 1e-3f);  // the look-at point itself is at the centre
  float sx = 0, sy = 0;
  ASSERT_TRUE(project_for_camera(eye, aim, target, sx, sy));
  EXPECT_NEAR(sx, kWindowMiddleX, 0.01f);
  EXPECT_NEAR(sy, kWindowMiddleY, 0.01f);
  EXPECT_NEAR(f.middle_x, kWindowMiddleX, 0.01f);
  EXPECT_NEAR(f.middle_y, kWindowMiddleY, 0.01f);
  EXPECT_EQ(f.bounds_share, 1.0);
  EXPECT_NE(describe_framing(f).find("the scene's middle lands at the window's middle"), std::string::npos)
      << describe_framing(f);
}

}  // namespace
