// The SDL display's pacing on modelled displays (video_sdl_internal.h): the
// end picture's fades keep one step per timer tick at any refresh rate, with
// vsync on or off, while frames still wait for the refresh; and the vsync
// setting is taken from the options before the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/video_sdl_internal.h"

namespace {

constexpr int kTimerHz = 70;
constexpr int kFadeSteps = 64;

// Timer ticks at n / 70 s, n = 1, 2, ...: how many have come by `t`. A
// step's end is sometimes a tick's own time, computed as n / 70; the margin
// keeps that tick counted.
long ticks_by(double t) { return static_cast<long>(std::floor(t * kTimerHz + 1e-9)); }

// What a fade step does before its present: the entries written, the
// picture converted to the new colours.
constexpr double kStepWork = 0.001;

// One fade step as the show takes it (show.cpp, write_faded_palette): the
// 256 entries written, the tick count set to 0, the palette sent to the
// display (the wait's flush, a palette-only present), then a wait until the
// count is not 0. A tick that comes while the present waits ends the wait at
// once. Returns when the step ends.
double fade_step(const RefreshModel& display, bool vsync, double t) {
  const double first_tick = static_cast<double>(ticks_by(t) + 1) / kTimerHz;
  const double presented = model_present(display, PresentKind::Palette, vsync, t + kStepWork).returns;
  return std::max(presented, first_tick);
}

struct Display {
  double hz;
  double phase;
};

// Refresh rates of today's monitors and of the old VGA mode, each at a few
// phases against the show's timer; the fade starts between two ticks, as it
// does after the end picture's frame.
constexpr Display kDisplays[] = {{60, 0.0},      {60, 0.37},    {60, 0.9},  {50, 0.5},  {75, 0.2},
                                 {70.086, 0.37}, {120, 0.1},    {144, 0.6}, {30, 0.25}, {59.94, 0.0}};

TEST(DisplayPacing, AFadesSixtyFourStepsTakeSixtyFourTicks) {
  for (const Display& d : kDisplays)
    for (bool vsync : {true, false})
      for (double start : {0.2031, 1.0 / kTimerHz * 30 + 0.004, 3.0}) {
        const RefreshModel display{d.hz, d.phase};
        double t = start;
        for (int step = 0; step < kFadeSteps; ++step) t = fade_step(display, vsync, t);
        EXPECT_EQ(ticks_by(t) - ticks_by(start), kFadeSteps)
            << d.hz << " Hz, phase " << d.phase << (vsync ? ", vsync" : ", no vsync") << ", from " << start
            << " s: the fade took " << (t - start) * 1000 << " ms";
      }
}

// Frames still wait for the refresh with vsync, and show from the next
// refresh in any case; a palette change alone returns at once.
TEST(DisplayPacing, FramesWaitForTheRefreshAndPaletteChangesDoNot) {
  const RefreshModel display{60, 0.37};
  const double period = 1.0 / 60;
  for (double t : {0.0, 0.004, 0.0101, 1.0, 2.345}) {
    const double refresh = model_next_refresh(display, t);
    EXPECT_GT(refresh, t) << t;
    EXPECT_LE(refresh - t, period + 1e-12) << t;
    // A refresh: (n + phase) * period for a whole n.
    const double n = refresh / period - display.phase;
    EXPECT_NEAR(n, std::round(n), 1e-6) << t;

    const ModelledPresent frame = model_present(display, PresentKind::Frame, true, t);
    EXPECT_DOUBLE_EQ(frame.returns, refresh) << t;
    EXPECT_DOUBLE_EQ(frame.shows, refresh) << t;
    const ModelledPresent frame_no_vsync = model_present(display, PresentKind::Frame, false, t);
    EXPECT_DOUBLE_EQ(frame_no_vsync.returns, t) << t;
    EXPECT_DOUBLE_EQ(frame_no_vsync.shows, refresh) << t;
    const ModelledPresent palette = model_present(display, PresentKind::Palette, true, t);
    EXPECT_DOUBLE_EQ(palette.returns, t) << t;
    EXPECT_DOUBLE_EQ(palette.shows, refresh) << t;
  }
  EXPECT_TRUE(present_waits_for_refresh(PresentKind::Frame, true));
  EXPECT_FALSE(present_waits_for_refresh(PresentKind::Frame, false));
  EXPECT_FALSE(present_waits_for_refresh(PresentKind::Palette, true));
  EXPECT_FALSE(present_waits_for_refresh(PresentKind::Palette, false));
}

// --vsync and --no-vsync win over SDL_RENDER_VSYNC, which decides without
// them ("0" or "false" off, as SDL reads it), and vsync is on by default.
TEST(DisplayPacing, TheOptionWinsOverTheEnvironment) {
  const struct {
    VsyncChoice choice;
    const char* environment;
    bool on;
  } cases[] = {
      {VsyncChoice::Environment, nullptr, true}, {VsyncChoice::Environment, "1", true},
      {VsyncChoice::Environment, "0", false},    {VsyncChoice::Environment, "false", false},
      {VsyncChoice::Environment, "FALSE", false}, {VsyncChoice::Environment, "true", true},
      {VsyncChoice::On, "0", true},              {VsyncChoice::On, nullptr, true},
      {VsyncChoice::Off, "1", false},            {VsyncChoice::Off, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vsync_wanted(c.choice, c.environment), c.on)
        << static_cast<int>(c.choice) << " " << (c.environment ? c.environment : "(unset)");
}

}  // namespace
