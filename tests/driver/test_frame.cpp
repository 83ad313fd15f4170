// The frame step's rules without a display: the platform is not started, so
// keys never come, the music stands at 0 and the tick wait returns at once
// (the clock does not move: TickCount stays 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/dispatch.h"
#include "geometry/render.h"
#include "geometry/view.h"
#include "image/image.h"
#include "platform/video.h"
#include "scene/scene.h"

namespace {

constexpr int kW = 640, kH = 480;

Image* picture(int w, int h, std::uint8_t fill) {
  Image* image = image_new();
  image->format = 1;
  image->width = w;
  image->height = h;
  image->colour_count = 256;
  image->palette = new std::uint8_t[768]();
  image->pixels = new std::uint8_t[static_cast<std::size_t>(w) * h];
  std::memset(image->pixels, fill, static_cast<std::size_t>(w) * h);
  return image;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.assign(kW * kH, 0);
    render_.assign(kW * kH, 0);
    ScreenWidth = kW;
    ScreenHeight = kH;
    ScreenPitch = kW;
    ScreenPixels = screen_.data();
    RenderBuffer = render_.data();
    pipeline_set_frame_size(kW, kH, kW);
    render_init();

    // Shade entry of colour c at level l: 100 + l / 2 for colour 5, and a
    // marker for every other colour, so a level read past colour 5's
    // entries shows.
    shade_.assign(32768, 0xEE);
    for (int l = 0; l < 128; ++l) shade_[5 * 128 + l] = static_cast<std::uint8_t>(100 + l / 2);
    ShadeTable = shade_.data();
    for (int i = 0; i < 768; ++i) palette_[i] = static_cast<std::uint8_t>(i % 256);
    CurrentPalette = palette_;

    Overlays = OverlaySet{};
    Overlays.background = picture(kW, kH, 7);
    Overlays.foreground = picture(kW, 430, 9);
    for (int y = 240; y <= 429; ++y) std::memset(Overlays.foreground->pixels + y * kW, 0, 515);
    Overlays.light_map = picture(kW, 430, 0);
    Overlays.sprite = picture(50, 720, 0);
    for (int f = 0; f < 6; ++f) std::memset(Overlays.sprite->pixels + f * 6000, 20 + f, 6000);

    Scene* scene = scene_create(4, 4);
    scene_add_mesh(scene);
    scene_add_camera(scene);
    TrackList* tracks = track_list_create();
    tracks->start_frame = 0;
    tracks->end_frame = 1000;
    SceneSlots[0] = SceneSlot{scene, palette_, nullptr, tracks, shade_.data(), 0};
    enter_part(0);
    TimeFrozen = 0;
    SequencePending = 0;
  }

  std::vector<std::uint8_t> screen_, render_, shade_;
  std::uint8_t palette_[768];
};

TEST_F(FrameTest, CompositionLayersBackgroundSpriteAndWindow) {
  render_[300 * kW + 10] = 5;   // scene pixel under light 0: level 40
  render_[300 * kW + 11] = 5;   // under light 100: level 90
  render_[300 * kW + 12] = 5;   // under light 255: clamped to 127
  render_[300 * kW + 13] = 0;   // nothing drawn: the background stays
  render_[250 * kW + 600] = 5;  // outside the window: never shown
  Overlays.light_map->pixels[300 * kW + 11] = 100;
  Overlays.light_map->pixels[300 * kW + 12] = 255;
  Overlays.foreground->pixels[300 * kW + 14] = 3;  // foreground over the scene
  render_[300 * kW + 14] = 5;
  SpriteFrame = 8;

  compose_frame();
  EXPECT_EQ(screen_[300 * kW + 10], 100 + 40 / 2);
  EXPECT_EQ(screen_[300 * kW + 11], 100 + 90 / 2);
  EXPECT_EQ(screen_[300 * kW + 12], 100 + 127 / 2);
  EXPECT_EQ(screen_[300 * kW + 13], 7);
  EXPECT_EQ(screen_[300 * kW + 14], 3);
  EXPECT_EQ(screen_[250 * kW + 600], 7);
  EXPECT_EQ(screen_[100 * kW + 600], 7);
  EXPECT_EQ(screen_[200 * kW + 100], 7);  // the foreground counts only inside the window
  // Sprite frame 8 mod 6 = 2, opaque over the whole rectangle.
  EXPECT_EQ(screen_[40 * kW + 300], 22);
  EXPECT_EQ(screen_[159 * kW + 349], 22);
  EXPECT_EQ(screen_[39 * kW + 300], 7);
  EXPECT_EQ(screen_[40 * kW + 350], 7);
}

TEST_F(FrameTest, MissingLayersAreLeftOut) {
  render_[300 * kW + 10] = 5;
  std::memset(screen_.data(), 1, screen_.size());
  Overlays.light_map = nullptr;
  Overlays.background = nullptr;
  Overlays.sprite = nullptr;
  compose_frame();
  EXPECT_EQ(screen_[300 * kW + 10], 5);  // the scene at the colour's own level
  EXPECT_EQ(screen_[300 * kW + 11], 0);  // no background: colour 0
  EXPECT_EQ(screen_[40 * kW + 300], 0);

  Overlays.foreground = nullptr;
  render_[200 * kW + 100] = 0;
  compose_frame();
  EXPECT_EQ(screen_[300 * kW + 10], 5);
}

