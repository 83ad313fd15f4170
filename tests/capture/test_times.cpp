// Times and key scripts as a user writes them, and when frames fall on the
// simulated clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/script.h"
#include "capture/settings.h"

namespace {

constexpr std::int64_t kSecond = kClockUnitsPerSecond;

TEST(CaptureTimes, SecondsParseToClockUnits) {
  struct Case {
    const char* text;
    std::int64_t units;
  };
  const Case good[] = {
      {"0", 0},
      {"12", 12 * kSecond},
      {"12.5", 12 * kSecond + kSecond / 2},
      {"0.001", kClockUnitsPerMs},
      {"1:02.5", 62 * kSecond + kSecond / 2},
      {"0:59", 59 * kSecond},
      {"0.0000001", 0},          // rounds to the nearest unit
      {"0.0000012", 1},
      {"3.1234567891234", 3 * kSecond + 54444},  // digits past the ninth are ignored
      {"86400", 86400 * kSecond},
  };
  for (const Case& c : good) {
    std::int64_t t = -1;
    EXPECT_TRUE(capture_parse_seconds(c.text, t)) << c.text;
    EXPECT_EQ(t, c.units) << c.text;
  }
  for (const char* bad : {"", "-1", "+1", "1e3", "abc", "1.", ".5", "1:60", "1:2:3", "12s", " 1", "1.5.2",
                          "1234567890", "86401", "1.2x"}) {
    std::int64_t t = -1;
    EXPECT_FALSE(capture_parse_seconds(bad, t)) << bad;
  }
}

TEST(CaptureKeys, ScriptsParseInTimeOrder) {
  std::vector<ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(capture_parse_keys("Enter@12.5,Space@15,Escape@40", keys, error)) << error;
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].code, 13);
  EXPECT_EQ(keys[0].time, 12 * kSecond + kSecond / 2);
  EXPECT_EQ(keys[1].code, 32);
  EXPECT_EQ(keys[2].code, 27);
  EXPECT_EQ(keys[2].time, 40 * kSecond);

  // Names ignore case, spaces around items are allowed, single characters
  // stand for themselves, and the list is put in time order with keys of the
  // same moment kept in the written order.
  ASSERT_TRUE(capture_parse_keys(" esc @ 3 , `@1,a@1, RETURN@0:01, grave@0.5,@@2", keys, error)) << error;
  std::vector<int> codes;
  for (const ScriptedKey& k : keys) codes.push_back(k.code);
  EXPECT_EQ(codes, (std::vector<int>{96, 96, 'a', 13, '@', 27}));

  ASSERT_TRUE(capture_parse_keys("", keys, error));
  EXPECT_TRUE(keys.empty());

  for (const char* bad : {"Enter", "Enter@", "Foo@1", "@1", "Enter@-1", "Enter@1,,Space@2", "Enter@1,", "ab@1",
                          "Enter@1;Space@2"}) {
    error.clear();
    EXPECT_FALSE(capture_parse_keys(bad, keys, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Frame k is at k/fps s, rounded down to a clock unit; the first frame at or
// after a time is the one that --from starts with.
TEST(CaptureFrames, FirstFrameAtATimeIsTheFirstNotBeforeIt) {
  const CaptureSettings saved = CaptureConfig;
  for (int fps : {1, 7, 24, 25, 30, 60, 70, 1000}) {
    CaptureConfig.fps = fps;
    EXPECT_EQ(capture_frame_time(0), 0);
    EXPECT_EQ(capture_frame_time(fps), kSecond) << fps;
    for (std::int64_t t = 0; t < 2 * kSecond; t += 997) {
      const std::int64_t k = capture_first_frame_at(t);
      EXPECT_GE(capture_frame_time(k), t) << fps << " " << t;
      if (k > 0) {
        EXPECT_LT(capture_frame_time(k - 1), t) << fps << " " << t;
      }
    }
  }
  CaptureConfig.fps = 60;
  EXPECT_EQ(capture_frame_time(1), 7350);
  EXPECT_EQ(capture_first_frame_at(10 * kSecond), 600);
  CaptureConfig = saved;
}

// --upload's frames fall on the tick nearest their time (a half-way time on
// the later tick): at 60 a second the ticks 0 1 2 4 5 6 7 8 9 11 ..., five
// steps of one and one of two in every six; at 70 every tick once. The
// first frame at a time keeps its meaning.
TEST(CaptureFrames, NearestTickFramesAreTickInstantsNearTheirTime) {
  const CaptureSettings saved = CaptureConfig;
  CaptureConfig.nearest_tick = true;
  CaptureConfig.fps = 60;
  std::vector<std::int64_t> ticks;
  for (std::int64_t k = 0; k < 13; ++k) ticks.push_back(capture_frame_time(k) / kClockUnitsPerTick);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}));
  int doubled = 0;
  for (std::int64_t k = 0; k < 600; ++k) {
    const std::int64_t at = capture_frame_time(k);
    EXPECT_EQ(at % kClockUnitsPerTick, 0) << k;
    EXPECT_LE(std::llabs(2 * (at * 60 - k * kSecond)), kClockUnitsPerTick * 60) << k;  // within half a tick
    const std::int64_t step = capture_frame_time(k + 1) - at;
    EXPECT_TRUE(step == kClockUnitsPerTick || step == 2 * kClockUnitsPerTick) << k;
    doubled += step == 2 * kClockUnitsPerTick;
  }
  EXPECT_EQ(doubled, 100);
  EXPECT_EQ(capture_first_frame_at(10 * kSecond), 600);
  for (int fps : {24, 30, 50, 60, 70, 140}) {
    CaptureConfig.fps = fps;
    EXPECT_EQ(capture_frame_time(fps), kSecond) << fps;
    if (fps == 70) {
      EXPECT_EQ(capture_frame_time(123), 123 * kClockUnitsPerTick);
    }
    for (std::int64_t t = 0; t < 2 * kSecond; t += 997) {
      const std::int64_t k = capture_first_frame_at(t);
      EXPECT_GE(capture_frame_time(k), t) << fps << " " << t;
      if (k > 0) {
        EXPECT_LT(capture_frame_time(k - 1), t) << fps << " " << t;
      }
    }
  }
  CaptureConfig = saved;
}

}  // namespace
