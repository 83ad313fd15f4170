// The capture shows what the show itself shows: tulm runs on a private X
// server, is stopped with Enter once its fade-in is over, and its screen must
// be one of the capture's frames of that stretch (the same code draws both;
// the one moment matched is found among the capture's frames, one per tick,
// so the test does not depend on when the key arrived). Then Escape: the end
// picture on the X screen must be the capture's end picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture_util.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/xscreen.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool in_sprite(int x, int y) { return x >= 300 && x <= 349 && y >= 40 && y <= 159; }

// Pixels (outside the sprite, which runs on its own clock) on which the X
// screen and a captured frame differ by more than the 6-to-8-bit rounding.
long mismatches(const ScreenShot& shot, const RgbPicture& frame, bool skip_sprite) {
  if (shot.size() != frame.pixels.size()) return static_cast<long>(shot.size()) + 1;
  long n = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (!(skip_sprite && in_sprite(x, y)) && !xscreen_near(shot[y * 640 + x], frame.pixels[y * 640 + x])) ++n;
  return n;
}

// The show's first light: a picture of many colours.
bool first_light(const ScreenShot& shot) {
  std::vector<std::uint32_t> seen;
  for (std::size_t i = 0; i < shot.size() && seen.size() < 16; i += 97)
    if (std::find(seen.begin(), seen.end(), shot[i]) == seen.end()) seen.push_back(shot[i]);
  return seen.size() >= 16;
}

void sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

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
  template <typename Test>
  ScreenShot wait_for(Test test, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && !process_ended(child_)) {
      ScreenShot s = xscreen_read(display_);
      if (!s.empty() && test(s)) return s;
      sleep(0.02);
    }
    return {};
  }
  static void key(const char* name) {
    const std::string command = std::string("xdotool key ") + name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  XvfbServer server_;
  Display* display_ = nullptr;
  TempDir dir_;
  ChildProcess child_;
};

TEST_F(CaptureAgainstDisplay, TheShowsScreenIsACapturedFrame) {
  // The capture side first: one frame per tick from the end of the fade-in
  // on, and, in a second run, the end picture after an early Escape.
  const fs::path scene = dir_.path / "scene", end = dir_.path / "end";
  RunResult r = run_capture({"--out", scene.string(), "--fps", "70", "--from", "1", "--to", "7", "--no-audio",
                             "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_capture({"--out", end.string(), "--keys", "Escape@1", "--fps", "1", "--from", "4", "--to", "4.5",
                   "--no-audio", "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  const RgbPicture end_picture = read_png(end / "frame_000004.png");
  ASSERT_EQ(end_picture.width, 640);

  child_ = process_start(TULM_DATA_DIR "/tulm", TULM_DATA_DIR, {{"SDL_AUDIODRIVER", "dummy"}},
                         (dir_.path / "log.txt").string());
  ASSERT_GT(child_.pid, 0);
  ASSERT_FALSE(wait_for(first_light, 60).empty()) << "the show never lit up";
  sleep(1.3);  // the fade-in takes 63 ticks
  key("Return");
  // The camera stands still once two looks a moment apart agree.
  ScreenShot still;
  for (int tries = 0; tries < 20 && still.empty(); ++tries) {
    sleep(0.1);
    ScreenShot a = xscreen_read(display_);
    sleep(0.15);
    ScreenShot b = xscreen_read(display_);
    long moved = 0;
    for (int y = 240; y <= 429; ++y)
      for (int x = 0; x <= 514; ++x) moved += a[y * 640 + x] != b[y * 640 + x];
    if (moved == 0) still = b;
  }
  ASSERT_FALSE(still.empty()) << "the camera did not stop";

  std::vector<long> misses(7 * 70, -1);
  for (const fs::directory_entry& e : fs::directory_iterator(scene)) {
    const int k = std::atoi(e.path().filename().string().c_str() + 6);
    if (k >= 0 && k < static_cast<int>(misses.size())) misses[k] = mismatches(still, read_png(e.path()), true);
  }
  int best = -1;
  for (int k = 0; k < static_cast<int>(misses.size()); ++k)
    if (misses[k] >= 0 && (best < 0 || misses[k] < misses[best])) best = k;
  ASSERT_GE(best, 70);
  // The frame the show stopped on is among the captured ones. A frame of the
  // show that took two ticks adds the speed twice at once, which can round
  // the clock one float step away from the capture's; that moves a few edge
  // pixels at most, against thousands between neighbouring ticks.
  EXPECT_LE(misses[best], 40) << "closest captured frame: " << best;
  for (int k : {best - 1, best + 1}) {
    if (k >= 70 && k < static_cast<int>(misses.size()) && misses[k] >= 0) {
      EXPECT_GT(misses[k], 400) << "frame " << k << " is as close as frame " << best;
    }
  }
  std::printf("closest captured frame %d: %ld pixels apart (neighbours %ld, %ld)\n", best, misses[best],
              best > 0 ? misses[best - 1] : -1L, best + 1 < static_cast<int>(misses.size()) ? misses[best + 1] : -1L);

  key("Escape");
  const ScreenShot shown = wait_for([&](const ScreenShot& s) { return mismatches(s, end_picture, false) == 0; }, 10);
  EXPECT_FALSE(shown.empty()) << "the show's end picture never matched the captured one";
}

}  // namespace