TEST_F(FrameTest, WithoutABackgroundNoEarlierFrameStays) {
  Overlays.background = nullptr;
  // A scene pixel in the window, and the figure sequence's last picture
  // below it, in one frame...
  render_[300 * kW + 10] = 5;
  compose_frame();
  std::memset(screen_.data() + 450 * kW, 33, kW);
  ASSERT_EQ(screen_[300 * kW + 10], 100 + 40 / 2);
  // ...are gone in the next ones, where the scene draws nothing.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(frame_step(), 1);
    std::size_t stale = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool sprite = x >= 300 && x < 350 && y >= 40 && y < 160;
        if (!sprite && screen_[y * kW + x] != 0) ++stale;
      }
    EXPECT_EQ(stale, 0u) << "frame " << frame;
  }
}

TEST_F(FrameTest, FadeInTakesSixtyThreeStepsAndStopsOneBelowFull) {
  for (int step = 0; step < 63; ++step) {
    ASSERT_EQ(FadeState, 1);
    ASSERT_EQ(frame_step(), 1);
    flush_palette();
    const int d = step - 63;
    const std::uint8_t* shown = displayed_palette();
    for (int i : {0, 100, 200, 255})
      ASSERT_EQ(shown[3 * i], std::max(0, palette_[3 * i] / 4 + d)) << "step " << step << " entry " << i;
  }
  EXPECT_EQ(FadeLevel, 63);
  EXPECT_EQ(frame_step(), 1);
  EXPECT_EQ(FadeState, 0);
}

TEST_F(FrameTest, FadeOutEndsThePartAfterItsLastStep) {
  FadeState = 2;
  FadeLevel = 63;
  EXPECT_EQ(frame_step(), 1);  // d = 0: the full palette
  flush_palette();
  EXPECT_EQ(displayed_palette()[3 * 255], palette_[3 * 255] / 4);
  int steps = 1;
  while (frame_step() == 1) ++steps;
  EXPECT_EQ(steps, 63);
  EXPECT_EQ(FadeLevel, 0);
  EXPECT_EQ(FadeState, 0);
  flush_palette();
  EXPECT_EQ(displayed_palette()[3 * 255], std::max(0, palette_[3 * 255] / 4 - 62));
}

TEST_F(FrameTest, EndAtFadeLevelZeroWritesNoPalette) {
  for (int i = 0; i < 256; ++i) set_palette_entry(i, 1, 2, 3);
  flush_palette();
  FadeState = 2;
  FadeLevel = 0;
  EXPECT_EQ(frame_step(), 0);
  flush_palette();
  EXPECT_EQ(displayed_palette()[3 * 17 + 2], 3);
}

TEST_F(FrameTest, SpeedCurveOverridesTheSpeedInsideItsRange) {
  struct Case {
    float time;
    bool curve;
  };
  for (Case c : {Case{240.0f, false}, Case{240.5f, true}, Case{290.0f, true}, Case{339.9f, true},
                 Case{340.0f, false}, Case{500.0f, false}}) {
    AnimationTime = c.time;
    PlaybackSpeed = 0.5f;
    frame_step();
    const float curve =
        static_cast<float>(std::fabs(std::cos((c.time - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
    EXPECT_EQ(PlaybackSpeed, c.curve ? curve : 0.5f) << c.time;
  }
  AnimationTime = 290.0f;
  frame_step();
  EXPECT_NEAR(PlaybackSpeed, 0.005f, 1e-6);
}

TEST_F(FrameTest, TimeOutsideTheAnimationFreezesTheClock) {
  AnimationTime = 500.0f;
  frame_step();
  EXPECT_EQ(TimeFrozen, 0);
  AnimationTime = 1000.5f;
  frame_step();
  EXPECT_EQ(TimeFrozen, 1);
}

TEST_F(FrameTest, PartSetUpResetsTheShowState) {
  AnimationTime = 77.0f;
  PlaybackSpeed = 0.0f;
  FadeState = 0;
  FadeLevel = 40;
  SceneSlots[0].scene->cameras[1] = SceneSlots[0].scene->cameras[0];
  enter_part(0);
  EXPECT_EQ(AnimationTime, 0.0f);
  EXPECT_EQ(PlaybackSpeed, kDefaultPlaybackSpeed);
  EXPECT_EQ(FadeState, 1);
  EXPECT_EQ(FadeLevel, 0);
  EXPECT_EQ(OverlayPictures, 1);
  EXPECT_EQ(RestrictRenderModes, 1);
  EXPECT_EQ(FlatShading, 0);
  EXPECT_EQ(SceneSlots[0].scene->cameras[1], nullptr);
  flush_palette();
  for (int i = 0; i < 768; ++i) ASSERT_EQ(displayed_palette()[i], 0);
}

}  // namespace
