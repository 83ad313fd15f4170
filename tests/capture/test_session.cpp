// The capture session on a stand-in backend (fake_backend.h): the frames due
// show the screen of their moment at their scale, the timer's ticks and the
// device's sound blocks follow the clock, the WAV holds the sound from the
// first frame's instant to the end, files of an earlier capture go, and a
// stretch the show never reaches is status 2.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/outputs.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "fake_backend.h"
#include "support/png_rgb.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kTick = kClockUnitsPerTick;
constexpr std::int64_t kSecond = kClockUnitsPerSecond;

// The interleaved samples of a WAV file with the canonical header.
std::vector<std::int16_t> wav_samples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return s;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CaptureConfig;
    capture_reset();
    ASSERT_FALSE(dir_.path.empty());
    CaptureConfig = CaptureSettings{};
    CaptureConfig.out_dir = (dir_.path / "out").string();
    CaptureConfig.make_video = false;
    CaptureConfig.jobs = 2;
  }
  void TearDown() override {
    capture_reset();
    CaptureConfig = saved_;
  }

  // Puts a picture of `width` x `height` on the fake screen: index
  // (x + 3y + seed) % 7 at (x, y), entry i of the palette 0x(10i)(20i)(30i).
  void show(int width, int height, int seed) {
    Fake.screen_on = true;
    Fake.width = width;
    Fake.height = height;
    Fake.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Fake.pixels[static_cast<std::size_t>(y) * width + x] = (x + 3 * y + seed) % 7;
    for (int i = 0; i < 256; ++i) {
      Fake.palette[3 * i] = static_cast<std::uint8_t>(10 * i);
      Fake.palette[3 * i + 1] = static_cast<std::uint8_t>(20 * i);
      Fake.palette[3 * i + 2] = static_cast<std::uint8_t>(30 * i);
    }
  }
  static std::uint32_t shown_colour(int x, int y, int seed) {
    const int i = (x + 3 * y + seed) % 7;
    return std::uint32_t(10 * i) << 16 | std::uint32_t(20 * i) << 8 | std::uint32_t(30 * i);
  }
  fs::path out(const std::string& name) const { return fs::path(CaptureConfig.out_dir) / name; }

  CaptureSettings saved_;
  ScopedTempDir dir_{"tulm-capture-session"};
};

TEST_F(SessionTest, FramesShowTheScreenOfTheirMomentAtTheirScale) {
  for (int scale : {1, 3}) {
    capture_reset();
    CaptureConfig.scale = scale;
    CaptureConfig.write_audio = false;
    std::string error;
    ASSERT_TRUE(capture_open(error)) << error;
    ASSERT_TRUE(capture_wants_frames());
    // Frames 0 to 2 fall before the graphics mode: black, at the frame size.
    capture_advance_to(3 * kTick);
    show(8, 6, 0);
    capture_advance_to(4 * kTick + 1);  // frames 3 and 4
    show(8, 6, 5);
    capture_advance_to(5 * kTick);      // frame 4 was due before this change; nothing new
    capture_advance_to(6 * kTick);      // frame 5
    ASSERT_EQ(capture_finish(), 0);
    EXPECT_EQ(CaptureResult.frames_written, 6);
    EXPECT_EQ(CaptureResult.first_frame, 0);

    const RgbPicture black = read_png(out(capture_frame_name(2)));
    ASSERT_EQ(black.width, kCaptureFrameWidth * scale);
    ASSERT_EQ(black.height, kCaptureFrameHeight * scale);
    EXPECT_EQ(std::count(black.pixels.begin(), black.pixels.end(), 0u), static_cast<long>(black.pixels.size()));
    for (const auto& [frame, seed] : {std::pair{3, 0}, std::pair{4, 0}, std::pair{5, 5}}) {
      const RgbPicture got = read_png(out(capture_frame_name(frame)));
      ASSERT_EQ(got.width, 8 * scale) << frame;
      ASSERT_EQ(got.height, 6 * scale) << frame;
      for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
          ASSERT_EQ(got.pixels[y * got.width + x], shown_colour(x / scale, y / scale, seed))
              << "frame " << frame << " at scale " << scale << ", pixel " << x << "," << y;
    }
    EXPECT_FALSE(fs::exists(out(capture_frame_name(6))));
  }
}

