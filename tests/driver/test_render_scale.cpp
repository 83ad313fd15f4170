// The show rendered at 2 and 3 times 640x480 on the offline backend, against
// the same frames at 1x: outside the window's see-through pixels every frame
// is the 1x frame scaled up byte for byte; inside, the scene has detail finer
// than a 1x pixel and covers what the 1x render covers, edges within one 1x
// pixel. Also the end picture and the layers' places at a size that is not a
// whole multiple.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "anim/anim.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/part_data.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/render.h"
#include "image/image.h"
#include "platform/video.h"
#include "scene/scene.h"

namespace {

constexpr int kTicks = 12 * 70;  // twelve seconds of show time, one frame a tick
constexpr int kChunk = 210;      // 1x frames held at a time

struct FrameState {
  float time;
  int sprite_frame;
};

// The show's clock and speed curve, one tick a frame, as the frame step runs them.
std::vector<FrameState> show_clock() {
  std::vector<FrameState> out;
  float time = 0.0f, speed = kDefaultPlaybackSpeed, sprite = 0.0f;
  for (int tick = 0; tick < kTicks; ++tick) {
    out.push_back(FrameState{time, static_cast<int>(sprite)});
    time += speed;
    sprite += 0.25f;
    if (time > 240.0f && time < 340.0f)
      speed = static_cast<float>(std::fabs(std::cos((time - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
  }
  return out;
}

void set_size(int w, int h) {
  ASSERT_EQ(resize_graphics(w, h), 1);
  ScreenPixels = get_screen_pixels();
  frame_set_size(ScreenWidth, ScreenHeight);
}

// One frame at the current size: the rendered scene and the composed picture.
void draw(const FrameState& f, std::vector<std::uint8_t>& render, std::vector<std::uint8_t>& screen) {
  anim_update(CurrentTracks, f.time);
  SpriteFrame = f.sprite_frame;
  const std::size_t n = static_cast<std::size_t>(ScreenWidth) * ScreenHeight;
  std::memset(RenderBuffer, 0, n);
  render_scene(CurrentScene, CurrentScene->cameras[0], CurrentScene->cameras[0], RenderBuffer);
  compose_frame();
  render.assign(RenderBuffer, RenderBuffer + n);
  screen.assign(ScreenPixels, ScreenPixels + n);
}

class RenderScale : public ::testing::Test {
 protected:
  void SetUp() override {
    was_ = std::filesystem::current_path();
    std::filesystem::current_path(TULM_DATA_DIR);
    saved_ = CaptureConfig;
    saved_render_ = RenderConfig;
    capture_reset();
    CaptureConfig = CaptureSettings{};
    CaptureConfig.write_frames = CaptureConfig.write_audio = CaptureConfig.make_video = false;
    start_show();
    enter_part(0);
  }
  void TearDown() override {
    end_show();
    capture_reset();
    CaptureConfig = saved_;
    RenderConfig = saved_render_;
    std::filesystem::current_path(was_);
  }
  std::filesystem::path was_;
  CaptureSettings saved_;
  RenderSettings saved_render_;
};

TEST_F(RenderScale, FramesAtTwoAndThreeTimesAreTheOneTimesFrameScaledUpWithFinerScene) {
  ASSERT_NE(Overlays.foreground, nullptr);
  ASSERT_NE(Overlays.background, nullptr);
  const std::vector<FrameState> clock = show_clock();
  const std::uint8_t* fg = Overlays.foreground->pixels;  // 640 wide
  for (int begin = 0; begin < kTicks; begin += kChunk) {
    const int end = std::min(begin + kChunk, kTicks);
    set_size(640, 480);
    std::vector<std::vector<std::uint8_t>> render1(end - begin), screen1(end - begin);
    for (int k = begin; k < end; ++k) draw(clock[k], render1[k - begin], screen1[k - begin]);
    for (int n : {2, 3}) {
      set_size(640 * n, 480 * n);
      const int w = 640 * n;
      std::vector<std::uint8_t> render, screen;
      for (int k = begin; k < end; ++k) {
        draw(clock[k], render, screen);
        const std::vector<std::uint8_t>& r1 = render1[k - begin];
        const std::vector<std::uint8_t>& s1 = screen1[k - begin];
        long blocks = 0, mixed = 0, uncovered_near = 0, missed = 0, covered = 0;
        for (int y = 0; y < 480; ++y) {
          for (int x = 0; x < 640; ++x) {
            const bool see_through = x >= kWindowLeft && x <= kWindowRight && y >= kWindowTop &&
                                     y <= kWindowBottom && fg[y * 640 + x] == 0;
            const std::uint8_t* block = &screen[static_cast<std::size_t>(y * n) * w + x * n];
            if (!see_through) {
              for (int by = 0; by < n; ++by)
                for (int bx = 0; bx < n; ++bx)
                  ASSERT_EQ(block[by * w + bx], s1[y * 640 + x])
                      << "frame " << k << " at " << n << "x, 1x pixel " << x << "," << y;
              continue;
            }
            // Inside: the rendered scene against the 1x render.
            const std::uint8_t* rb = &render[static_cast<std::size_t>(y * n) * w + x * n];
            int drawn = 0;
            bool one_colour = true;
            for (int by = 0; by < n; ++by)
              for (int bx = 0; bx < n; ++bx) {
                drawn += rb[by * w + bx] != 0;
                one_colour = one_colour && rb[by * w + bx] == rb[0];
              }
            const auto near_1x = [&](int cx, int cy) {
              for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                  const int xx = cx + dx, yy = cy + dy;
                  if (xx >= 0 && xx < 640 && yy >= 0 && yy < 480 && r1[yy * 640 + xx] != 0) return true;
                }
              return false;
            };
            if (drawn > 0 && !near_1x(x, y)) ++uncovered_near;
            if (r1[y * 640 + x] != 0) {
              ++covered;
              // Somewhere within one 1x pixel of this block the scene is drawn.
              bool found = false;
              for (int yy = std::max(0, (y - 1) * n); yy < std::min(480 * n, (y + 2) * n) && !found; ++yy)
                for (int xx = std::max(0, (x - 1) * n); xx < std::min(w, (x + 2) * n) && !found; ++xx)
                  found = render[static_cast<std::size_t>(yy) * w + xx] != 0;
              if (!found) ++missed;
              if (drawn == n * n) {
                ++blocks;
                mixed += !one_colour;
              }
            }
          }
        }
        EXPECT_EQ(uncovered_near, 0) << "frame " << k << " at " << n << "x draws where the 1x render is empty";
        EXPECT_EQ(missed, 0) << "frame " << k << " at " << n << "x leaves out what the 1x render covers";
        if (covered > 5000) {
          EXPECT_GT(mixed * 2, blocks) << "frame " << k << " at " << n << "x: most scene blocks are one colour";
        }
      }
    }
  }
}

// At a size that is not a whole multiple (1440x1080, the picture on a
// 1080-row screen) every picture pixel is a block of 2 or 3 starting on whole
// pixels: the layers keep their places, and the window starts where the
// window's first row and column do.
TEST_F(RenderScale, FractionalSizeKeepsBlocksOnWholePixels) {
  set_size(1440, 1080);
  std::vector<std::uint8_t> render, screen;
  draw(FrameState{10.0f, 3}, render, screen);
  const FrameRect win = frame_window();
  EXPECT_EQ(win.x0, 0);
  EXPECT_EQ(win.y0, frame_edge(240, 1080, 480));
  EXPECT_EQ(win.x1, frame_edge(515, 1440, 640));
  EXPECT_EQ(win.y1, frame_edge(430, 1080, 480));
  const std::uint8_t* bg = Overlays.background->pixels;
  // The background above the window, away from the sprite, is the 1x picture
  // with column x at frame_edge(x) .. frame_edge(x + 1) - 1.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 640; ++x)
      for (int X = frame_edge(x, 1440, 640); X < frame_edge(x + 1, 1440, 640); ++X)
        for (int Y = frame_edge(y, 1080, 480); Y < frame_edge(y + 1, 1080, 480); ++Y)
          ASSERT_EQ(screen[static_cast<std::size_t>(Y) * 1440 + X], bg[y * 640 + x]) << x << "," << y;
}

// Inside the window at 2x and 3x, every see-through pixel follows the
// composition's rule per rendered pixel with the 1x foreground and light map
// read as N x N blocks: the background where the scene drew nothing, else
// the scene's colour lit at the light map's level.
TEST_F(RenderScale, SeeThroughPixelsAreLitPerRenderedPixel) {
  ASSERT_NE(Overlays.light_map, nullptr);
  ASSERT_NE(ShadeTable, nullptr);
  const std::uint8_t* fg = Overlays.foreground->pixels;
  const std::uint8_t* light = Overlays.light_map->pixels;
  const std::uint8_t* bg = Overlays.background->pixels;
  for (int n : {2, 3}) {
    set_size(640 * n, 480 * n);
    const int w = 640 * n;
    std::vector<std::uint8_t> render, screen;
    long lit = 0;
    for (const FrameState& f : {FrameState{10.0f, 0}, FrameState{150.0f, 2}}) {
      draw(f, render, screen);
      for (int Y = kWindowTop * n; Y < (kWindowBottom + 1) * n; ++Y)
        for (int X = 0; X < (kWindowRight + 1) * n; ++X) {
          const int i = (Y / n) * 640 + X / n;
          if (fg[i] != 0) continue;
          const std::size_t o = static_cast<std::size_t>(Y) * w + X;
          const std::uint8_t r = render[o];
          lit += r != 0;
          const int expected = r == 0 ? bg[i] : ShadeTable[r * 128 + std::min(light[i] / 2 + 40, 127)];
          ASSERT_EQ(screen[o], expected) << n << "x at " << X << "," << Y;
        }
    }
    EXPECT_GT(lit, 10000) << "hardly any scene seen at " << n << "x";
  }
}

// The end picture at 1x, 2x and 3x and at 1440x1080: the 1x picture scaled,
// every pixel its block.
TEST_F(RenderScale, EndPictureIsScaledLikeTheOtherPictures) {
  ASSERT_NE(Overlays.end_picture, nullptr);
  const std::uint8_t* src = Overlays.end_picture->pixels;
  for (const auto [w, h] : {std::pair{640, 480}, std::pair{1280, 960}, std::pair{1920, 1440}, std::pair{1440, 1080}}) {
    set_size(w, h);
    const std::uint8_t* end = frame_end_picture();
    ASSERT_NE(end, nullptr);
    for (int Y = 0; Y < h; ++Y)
      for (int X = 0; X < w; ++X)
        ASSERT_EQ(end[static_cast<std::size_t>(Y) * w + X], src[(Y * 480 / h) * 640 + X * 640 / w])
            << w << "x" << h << " at " << X << "," << Y;
  }
}

// The frame's size for each way of choosing it.
TEST(RenderSize, ForEachFit) {
  struct Case {
    RenderFit fit;
    int scale, fit_w, fit_h, w, h;
  } cases[] = {
      {RenderFit::Fixed, 1, 0, 0, 640, 480},          {RenderFit::Fixed, 3, 5000, 5000, 1920, 1440},
      {RenderFit::Fixed, 9, 0, 0, 3840, 2880},        {RenderFit::WholeScale, 1, 1440, 1080, 1920, 1440},
      {RenderFit::WholeScale, 1, 2880, 2160, 3200, 2400}, {RenderFit::WholeScale, 1, 1280, 960, 1280, 960},
      {RenderFit::WholeScale, 1, 320, 240, 640, 480}, {RenderFit::ExactSize, 1, 1440, 1080, 1440, 1080},
      {RenderFit::ExactSize, 1, 2880, 2160, 2880, 2160}, {RenderFit::ExactSize, 1, 400, 300, 640, 480},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    render_size_for(c.fit, c.scale, c.fit_w, c.fit_h, w, h);
    EXPECT_EQ(w, c.w) << c.fit_w << "x" << c.fit_h;
    EXPECT_EQ(h, c.h) << c.fit_w << "x" << c.fit_h;
  }
}

}  // namespace
