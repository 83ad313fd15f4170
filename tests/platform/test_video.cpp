// The video layer on a private virtual X server: what the program draws must
// reach the X server's screen in exactly the palette's colours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/video.h"
#include "support/xscreen.h"
#include "support/xvfb.h"

namespace {

XvfbServer Server;
Display* XDisplay = nullptr;

ScreenShot read_screen() {
  ScreenShot shot = xscreen_read(XDisplay);
  if (shot.empty()) shot.assign(640 * 480, 0xFFFFFFFF);
  return shot;
}

// The display may take a moment to show what was copied; poll until `check`
// holds or give up after two seconds.
template <typename Check>
bool screen_becomes(Check check, ScreenShot* last = nullptr) {
  for (int i = 0; i < 40; ++i) {
    ScreenShot shot = read_screen();
    bool ok = check(shot);
    if (last != nullptr) *last = shot;
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::uint32_t expand6(int v) { return xscreen_expand6(v); }

std::uint32_t rgb_of(const std::uint8_t* palette6, int index) {
  return expand6(palette6[3 * index]) << 16 | expand6(palette6[3 * index + 1]) << 8 |
         expand6(palette6[3 * index + 2]);
}

bool near_colour(std::uint32_t a, std::uint32_t b) { return xscreen_near(a, b); }

class VideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!xvfb_start(Server)) return;
    XDisplay = XOpenDisplay(nullptr);
    if (XDisplay != nullptr) graphics_ok = init_graphics(640, 480, 8) == 1;
  }
  static void TearDownTestSuite() {
    if (graphics_ok) close_graphics();
    if (XDisplay != nullptr) XCloseDisplay(XDisplay);
    xvfb_stop(Server);
  }
  void SetUp() override {
    if (Server.pid < 0) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(graphics_ok) << "the graphics mode could not be set";
  }
  static bool graphics_ok;
};
bool VideoTest::graphics_ok = false;

TEST_F(VideoTest, ModeGlobalsAndABlackStart) {
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(ScreenHeight, 480);
  EXPECT_EQ(ScreenPitch, 640);
  EXPECT_FLOAT_EQ(Aspect, 1.0f);
  ASSERT_NE(ScreenPixels, nullptr);
  EXPECT_EQ(get_screen_pixels(), ScreenPixels);
  std::vector<std::uint8_t> zero(640 * 480, 0);
  EXPECT_EQ(std::memcmp(ScreenPixels, zero.data(), zero.size()), 0);
}

TEST_F(VideoTest, PictureAppearsInThePaletteColours) {
  std::uint8_t palette[768];
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i);
    palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<std::uint8_t>((i * 7) & 0xFF);
  }
  set_palette(palette);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ScreenPixels[y * 640 + x] = static_cast<std::uint8_t>((x / 5 + y * 3) & 0xFF);
  show_frame();

  const std::uint8_t* shown = displayed_palette();
  ScreenShot shot;
  bool ok = screen_becomes(
      [&](const ScreenShot& s) {
        for (int y = 0; y < 480; ++y)
          for (int x = 0; x < 640; ++x)
            if (!near_colour(s[y * 640 + x], rgb_of(shown, ScreenPixels[y * 640 + x]))) return false;
        return true;
      },
      &shot);
  EXPECT_TRUE(ok) << "pixel (0,0) is " << std::hex << shot[0] << ", expected "
                  << rgb_of(shown, ScreenPixels[0]);
  // Black and white are exact.
  EXPECT_EQ(expand6(0), 0u);
  EXPECT_EQ(expand6(63), 255u);
}

TEST_F(VideoTest, PaletteComponentsAreCutToSixBits) {
  std::uint8_t palette[768];
  std::memset(palette, 255, sizeof palette);
  for (int i = 0; i < 4; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
  set_palette(palette);
  const std::uint8_t* shown = displayed_palette();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[3 * i], 0) << i;
  for (int i = 4; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(shown[3 * i + c], 63) << i;
}

TEST_F(VideoTest, EntryWritesShowByTheNextFrame) {
  std::uint8_t palette[768] = {};
  set_palette(palette);
  clear_screen_bitmap();
  for (int x = 0; x < 640; ++x) ScreenPixels[100 * 640 + x] = 5;
  show_frame();
  ASSERT_TRUE(screen_becomes([](const ScreenShot& s) { return s[100 * 640 + 10] == 0; }));

  set_palette_entry(5, 63, 0, 0);
  set_palette_entry(256 + 6, 0, 63, 0);  // only the low 8 bits of the index count
  show_frame();
  EXPECT_TRUE(screen_becomes([](const ScreenShot& s) { return s[100 * 640 + 10] == 0xFF0000 && s[0] == 0; }));
  EXPECT_EQ(displayed_palette()[3 * 6 + 1], 63);
}

}  // namespace
