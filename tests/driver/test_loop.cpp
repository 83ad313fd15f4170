// The show played again and again in one process, on the offline backend's
// simulated clock with the built data: every show is the same length, from
// its fade-in through an Escape to its end picture, and memory and open
// descriptors stay as they were after the first shows.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "capture/clock.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "driver/frame.h"
#include "driver/show.h"
#include "platform/music.h"

namespace {

std::size_t open_descriptors() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

TEST(ShowLoop, EveryShowIsTheSameAndNothingGrows) {
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(TULM_DATA_DIR);
  const CaptureSettings saved = CaptureConfig;
  capture_reset();
  CaptureConfig = CaptureSettings{};
  CaptureConfig.write_frames = false;
  CaptureConfig.write_audio = false;
  CaptureConfig.make_video = false;

  constexpr int kShows = 12;
  start_show();
  std::int64_t first_length = -1;
  std::size_t heap = 0, descriptors = 0;
  for (int n = 0; n < kShows; ++n) {
    if (n > 0) {
      EXPECT_GT(music_position(), 0);
      restart_show();
    }
    EXPECT_EQ(music_position(), 0) << "the music of show " << n << " does not start from its beginning";
    EXPECT_EQ(TimeFrozen, 0);
    EXPECT_EQ(SequencePending, 1);
    EXPECT_EQ(SpriteFrame, 0);
    const std::int64_t start = CaptureClock;
    // Escape two seconds into each show; the show then fades out and shows
    // its end picture for five seconds.
    CaptureConfig.keys.push_back(ScriptedKey{start + 2 * kClockUnitsPerSecond, 27});
    play_show();
    const std::int64_t length = CaptureClock - start;
    if (n == 0) first_length = length;
    EXPECT_EQ(length, first_length) << "show " << n;
    if (n == 1) {
      heap = mallinfo2().uordblks;
      descriptors = open_descriptors();
    }
  }
  RecordProperty("show_seconds", std::to_string(static_cast<double>(first_length) / kClockUnitsPerSecond));
  EXPECT_GT(first_length, 7 * kClockUnitsPerSecond);  // 2 s, the fade-out, about 6.8 s of end picture
  EXPECT_EQ(first_length % kClockUnitsPerTick, 0) << "a show starts on a tick";
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_LE(mallinfo2().uordblks, heap + 4096) << "the heap grew over " << kShows - 2 << " shows";
  end_show();

  capture_reset();
  CaptureConfig = saved;
  std::filesystem::current_path(was);
}

}  // namespace
