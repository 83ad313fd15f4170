// The camera path's working parts, for tests that check one of them.
#pragma once

#include <cstdint>
#include <vector>

#include "maths/vecmath.h"
#include "tulm-pack/camera_path.h"

// One picture of the show's clock: from `tick` on (ticks since the show's
// start) the screen shows the scene at keyframe time `frame`, until the next
// picture's tick.
struct ClockPicture {
  std::int64_t tick;
  float frame;
};

// The pictures of the frame step, one a tick, run until the clock reaches
// `frame` or `ticks` ticks have passed, whichever comes later. The clock
// starts at 0 and the speed at the default; every step adds one tick's
// speed, then the speed curve between 240 and 340 and, once past 290, the
// figure sequence (the last picture stays for its 420 ticks more).
std::vector<ClockPicture> run_show_clock(std::int64_t ticks, double frame);
// show_frame_at and show_seconds_at on a clock already run (which must reach
// the time or frame asked for; beyond its end the last picture's frame and
// tick are given).
double clock_frame_at(const std::vector<ClockPicture>& clock, double seconds);
double clock_seconds_at(const std::vector<ClockPicture>& clock, double frame);

// The frame where the speed curve stands still and the figure sequence plays.
constexpr float kStillFrame = 290.0f;
// The figure sequence: 150 steps of 40 ms, in ticks.
constexpr std::int64_t kFigureSequenceTicks = 420;

// The orbit: one key every kOrbitKeyFrames frames, kOrbitKeysPerTurn keys a
// turn (a turn in about 35 s of show time at the normal speed), seen from
// kOrbitElevationDegrees above the model's middle unless a still camera of
// the file gives its own.
constexpr std::int32_t kOrbitKeyFrames = 90;
constexpr int kOrbitKeysPerTurn = 8;
constexpr double kOrbitElevationDegrees = 25.0;
// A still camera looking more steeply than this has no steady orientation in
// the show's camera (its up is fixed): the orbit is made at this elevation.
constexpr double kOrbitSteepestDegrees = 80.0;
// A still camera's target that lies farther than this share of the bounds'
// diagonal outside the bounds looks past the model: the orbit then turns
// around the model's point nearest the target.
constexpr double kTargetSlack = 0.05;
// The orbit made around the bounds keeps every corner this many pixels
// inside the window, in every frame.
constexpr float kOrbitMarginPixels = 3.0f;

// The window as the projection sees it: a point lands inside when its
// screen position is in [left, right) x [top, bottom).
constexpr float kWindowLeftEdge = 0.0f, kWindowRightEdge = 515.0f;
constexpr float kWindowTopEdge = 240.0f, kWindowBottomEdge = 430.0f;

// Screen position of a point (the show's scene coordinates) for a camera
// with this eye and target (scene coordinates), by the show's look_at and
// projection. False when the point is not in front of the eye, or the camera
// has no orientation (target at the eye, or straight along y).
bool project_for_camera(const Vec3& eye, const Vec3& target, const Vec3& point, float& sx, float& sy);

// The point a camera at `eye` must look at (scene coordinates) for `point`
// to land on the screen at (sx, sy); as far from the eye as `point`. False
// when no orientation of the show's camera does that (a point nearly
// straight above or below the eye).
bool aim_for_screen_point(const Vec3& eye, const Vec3& point, float sx, float sy, Vec3& aim);

// The eye and target of an orbit around `centre` (scene coordinates) at
// angle `turn` (radians about the vertical axis), `distance` from the centre
// and `elevation` (radians; positive above), aimed so the centre lands at
// the window's middle. False as aim_for_screen_point.
bool orbit_place(const Vec3& centre, double distance, double elevation, double turn, Vec3& eye, Vec3& target);

// The least distance at which an orbit about the bounds' middle keeps every
// corner of the bounds (scene coordinates) `margin` pixels inside the
// window, over a whole turn.
double orbit_fit_distance(const Vec3& lo, const Vec3& hi, double elevation, float margin);
