// The motion counter of --stats: per frame due, the pixels of the rectangle
// that changed since the frame before, the first against a black screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/clock.h"
#include "capture/motion.h"
#include "capture/settings.h"

namespace {

class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CaptureConfig;
    CaptureConfig = CaptureSettings{};  // 70 frames a second: one per tick
    MotionCounting = &motion_;
  }
  void TearDown() override {
    MotionCounting = nullptr;
    CaptureConfig = saved_;
  }
  ScreenView screen(int width, int height) {
    pixels_.resize(static_cast<std::size_t>(width) * height);
    return ScreenView{pixels_.data(), width, height, palette_.data()};
  }

  CaptureSettings saved_;
  FrameMotion motion_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> palette_ = std::vector<std::uint8_t>(768, 0);
};

TEST_F(MotionTest, CountsChangedPixelsOfTheRectanglePerFrame) {
  motion_.left = 2;
  motion_.top = 1;
  motion_.right = 5;  // 4 x 3 pixels, one column past the screen's edge
  motion_.bottom = 3;
  std::uint64_t tag = 7;
  motion_.tag = &tag;

  ScreenView s = screen(5, 4);
  for (std::uint8_t& p : pixels_) p = 9;  // 3 x 3 of them inside the rectangle
  capture_motion_until(2 * kClockUnitsPerTick + 1, s);  // frames 0, 1, 2
  tag = 8;
  pixels_[1 * 5 + 2] = 4;  // inside
  pixels_[0 * 5 + 0] = 4;  // outside the rectangle
  capture_motion_until(3 * kClockUnitsPerTick + 1, s);  // frame 3
  capture_motion_until(3 * kClockUnitsPerTick + 1, s);  // nothing more is due
  capture_motion_until(4 * kClockUnitsPerTick + 1, ScreenView{});  // frame 4: the screen goes black

  EXPECT_EQ(motion_.first_frame, 0);
  EXPECT_EQ(motion_.changed, (std::vector<std::uint32_t>{9, 0, 0, 1, 9}));
  EXPECT_EQ(motion_.tags, (std::vector<std::uint64_t>{7, 7, 7, 8, 8}));
}

TEST_F(MotionTest, StartsAtTheFirstFrameOfTheStretchAndStopsAtItsEnd) {
  CaptureConfig.from = 10 * kClockUnitsPerTick - 1;  // frame 10 is the first at or after it
  CaptureConfig.to = 13 * kClockUnitsPerTick;        // frame 13 is not captured
  motion_.right = motion_.bottom = 0;
  ScreenView s = screen(1, 1);
  pixels_[0] = 1;
  capture_motion_until(20 * kClockUnitsPerTick, s);
  EXPECT_EQ(motion_.first_frame, 10);
  EXPECT_EQ(motion_.changed, (std::vector<std::uint32_t>{1, 0, 0}));

  // An empty rectangle measures nothing.
  FrameMotion none;
  MotionCounting = &none;
  capture_motion_until(30 * kClockUnitsPerTick, s);
  EXPECT_TRUE(none.changed.empty());
}

}  // namespace