// Ticks come at n/70 s after the timer's start; the device pulls a block at
// once and one more every 1024 samples; the WAV has the sound from the first
// frame's instant (--from) to the end of the capture, the rest cut off.
TEST_F(SessionTest, TicksAndSoundFollowTheClock) {
  CaptureConfig.write_frames = false;
  CaptureConfig.from = kSecond / 2;  // frame 35 at 0.5 s, sample 22050
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  EXPECT_FALSE(capture_wants_frames());
  capture_advance_to(kTick / 2);
  capture_timer_start();  // at half a tick
  capture_sound_play();
  EXPECT_TRUE(capture_timer_running());
  EXPECT_EQ(capture_timer_started(), kTick / 2);
  EXPECT_EQ(capture_next_tick_time(), kTick / 2 + kTick);
  EXPECT_EQ(Fake.sound_frames, kCaptureSoundBlockFrames);

  capture_advance_to(kTick / 2 + kTick - 1);
  EXPECT_EQ(Fake.ticks, 0);
  capture_advance_to(kTick / 2 + kTick);
  EXPECT_EQ(Fake.ticks, 1);
  capture_advance_to(kSecond + kTick / 2);
  EXPECT_EQ(Fake.ticks, 70);
  // Blocks start at kTick / 2 + k * 1024 samples.
  const std::int64_t block = kCaptureSoundBlockFrames * kClockUnitsPerSample;
  EXPECT_EQ(Fake.sound_frames, (kSecond / block + 1) * kCaptureSoundBlockFrames);

  capture_timer_stop();
  capture_advance_to(2 * kSecond);
  EXPECT_EQ(Fake.ticks, 70);
  ASSERT_EQ(capture_finish(), 0);

  // The device started at sample 315 (half a tick); the WAV at 22050.
  const std::int64_t first = kSecond / 2 / kClockUnitsPerSample, started = kTick / 2 / kClockUnitsPerSample;
  const std::int64_t samples = 2 * kCaptureSampleRate - first;
  EXPECT_EQ(CaptureResult.samples_written, samples);
  const std::vector<std::int16_t> wav = wav_samples(out(kCaptureWavName));
  ASSERT_EQ(static_cast<std::int64_t>(wav.size()), 2 * samples);
  for (std::int64_t i = 0; i < samples; ++i) {
    ASSERT_EQ(wav[2 * i], fake_left(first + i - started)) << "sample " << first + i;
    ASSERT_EQ(wav[2 * i + 1], fake_right(first + i - started)) << "sample " << first + i;
  }
}

// A pause of the devices: no ticks and no sound while held; afterwards the
// ticks come as long after the resume as they were due after the hold, and
// the sound is the sound the device would have played, silence put in for
// the pause, the part of a block pulled ahead of the pause played after it.
// Two pauses, the second inside the block the first one's tail began.
TEST_F(SessionTest, HoldAndResumeShiftTheTicksAndTheSound) {
  CaptureConfig.write_frames = false;
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  capture_timer_start();
  capture_sound_play();
  const std::int64_t block = kCaptureSoundBlockFrames * kClockUnitsPerSample;
  struct Pause {
    std::int64_t at, length;  // clock units; whole samples
  };
  const Pause pauses[] = {{kSecond / 3 * 1 + 10 * 37, kSecond / 7 + 10 * 11}, {0, 1230}};
  std::int64_t held = 0;  // clock units held so far
  std::int64_t first_at = 0;
  for (int i = 0; i < 2; ++i) {
    // The second pause comes a few samples after the first resume.
    const std::int64_t at = i == 0 ? pauses[0].at : first_at + pauses[0].length + 30;
    if (i == 0) first_at = at;
    capture_advance_to(at);
    const int ticks = Fake.ticks;
    const std::int64_t pulled = Fake.sound_frames;
    EXPECT_EQ(ticks, (at - held) / kTick);
    capture_timer_hold();
    capture_sound_hold();
    capture_advance_to(at + pauses[i].length);
    EXPECT_EQ(Fake.ticks, ticks) << "a tick while held";
    EXPECT_EQ(Fake.sound_frames, pulled) << "sound pulled while held";
    EXPECT_FALSE(capture_timer_running());
    capture_timer_resume();
    capture_sound_play();
    held += pauses[i].length;
    EXPECT_EQ(capture_next_tick_time(), (ticks + 1) * kTick + held);
  }
  const std::int64_t end = kSecond;
  capture_advance_to(end);
  EXPECT_EQ(Fake.ticks, (end - held) / kTick);
  EXPECT_EQ(Fake.sound_frames, ((end - held) / block + 1) * kCaptureSoundBlockFrames);
  ASSERT_EQ(capture_finish(), 0);

  // Stream sample n plays at show sample n, n + first pause, or n + both.
  const std::int64_t a1 = first_at / kClockUnitsPerSample, p1 = pauses[0].length / kClockUnitsPerSample;
  const std::int64_t a2 = a1 + p1 + 3, p2 = pauses[1].length / kClockUnitsPerSample;
  const std::vector<std::int16_t> wav = wav_samples(out(kCaptureWavName));
  ASSERT_EQ(static_cast<std::int64_t>(wav.size()), 2 * kCaptureSampleRate);
  for (std::int64_t s = 0; s < kCaptureSampleRate; ++s) {
    std::int64_t n = s;
    if (s >= a1) n -= p1;
    if (s >= a2) n -= p2;
    const bool silent = (s >= a1 && s < a1 + p1) || (s >= a2 && s < a2 + p2);
    ASSERT_EQ(wav[2 * s], silent ? 0 : fake_left(n)) << "sample " << s;
    ASSERT_EQ(wav[2 * s + 1], silent ? 0 : fake_right(n)) << "sample " << s;
  }
}

