// The end picture and its fades on the offline backend: its clock moves only
// inside the program's waits, so the fades' ticks, the 50 ms waits and a key
// at a given moment are exact, and the frames it writes show the palette of
// each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "capture/clock.h"
#include "capture/frames.h"
#include "capture/outputs.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "colour/colour.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/png_io.h"
#include "image/image.h"
#include "platform/music.h"
#include "platform/video.h"
#include "support/screen_colour.h"
#include "support/tempdir.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr std::int64_t kTick = kClockUnitsPerTick;
constexpr std::int64_t kSecond = kClockUnitsPerSecond;

class EndPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_reset();
    CaptureConfig = CaptureSettings{};
    CaptureConfig.write_frames = false;
    CaptureConfig.write_audio = false;
    CaptureConfig.make_video = false;
    CaptureConfig.fps = 70;  // one frame per tick
    ASSERT_EQ(init_graphics(kW, kH, 8), 1);
    ScreenPixels = get_screen_pixels();
    show_frame();
    music_load(nullptr);
    music_start();  // the timer only: each tick is one step of the simulated clock
    for (int i = 0; i < 768; ++i) palette_[i] = static_cast<std::uint8_t>(40 + (i * 7) % 216);
    CurrentPalette = palette_;
    Overlays = OverlaySet{};
  }
  void TearDown() override {
    capture_reset();
    CaptureConfig = CaptureSettings{};
    Overlays = OverlaySet{};
    CurrentPalette = nullptr;
  }

  std::uint8_t palette_[768];
};

TEST_F(EndPictureTest, FadesGoFromAndToTheCurrentPalette) {
  const std::int64_t start = CaptureClock;
  fade_in_palette();
  EXPECT_EQ(CaptureClock - start, 64 * kTick);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(displayed_palette()[i], palette_[i] / 4) << i;

  // The fade out, frame by frame: frame j shows level 63 - j.
  ScopedTempDir out("tulm-end-picture");
  ASSERT_FALSE(out.path.empty());
  CaptureConfig.out_dir = out.path.string();
  CaptureConfig.write_frames = true;
  CaptureConfig.from = CaptureClock;
  const std::int64_t first = capture_first_frame_at(CaptureClock);
  fade_out_palette();
  std::string error;
  ASSERT_TRUE(capture_frames_done(error)) << error;
  CaptureConfig.write_frames = false;
  for (int j : {0, 1, 31, 62, 63}) {
    pngio::Indexed frame;
    const std::string name = (out.path / capture_frame_name(first + j)).string();
    ASSERT_TRUE(pngio::read_indexed(name, frame)) << name;
    for (int i : {0, 1, 100, 255 * 3 + 2})
      EXPECT_EQ(frame.palette[i], xscreen_expand6(std::max(0, palette_[i] / 4 - j))) << "step " << j << " component " << i;
  }
  for (int i = 0; i < 768; ++i) ASSERT_EQ(displayed_palette()[i], 0) << i;
}

Image* tall_picture() {
  Image* image = image_new();
  image->format = 1;
  image->width = kW;
  image->height = 600;
  image->colour_count = 256;
  image->palette = new std::uint8_t[768];
  for (int i = 0; i < 768; ++i) image->palette[i] = static_cast<std::uint8_t>(255 - i % 200);
  image->pixels = new std::uint8_t[static_cast<std::size_t>(kW) * 600];
  for (int y = 0; y < 600; ++y) std::memset(image->pixels + y * kW, y % 251 + 1, kW);
  return image;
}

// A picture taller than the screen shows its first 480 rows, with its wait
// and both fades. Without a key the wait is 100 waits of 50 ms; a key ends
// it after the wait in which it came, and is consumed.
TEST_F(EndPictureTest, ATallPictureShowsItsFirstRowsWithItsWaitKeyAndFades) {
  struct Case {
    const char* name;
    std::int64_t key_at;  // -1: no key
    std::int64_t elapsed;
  };
  const std::int64_t fades = 2 * 64 * kTick;
  const Case cases[] = {
      {"no key", -1, fades + 100 * 50 * kClockUnitsPerMs},
      // The fade in ends at 64 ticks (0.914 s); the 22nd wait after it ends
      // at 2.014 s, the first to see the key.
      {"key at 2 s", 2 * kSecond, fades + 22 * 50 * kClockUnitsPerMs},
      // A key left unread from the show is seen after the first wait, not
      // before it. That wait ends half-way through the picture's 68th tick,
      // and the fade-out's first step at the tick's end: 64 + 4 + 63 ticks.
      {"key left from the show", 0, (64 + 4 + 63) * kTick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Image* picture = tall_picture();
    Overlays.end_picture = picture;
    if (c.key_at >= 0) CaptureConfig.keys = {ScriptedKey{c.key_at, 'x'}};
    const std::int64_t start = CaptureClock;
    show_end_picture();
    EXPECT_EQ(CaptureClock - start, c.elapsed);
    EXPECT_EQ(key_pressed(), 0);
    ASSERT_NE(ScreenPixels, nullptr);
    EXPECT_EQ(ScreenPixels[0], 1);
    EXPECT_EQ(ScreenPixels[static_cast<std::size_t>(kH - 1) * kW + kW - 1], (kH - 1) % 251 + 1);
    ASSERT_NE(CurrentPalette, palette_);
    EXPECT_EQ(0, std::memcmp(CurrentPalette, picture->palette, 768));
    for (int i = 0; i < 768; ++i) ASSERT_EQ(displayed_palette()[i], 0) << i;
  }
}

TEST_F(EndPictureTest, APictureOfTheWrongWidthOrTooFewRowsIsLeftOut) {
  Image* picture = tall_picture();
  Overlays.end_picture = picture;
  for (int width_delta : {0, 1}) {
    picture->width = kW - width_delta;
    picture->height = width_delta ? 600 : kH - 1;
    const std::int64_t start = CaptureClock;
    show_end_picture();
    EXPECT_EQ(CaptureClock, start) << picture->width << "x" << picture->height;
    EXPECT_EQ(CurrentPalette, palette_);
  }
}

}  // namespace
