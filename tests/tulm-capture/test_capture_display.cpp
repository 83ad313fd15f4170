// The capture shows what the show itself shows: tulm runs on a private X
// server, is stopped with Enter once its fade-in is over, and its screen must
// be one of the capture's frames (the same code draws both; the one moment
// matched is found among the capture's frames, one per tick, so the test does
// not depend on when the key arrived). Then Escape: the end picture on the X
// screen must be the capture's end picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_util.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/xscreen.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 480;
// One frame per tick over the show's first seconds: far past the fade-in and
// the moment the key comes.
constexpr int kFps = 70;
constexpr int kCapturedSeconds = 7;
constexpr int kFrames = kFps * kCapturedSeconds;

bool in_window(int x, int y) { return x <= 514 && y >= 240 && y <= 429; }
bool in_sprite(int x, int y) { return x >= 300 && x <= 349 && y >= 40 && y <= 159; }

enum class Part {
  all,
  all_but_sprite,  // the sprite runs on its own clock
  fixed,           // outside the window and the sprite: the pictures around the scene
};

// Pixels of `part` on which two screens differ by more than the 6-to-8-bit
// rounding.
long mismatches(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, Part part) {
  const std::size_t size = static_cast<std::size_t>(kWidth) * kHeight;
  if (a.size() != size || b.size() != size) return static_cast<long>(size) + 1;
  long n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (part != Part::all && (in_sprite(x, y) || (part == Part::fixed && in_window(x, y)))) continue;
      if (!xscreen_near(a[y * kWidth + x], b[y * kWidth + x])) ++n;
    }
  return n;
}

class CaptureAgainstDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_start(server_)) GTEST_SKIP() << "Xvfb is not available";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    dir_ = tempdir_make("tulm-capture-display");
  }
  void TearDown() override {
    if (child_.pid > 0) process_wait(child_, 0);
    if (display_ != nullptr) XCloseDisplay(display_);
    xvfb_stop(server_);
    tempdir_remove(dir_);
  }
  // Polls the X screen until `test` holds for what it shows; empty when the
  // show ended or the deadline passed first.
  template <typename Test>
  ScreenShot wait_for(Test test, double seconds = 60) {
    ScreenShot found;
    poll_until(
        [&] {
          if (process_ended(child_)) return true;
          ScreenShot s = xscreen_read(display_);
          if (s.empty() || !test(s)) return false;
          found = std::move(s);
          return true;
        },
        seconds, std::chrono::milliseconds(20));
    return found;
  }
  static void key(const char* name) {
    const std::string command = std::string("xdotool key ") + name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  fs::path frame(int k) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", k);
    return dir_.path / "scene" / name;
  }

  XvfbServer server_;
  Display* display_ = nullptr;
  TempDir dir_;
  ChildProcess child_;
};

TEST_F(CaptureAgainstDisplay, TheShowsScreenIsACapturedFrame) {
  // The capture side first: one frame per tick from the show's start, and,
  // in a second run, the end picture after an early Escape.
  const fs::path end = dir_.path / "end";
  RunResult r = run_capture({"--out", (dir_.path / "scene").string(), "--fps", std::to_string(kFps), "--to",
                             std::to_string(kCapturedSeconds), "--no-audio", "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_capture({"--out", end.string(), "--keys", "Escape@1", "--fps", "1", "--from", "4", "--to", "4.5",
                   "--no-audio", "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  const RgbPicture end_picture = read_png(end / "frame_000004.png");
  ASSERT_EQ(end_picture.width, kWidth);

  // The fade-in's end in the capture: the first frame whose fixed parts show
  // the colours they keep from then on.
  const RgbPicture settled = read_png(frame(kFrames - 1));
  ASSERT_EQ(settled.width, kWidth);
  int fade_end = -1;
  for (int k = 0; k < kFrames && fade_end < 0; ++k)
    if (mismatches(read_png(frame(k)).pixels, settled.pixels, Part::fixed) == 0) fade_end = k;
  ASSERT_GT(fade_end, 0) << "the capture shows no fade-in";

  child_ = process_start(TULM_DATA_DIR "/tulm", TULM_DATA_DIR, {{"SDL_AUDIODRIVER", "dummy"}},
                         (dir_.path / "log.txt").string());
  ASSERT_GT(child_.pid, 0);
  // The show's fade-in is over once its fixed parts show those colours too.
  ASSERT_FALSE(wait_for([&](const ScreenShot& s) { return mismatches(s, settled.pixels, Part::fixed) == 0; }).empty())
      << "the show's fade-in never ended";
  key("Return");
  // The camera stands still once two looks a moment apart agree on the window.
  ScreenShot still, last;
  const bool stopped = poll_until(
      [&] {
        ScreenShot now = xscreen_read(display_);
        bool same = !last.empty() && now.size() == last.size();
        for (int y = 240; same && y <= 429; ++y)
          for (int x = 0; same && x <= 514; ++x) same = now[y * kWidth + x] == last[y * kWidth + x];
        last = std::move(now);
        if (same) still = last;
        return same;
      },
      30, std::chrono::milliseconds(150));
  ASSERT_TRUE(stopped) << "the camera did not stop";

  std::vector<long> misses(kFrames);
  int best = 0;
  for (int k = 0; k < kFrames; ++k) {
    misses[k] = mismatches(still, read_png(frame(k)).pixels, Part::all_but_sprite);
    if (misses[k] < misses[best]) best = k;
  }
  std::printf("closest captured frame %d: %ld pixels apart (fade-in over at frame %d)\n", best, misses[best], fade_end);
  // Enter came only once the screen showed the fade-in over, so the show
  // stopped at or after the capture's fade-in end, and (the key taking far
  // less than the seconds captured) on a frame with a captured one after it.
  ASSERT_GE(best, fade_end);
  ASSERT_LT(best, kFrames - 1) << "the show stopped after the captured stretch";
  // The frame the show stopped on is among the captured ones. A frame of the
  // show that took two ticks adds the speed twice at once, which can round
  // the clock one float step away from the capture's; that moves a few edge
  // pixels at most, against thousands between neighbouring ticks.
  EXPECT_LE(misses[best], 40) << "closest captured frame: " << best;
  for (int k : {best - 1, best + 1})
    EXPECT_GT(misses[k], 400) << "frame " << k << " is as close as frame " << best;

  key("Escape");
  const ScreenShot shown =
      wait_for([&](const ScreenShot& s) { return mismatches(s, end_picture.pixels, Part::all) == 0; });
  EXPECT_FALSE(shown.empty()) << "the show's end picture never matched the captured one";
}

}  // namespace