// Sound that starts after the WAV does is preceded by silence.
TEST_F(SessionTest, SoundStartingLateIsPrecededBySilence) {
  CaptureConfig.write_frames = false;
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  capture_advance_to(kSecond / 4);
  capture_sound_play();
  capture_advance_to(kSecond / 2);
  ASSERT_EQ(capture_finish(), 0);
  const std::vector<std::int16_t> wav = wav_samples(out(kCaptureWavName));
  const std::int64_t late = kCaptureSampleRate / 4;
  ASSERT_EQ(static_cast<std::int64_t>(wav.size()), 2 * kCaptureSampleRate / 2);
  for (std::int64_t i = 0; i < late; ++i) ASSERT_EQ(wav[2 * i], 0) << i;
  for (std::int64_t i = late; i < kCaptureSampleRate / 2; ++i) ASSERT_EQ(wav[2 * i], fake_left(i - late)) << i;
}

TEST_F(SessionTest, FilesOfAnEarlierCaptureGoOthersStay) {
  const fs::path dir = CaptureConfig.out_dir;
  fs::create_directories(dir / "frame_000002.png");  // a folder of such a name stays
  for (const char* name : {"frame_000001.png", "frame_1234567.png", "tulm.wav", "tulm.mp4", "tulm-video-only.mp4",
                           "notes.txt", "frame_12.png", "frame_00000a.png", "tulm.wav.old"})
    std::ofstream(dir / name) << "x";
  fs::create_symlink("notes.txt", dir / "tulm-audio-only.m4a");
  CaptureConfig.write_audio = false;
  CaptureConfig.write_frames = false;
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  EXPECT_EQ(CaptureResult.stale_removed, 6);
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"frame_000002.png", "frame_00000a.png", "frame_12.png", "notes.txt",
                                            "tulm.wav.old"}));
}

// The show ended before --from: nothing was captured, and no sound file
// stays behind.
TEST_F(SessionTest, AStretchTheShowNeverReachesIsStatusTwo) {
  CaptureConfig.from = 2 * kSecond;
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  capture_sound_play();
  capture_advance_to(kSecond);
  EXPECT_EQ(capture_finish(), 2);
  EXPECT_EQ(capture_finish(), 2);  // once only
  EXPECT_EQ(CaptureResult.frames_written, 0);
  EXPECT_FALSE(fs::exists(out(kCaptureWavName)));
  EXPECT_TRUE(fs::is_empty(CaptureConfig.out_dir));
}

TEST_F(SessionTest, ResetStartsAgainFromNothing) {
  CaptureConfig.write_audio = false;
  std::string error;
  ASSERT_TRUE(capture_open(error)) << error;
  capture_timer_start();
  capture_advance_to(kSecond);
  ASSERT_GT(CaptureResult.frames_written, 0);
  const int resets = Fake.resets;
  capture_reset();  // finishes the open capture first
  EXPECT_EQ(Fake.resets, resets + 1);
  EXPECT_TRUE(fs::exists(out(capture_frame_name(69))));
  EXPECT_EQ(CaptureClock, 0);
  EXPECT_EQ(CaptureResult.frames_written, 0);
  EXPECT_FALSE(capture_timer_running());
  EXPECT_FALSE(capture_finished());
  EXPECT_EQ(capture_finish(), 1);  // not opened since
}

}  // namespace
