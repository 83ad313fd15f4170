// The offline backend on its own: the simulated clock behind the waits, the
// scripted keyboard, the palette the frames show, and the music position
// against libxmp itself.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/script.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "platform/music.h"
#include "platform/video.h"

namespace {

constexpr std::int64_t kSecond = kClockUnitsPerSecond;

// Each test starts from a reset backend with nothing written, and leaves
// the backend reset and the settings as it found them.
class CaptureClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CaptureConfig;
    capture_reset();
    CaptureConfig = CaptureSettings{};
    CaptureConfig.write_frames = false;
    CaptureConfig.write_audio = false;
  }
  void TearDown() override {
    capture_reset();
    CaptureConfig = saved_;
  }

  CaptureSettings saved_;
};

// The clock moves only inside the waits, the timer ticks at n/70 s after it
// started, and a wait for a tick ends exactly on the next tick.
TEST_F(CaptureClockTest, WaitsMoveTheClockAndCountTheTicksPassed) {
  EXPECT_EQ(CaptureClock, 0);
  wait_for_tick();  // no timer yet: nothing could wake it
  EXPECT_EQ(CaptureClock, 0);

  music_load(nullptr);
  music_start();
  const std::int64_t start = CaptureClock;

  TickCount.store(0);
  wait_for_tick();
  EXPECT_EQ(TickCount.load(), 1);
  EXPECT_EQ(CaptureClock, start + kClockUnitsPerTick);

  // A second already counted: no wait.
  wait_for_tick();
  EXPECT_EQ(CaptureClock, start + kClockUnitsPerTick);

  TickCount.store(0);
  delay_ms(1000);
  EXPECT_EQ(TickCount.load(), 70);
  EXPECT_EQ(CaptureClock, start + kClockUnitsPerTick + kSecond);

  // 5 ms from a tick passes none; the wait then ends on the next one.
  TickCount.store(0);
  delay_ms(5);
  EXPECT_EQ(TickCount.load(), 0);
  wait_for_tick();
  EXPECT_EQ(TickCount.load(), 1);
  EXPECT_EQ(CaptureClock, start + 72 * kClockUnitsPerTick);

  // The figure sequence's 150 waits of 40 ms: six seconds, 420 ticks.
  TickCount.store(0);
  for (int k = 0; k < 150; ++k) delay_ms(40);
  EXPECT_EQ(TickCount.load(), 420);
  EXPECT_EQ(CaptureClock, start + 72 * kClockUnitsPerTick + 6 * kSecond);

  // After the timer stops, a wait for a tick returns at once.
  music_stop();
  TickCount.store(0);
  const std::int64_t stopped = CaptureClock;
  wait_for_tick();
  EXPECT_EQ(CaptureClock, stopped);
  EXPECT_EQ(TickCount.load(), 0);
}

// Scripted keys wait in order and become readable once the clock reaches
// their time; a read with none waiting waits for the next one.
TEST_F(CaptureClockTest, KeysArriveAtTheirTimesOneReadAtATime) {
  std::string error;
  ASSERT_TRUE(capture_parse_keys("Escape@0.5,Space@0.5,a@2", CaptureConfig.keys, error));
  EXPECT_EQ(key_pressed(), 0);  // no graphics mode: no keyboard
  ASSERT_EQ(init_graphics(640, 480, 8), 1);
  music_load(nullptr);
  music_start();

  EXPECT_EQ(key_pressed(), 0);
  delay_ms(499);
  EXPECT_EQ(key_pressed(), 0);
  delay_ms(1);
  ASSERT_EQ(key_pressed(), 1);
  EXPECT_EQ(key_read(), 27);
  ASSERT_EQ(key_pressed(), 1);
  EXPECT_EQ(key_read(), 32);
  EXPECT_EQ(key_pressed(), 0);

  EXPECT_EQ(key_read(), 'a');
  EXPECT_EQ(CaptureClock, 2 * kSecond);
  EXPECT_EQ(key_pressed(), 0);
  EXPECT_EQ(key_read(), 0);  // none left: no wait for ever
  EXPECT_EQ(CaptureClock, 2 * kSecond);
  close_graphics();
}

// Single-entry writes reach the displayed palette only when a frame is shown
// or the program waits, as on the real display; whole palettes go at once.
TEST_F(CaptureClockTest, PaletteWritesShowAtTheNextFrameOrWait) {
  ASSERT_EQ(init_graphics(640, 480, 8), 1);
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(ScreenPitch, 640);
  EXPECT_FLOAT_EQ(Aspect, 1.0f);
  std::vector<std::uint8_t> full(768, 255);
  full[3] = 3;
  set_palette(full.data());
  EXPECT_EQ(displayed_palette()[0], 63);
  EXPECT_EQ(displayed_palette()[3], 0);

  set_palette_entry(5, 63, 0, 0);
  set_palette_entry(256 + 6, 0x40 | 7, 0, 0);  // low 8 bits of the index, 6 bits of a component
  EXPECT_EQ(displayed_palette()[15], 63);
  show_frame();
  EXPECT_EQ(displayed_palette()[15], 63);
  EXPECT_EQ(displayed_palette()[16], 0);
  EXPECT_EQ(displayed_palette()[18], 7);

  set_palette_entry(5, 1, 2, 3);
  delay_ms(1);
  EXPECT_EQ(displayed_palette()[15], 1);
  EXPECT_EQ(displayed_palette()[17], 3);
  close_graphics();
}

// The position the show sees at any moment is that of the sound the device
// has pulled by then: one block of 1024 frames at start, one more every
// 1024 / 44100 s, rendered by libxmp exactly as a direct player renders it.
TEST_F(CaptureClockTest, MusicPositionFollowsThePulledSound) {
  const std::string module = TULM_DATA_DIR "/tulm.xm";
  xmp_context direct = xmp_create_context();
  ASSERT_EQ(xmp_load_module(direct, module.c_str()), 0) << "the build has not made " << module;
  ASSERT_EQ(xmp_start_player(direct, kMusicSampleRate, 0), 0);
  std::vector<int> positions;  // position * 100 + row after each block
  std::vector<std::int16_t> block(2 * kMusicDeviceFrames);
  for (int b = 0; b < 44100 * 12 / kMusicDeviceFrames; ++b) {
    xmp_play_buffer(direct, block.data(), static_cast<int>(block.size() * 2), 0);
    xmp_frame_info info;
    xmp_get_frame_info(direct, &info);
    positions.push_back(info.pos * 100 + info.row);
  }
  xmp_end_player(direct);
  xmp_release_module(direct);
  xmp_free_context(direct);
  ASSERT_GT(positions.back(), 100) << "twelve seconds should pass an order position";

  music_load(module.c_str());
  music_start();
  TickCount.store(0);
  std::int64_t checked = 0;
  while (CaptureClock < 11 * kSecond) {
    TickCount.store(0);
    wait_for_tick();
    const std::int64_t blocks = CaptureClock / kClockUnitsPerSample / kMusicDeviceFrames + 1;
    ASSERT_EQ(music_position(), positions[blocks - 1]) << "at " << CaptureClock;
    ++checked;
  }
  EXPECT_EQ(checked, 770);
}

}  // namespace
