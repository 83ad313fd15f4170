/*
 * Makes the camera path of a show, as eye keys and target keys in keyframe frames, along with
 * messages that say what was chosen. make_camera_path simulates the show's clock once and converts
 * between seconds and frames with it; it then uses the scene's camera if that moves, else the key
 * file, else an orbit it computes. Orbits are solved in scene coordinates and swapped into key
 * coordinates when stored, while given keys keep their own axes and are swapped only for
 * projection. The other entry points read key files and describe where a camera puts its target
 * and the scene in the window.
 */
#include "tulm-pack/camera_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "anim/anim.h"
#include "driver/frame.h"
#include "scene/scene.h"
#include "tulm-pack/camera_path_internal.h"

namespace {

// ---- small helpers ----

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(const Vec3& a, double s) {
  return {static_cast<float>(a.x * s), static_cast<float>(a.y * s), static_cast<float>(a.z * s)};
}
double dot(const Vec3& a, const Vec3& b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
bool same_point(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The values go straight to a C variadic call, so a std::string has to be passed as c_str(). Text
// beyond 511 characters is cut off.
std::string format(const char* f, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, f, values...);
  return text;
}

std::string seconds_text(double s) { return format("%.1f s", s); }

// ---- key file ----

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// A comma counts as a blank and a run of separators as one, so "1,,2" reads as two numbers and not
// as three with an empty one.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// Reads one line's numbers; false with the reason when a word is not a number.
bool line_numbers(std::string_view line, std::vector<double>& numbers, std::string& reason) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_separator(line[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && !is_separator(line[j])) ++j;
    const std::string_view word = line.substr(i, j - i);
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character it cannot use, so "1.5x" gives 1.5 without an error;
    // only the check on end refuses it. A leading plus sign is refused as well.
    if (ec != std::errc{} || end != word.data() + word.size()) {
      reason = "\"" + std::string(word) + "\" is not a number";
      return false;
    }
    // from_chars accepts "inf" and "nan" as numbers, so they have to be turned away here.
    if (!std::isfinite(value)) {
      reason = "\"" + std::string(word) + "\" is not a finite number";
      return false;
    }
    numbers.push_back(value);
    i = j;
  }
  return true;
}

// ---- the show's clock ----

// One tick of the frame step on `speed` and `frame`, as its clock, speed
// curve and figure sequence run; returns the ticks the step lasted.
std::int64_t clock_step(float& frame, float& speed, bool& sequence_pending) {
  // The frame moves on at the old speed, and the new speed is then taken from the new frame;
  // swapping the two would shift the whole curve by a tick. At frame 290 the cosine's argument is
  // 50 * 0.0314 = pi/2, so the speed falls to 0.005 frames a tick, against about 0.255 near 240
  // and 340. The added 0.005 keeps the clock from stopping there.
  frame = frame + 1.0f * speed;
  if (frame > 240.0f && frame < 340.0f)
    speed = static_cast<float>(std::fabs(std::cos((frame - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
  // Happens once: the first step past the still frame takes the whole figure sequence's ticks
  // while the frame moves on by a single step. This long gap between two clock entries is what
  // makes the still.
  if (frame > kStillFrame && sequence_pending) {
    sequence_pending = false;
    return 1 + kFigureSequenceTicks;
  }
  return 1;
}

// ---- keys to frames ----

// A key list in frames being made, with what was said about it.
struct FrameKeys {
  std::vector<FrameKey> keys;
  int collided = 0;  // keys left out for a frame already taken (outside the still)
};

// The still: the show time in which the clock stands at frame 290.
struct StillSpan {
  double from, to;
};

StillSpan still_span(const std::vector<ClockPicture>& clock) {
  // Half a frame to either side, which matches the rounding of keys to whole frames: a time inside
  // the span lands on the still frame.
  return {clock_seconds_at(clock, kStillFrame - 0.5), clock_seconds_at(clock, kStillFrame + 0.5)};
}

// Keys in seconds into frames. `what` names the list in messages ("eye key"),
// `lines` gives a key-file line for each key (or is empty).
FrameKeys seconds_to_frames(const std::vector<TimedPoint>& timed, const std::vector<int>& lines,
                            const std::vector<ClockPicture>& clock, const char* what,
                            std::vector<std::string>& messages) {
  FrameKeys out;
  const StillSpan still = still_span(clock);
  int still_said = 0, still_more = 0;
  for (std::size_t i = 0; i < timed.size(); ++i) {
    // A key before the show's start is moved to 0 and not dropped.
    const double seconds = std::max(0.0, timed[i].time);
    const double frame = clock_frame_at(clock, seconds);
    const std::int32_t whole = static_cast<std::int32_t>(std::lround(frame));
    // Kept frames rise strictly, as the first key to reach a frame keeps it. Keys at frames 10.2,
    // 10.4 and 11.0 round to 10, 10 and 11, and the second is left out.
    const bool taken = !out.keys.empty() && whole <= out.keys.back().frame;
    const bool in_still = seconds >= still.from && seconds <= still.to;
    if (in_still) {
      // The first four keys in the still get a message each; the others are only counted, so a
      // densely keyed camera does not flood the output.
      if (still_said < 4) {
        const std::string where = lines.empty() ? "" : format(" (line %d)", lines[i]);
        messages.push_back(format("the %s at %s%s falls inside the still at frame 290 (show time %.1f-%.1f s), "
                                  "where the picture stands: %s",
                                  what, seconds_text(seconds).c_str(), where.c_str(), still.from, still.to,
                                  taken ? "it shares the frame with the key before and is left out"
                                        : "the camera is there for the whole still"));
        ++still_said;
      } else {
        ++still_more;
      }
    } else if (taken) {
      ++out.collided;
    }
    if (taken) continue;
    out.keys.push_back(FrameKey{whole, timed[i].point});
  }
  if (still_more > 0) messages.push_back(format("%d more %ss fall inside the still", still_more, what));
  if (out.collided > 0)
    messages.push_back(format("%d %ss fell on a keyframe frame already taken (a frame lasts about 0.05 s) "
                              "and were left out",
                              out.collided, what));
  return out;
}

FrameKeys frames_as_given(const std::vector<TimedPoint>& timed, const char* what, std::vector<std::string>& messages) {
  FrameKeys out;
  int outside = 0;
  for (const TimedPoint& k : timed) {
    const double f = std::round(k.time);
    // Written as a negated range test so that a NaN time also counts as outside, before the cast
    // to an integer.
    if (!(f >= 0 && f <= kMaxKeyFrame)) {
      ++outside;
      continue;
    }
    const std::int32_t whole = static_cast<std::int32_t>(f);
    // Compared with the last key kept, not the last one read: frames 0, 100, 50, 120 keep 0, 100
    // and 120.
    if (!out.keys.empty() && whole <= out.keys.back().frame) {
      ++out.collided;
      continue;
    }
    out.keys.push_back(FrameKey{whole, k.point});
  }
  if (outside > 0) messages.push_back(format("%d %ss lie outside frames 0-65535 and were left out", outside, what));
  if (out.collided > 0)
    messages.push_back(format("%d %ss repeat a frame or go back in time and were left out", out.collided, what));
  return out;
}

// Holds the track's first key from frame 0 and its last key to `last_frame`.
void hold_over_range(std::vector<FrameKey>& keys, std::int32_t last_frame) {
  // The list must not be empty; make_camera_path sees to that before calling. Keys at 40 and 200
  // with last_frame 300 become 0, 40, 200 and 300, the two added keys repeating their neighbour's
  // point.
  if (keys.front().frame > 0) keys.insert(keys.begin(), FrameKey{0, keys.front().point});
  if (keys.back().frame < last_frame) keys.push_back(FrameKey{last_frame, keys.back().point});
}

// ---- the orbit ----

// Normalised view-space direction of a screen point.
Vec3 screen_direction(float sx, float sy) {
  // Undoes the projection of project_for_camera at depth 1. The focal length is negative for y
  // because screen y grows downward while view y grows upward.
  Vec3 d{(sx - kViewCentreX) / kFocalLength, (sy - kViewCentreY) / -kFocalLength, 1.0f};
  const double n = length(d);
  return scale(d, 1.0 / n);
}

// The camera's axes (scene coordinates) for a viewing direction of yaw
// `theta` and pitch `phi`, as look_at makes them: right, up-on-screen, forward.
void camera_axes(double theta, double phi, Vec3& right, Vec3& up, Vec3& forward) {
  // Yaw and pitch 0 give forward (0, 0, 1), right (-1, 0, 0) and up (0, -1, 0), so scene y runs
  // down the screen. The right axis has no y part at any angle, which means the camera never
  // rolls.
  const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
  forward = {static_cast<float>(cp * st), static_cast<float>(sp), static_cast<float>(cp * ct)};
  right = {static_cast<float>(-ct), 0.0f, static_cast<float>(st)};
  up = {static_cast<float>(sp * st), static_cast<float>(-cp), static_cast<float>(sp * ct)};
}

// Yaw and pitch of the camera that sees world direction `w` (unit) at the
// view direction `c` (unit).
bool solve_orientation(const Vec3& w, const Vec3& c, double& theta, double& phi) {
  // Yaw leaves the y part alone, so the pitch can be solved first: w.y = c.z * sin(phi) - c.y *
  // cos(phi) = rho * sin(phi - atan2(c.y, c.z)). rho is the largest w.y that any pitch can reach.
  const double rho = std::hypot(static_cast<double>(c.y), static_cast<double>(c.z));
  // Beyond rho no pitch exists and asin would give NaN; the factor also refuses directions right
  // at that limit.
  if (rho <= 0 || std::fabs(w.y) >= rho * 0.9999) return false;
  phi = std::atan2(c.y, c.z) + std::asin(w.y / rho);
  // Refuses pitches within about 0.09 degrees of vertical, where the yaw loses its meaning.
  if (std::fabs(phi) >= std::numbers::pi / 2 * 0.999) return false;
  // Once pitched, the direction has -c.x and g as its horizontal parts. Yaw only turns that pair,
  // so theta is the angle of w's horizontal part less the angle of the pair.
  const double g = c.y * std::sin(phi) + c.z * std::cos(phi);
  theta = std::atan2(w.x, w.z) - std::atan2(-static_cast<double>(c.x), g);
  return true;
}

// The window's four sides as view-space planes through the eye, `margin`
// pixels inside: a point p is inside when n.p >= 0 for all four.
std::vector<Vec3> window_planes(float margin) {
  // These are the slopes x/z and y/z of the window's edges, so the left plane, for one, says x -
  // kl * z >= 0. The normals are not of unit length: the sign of n.p, or a ratio of two such
  // products, has a meaning, but n.p is not a distance.
  const float kl = (kWindowLeftEdge + margin - kViewCentreX) / kFocalLength;
  const float kr = (kWindowRightEdge - margin - kViewCentreX) / kFocalLength;
  const float kt = (kViewCentreY - (kWindowTopEdge + margin)) / kFocalLength;
  const float kb = (kViewCentreY - (kWindowBottomEdge - margin)) / kFocalLength;
  return {{1.0f, 0.0f, -kl}, {-1.0f, 0.0f, kr}, {0.0f, -1.0f, kt}, {0.0f, 1.0f, -kb}};
}

std::vector<Vec3> box_corners(const Vec3& lo, const Vec3& hi) {
  std::vector<Vec3> corners;
  // Each bit of i picks low or high for one axis: i = 5 (binary 101) is hi.x, lo.y, hi.z.
  for (int i = 0; i < 8; ++i)
    corners.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  return corners;
}

bool in_window(float sx, float sy, float margin) {
  // The left and top edges belong to the window, the right and bottom ones do not. A negative
  // margin widens the window, which the framing code uses.
  return sx >= kWindowLeftEdge + margin && sx < kWindowRightEdge - margin && sy >= kWindowTopEdge + margin &&
         sy < kWindowBottomEdge - margin;
}

// A key list for the path code: the keys (scene coordinates) and the closing
// key that anim_link appends, linked and prepared as the show prepares them.
std::vector<PositionKey> prepared_path(const std::vector<FrameKey>& keys) {
  // Sized in full at the start because the next pointers lead into the list's own storage; growing
  // it after linking would leave them dangling. Returning the list hands over that storage, so the
  // links hold, but a copy would still point into the original.
  std::vector<PositionKey> list(keys.size() + 1, PositionKey{});
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Vec3 p = swap_scene_axes(keys[i].point);
    list[i].x = p.x;
    list[i].y = p.y;
    list[i].z = p.z;
    list[i].frame = static_cast<float>(keys[i].frame);
  }
  list.back().frame = kClosingKeyFrame;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i].next = &list[i + 1];
  path_prepare(list.data(), kPathTension);
  return list;
}

// Whether the path keeps every corner inside the window (with `margin`) at
// every half frame from 0 to last_frame, as the show evaluates it.
bool path_keeps_inside(const std::vector<FrameKey>& eye, const std::vector<FrameKey>& target,
                       std::int32_t last_frame, const std::vector<Vec3>& corners, float margin) {
  const std::vector<PositionKey> eye_path = prepared_path(eye), target_path = prepared_path(target);
  // Counts half frames as integers so that the times stay exact: a last_frame of 300 tests 601
  // moments, 0 to 300. Doubling in 64 bits cannot overflow.
  for (std::int64_t half = 0; half <= 2 * static_cast<std::int64_t>(last_frame); ++half) {
    const float t = static_cast<float>(half) * 0.5f;
    const Vec3 at = get_bezier_pos(target_path.data(), t), from = get_bezier_pos(eye_path.data(), t);
    for (const Vec3& c : corners) {
      float sx = 0, sy = 0;
      // A corner that cannot be projected, for instance one behind the eye, fails the path just as
      // one outside the window does.
      if (!project_for_camera(from, at, c, sx, sy) || !in_window(sx, sy, margin)) return false;
    }
  }
  return true;
}

// Orbit keys from frame 0 past `last_frame` (one key beyond it, when the
// keyframer has room), in 3DS coordinates.
bool orbit_keys(const Vec3& centre, double distance, double elevation, double start_turn, std::int32_t last_frame,
                std::vector<FrameKey>& eye, std::vector<FrameKey>& target) {
  eye.clear();
  target.clear();
  // Were kOrbitKeyFrames 50, a last_frame of 120 would give (2 + 2) * 50 = 200: the key at 150
  // closes the range and the one at 200 lies beyond it.
  const std::int32_t last_key = std::min<std::int32_t>(
      kMaxKeyFrame, (last_frame / kOrbitKeyFrames + 2) * kOrbitKeyFrames);
  for (std::int32_t k = 0; k * kOrbitKeyFrames <= last_key; ++k) {
    const double turn = start_turn + k * (2 * std::numbers::pi / kOrbitKeysPerTurn);
    Vec3 e{}, t{};
    if (!orbit_place(centre, distance, elevation, turn, e, t)) return false;
    // swap_scene_axes is its own inverse, so the same call that turns keys into scene coordinates
    // turns these back.
    eye.push_back(FrameKey{k * kOrbitKeyFrames, swap_scene_axes(e)});
    target.push_back(FrameKey{k * kOrbitKeyFrames, swap_scene_axes(t)});
  }
  if (eye.back().frame < last_frame) {  // the keyframer's end: hold there
    eye.push_back(FrameKey{last_frame, eye.back().point});
    target.push_back(FrameKey{last_frame, target.back().point});
  }
  return true;
}

// Compares exactly, so the smallest difference counts as movement. An empty list does not move.
bool moves(const std::vector<TimedPoint>& keys, const Vec3& rest) {
  for (const TimedPoint& k : keys)
    if (!same_point(k.point, rest)) return true;
  return false;
}

std::string lens_message(double fov) {
  // Stays silent for a lens that is zero, negative or NaN, and for one within a degree of the
  // show's.
  if (!(fov > 0) || std::fabs(fov - kShowFovDegrees) < 1.0) return {};
  const double window_fov = 2 * std::atan((kWindowRightEdge - kWindowLeftEdge) / 2 / kFocalLength) * 180 /
                            std::numbers::pi;
  // A lens wider than the show's fits more into the picture, so the same scene looks larger
  // through the show's narrower one.
  return format("the scene's camera has a lens of %.1f degrees across; the show's lens is fixed at %.1f degrees "
                "across the screen (%.1f across the window), so the scene looks %s than it was framed",
                fov, kShowFovDegrees, window_fov, fov > kShowFovDegrees ? "larger" : "smaller");
}

}  // namespace

// ---- the show's clock ----

std::vector<ClockPicture> run_show_clock(std::int64_t ticks, double frame) {
  // Each entry pairs a tick with the frame the clock shows at it, starting with (0, 0). Both rise
  // from entry to entry, which the binary searches of clock_frame_at and clock_seconds_at depend
  // on.
  std::vector<ClockPicture> clock;
  float now = 0.0f, speed = kDefaultPlaybackSpeed;
  bool pending = true;
  std::int64_t tick = 0;
  for (;;) {
    clock.push_back(ClockPicture{tick, now});
    // Both limits have to be reached; a caller interested in only one passes 0 for the other.
    // Testing after the push puts the entry that reaches the limits in the list, so a lookup up to
    // them has a neighbour on its right.
    if (tick >= ticks && now >= frame) break;
    tick += clock_step(now, speed, pending);
    // The clock can never stand: past 340 the speed stays at its last value.
  }
  return clock;
}

double clock_frame_at(const std::vector<ClockPicture>& clock, double seconds) {
  const double tick = seconds * kShowTicksPerSecond;
  if (clock.empty() || tick <= 0) return 0.0;
  // Finds the first entry after the tick. The list starts at tick 0 and tick is above 0 here, so
  // an entry before it exists, and a.tick <= tick < b.tick keeps the divisor positive. Between
  // (100, 50.0) and (104, 51.0), tick 101 gives frame 50.25.
  auto after = std::upper_bound(clock.begin(), clock.end(), tick,
                                [](double t, const ClockPicture& p) { return t < static_cast<double>(p.tick); });
  // A time past the simulated end gets the last frame and is not extrapolated, so the clock has to
  // be run far enough beforehand.
  if (after == clock.end()) return clock.back().frame;
  const ClockPicture& b = *after;
  const ClockPicture& a = *std::prev(after);
  const double s = (tick - static_cast<double>(a.tick)) / static_cast<double>(b.tick - a.tick);
  return a.frame + s * (static_cast<double>(b.frame) - a.frame);
}

double clock_seconds_at(const std::vector<ClockPicture>& clock, double frame) {
  if (clock.empty() || frame <= 0) return 0.0;
  // The reverse lookup, with a.frame < frame <= b.frame. Between the entries (100, 50.0) and (104,
  // 51.0), frame 50.5 gives tick 102, which is then turned into seconds.
  auto after = std::lower_bound(clock.begin(), clock.end(), frame,
                                [](const ClockPicture& p, double f) { return static_cast<double>(p.frame) < f; });
  if (after == clock.end()) return static_cast<double>(clock.back().tick) / kShowTicksPerSecond;
  if (after == clock.begin()) return 0.0;
  const ClockPicture& b = *after;
  const ClockPicture& a = *std::prev(after);
  const double s = (frame - a.frame) / (static_cast<double>(b.frame) - a.frame);
  return (static_cast<double>(a.tick) + s * static_cast<double>(b.tick - a.tick)) / kShowTicksPerSecond;
}

double show_frame_at(double seconds) {
  if (!(seconds > 0)) return 0.0;
  // The extra tick makes sure the clock has an entry after the time asked for, so the lookup
  // interpolates.
  const auto ticks = static_cast<std::int64_t>(std::ceil(seconds * kShowTicksPerSecond)) + 1;
  return clock_frame_at(run_show_clock(ticks, 0.0), seconds);
}

double show_seconds_at(double frame) {
  if (!(frame > 0)) return 0.0;
  return clock_seconds_at(run_show_clock(0, frame), frame);
}

// ---- key file ----

bool parse_camera_keys(std::string_view text, std::string_view name, std::vector<CameraKey>& keys,
                       std::string& error) {
  // After a failure keys still holds the lines read before the bad one, so the return value has to
  // be checked before using it.
  keys.clear();
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    // Taken before the comment is cut off, so an error quotes the line as the user wrote it.
    const std::string as_written = trimmed(line);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<double> n;
    std::string reason;
    // Always returns false, so a check can fill in the error and leave in one statement.
    auto bad = [&](const std::string& why) {
      error = std::string(name) + ":" + std::to_string(line_number) + ": " + why + " (the line reads \"" +
              as_written + "\"); a key is: seconds eye-x eye-y eye-z target-x target-y target-z";
      return false;
    };
    if (!line_numbers(line, n, reason)) return bad(reason);
    // Blank lines and lines with only a comment hold no key, but they have been counted, so later
    // line numbers stay right.
    if (n.empty()) continue;
    if (n.size() != 7) return bad(format("%zu numbers where a key has 7", n.size()));
    CameraKey key{n[0],
                  {static_cast<float>(n[1]), static_cast<float>(n[2]), static_cast<float>(n[3])},
                  {static_cast<float>(n[4]), static_cast<float>(n[5]), static_cast<float>(n[6])},
                  line_number};
    if (key.seconds < 0) return bad("the time is before the show's start (0 s)");
    // Times must rise strictly. seconds_to_frames relies on this order, since it drops a key that
    // does not reach a later frame.
    if (!keys.empty() && key.seconds <= keys.back().seconds)
      return bad(format("the time %g s does not come after the key before it (%g s, line %d)", key.seconds,
                        keys.back().seconds, keys.back().line));
    if (same_point(key.eye, key.target)) return bad("the eye is at its target, so the camera looks nowhere");
    // z is the vertical axis of key coordinates, so an equal x and y leaves only height between
    // eye and target. The values are compared as floats: two numbers that differ only beyond float
    // precision count as equal.
    if (key.eye.x == key.target.x && key.eye.y == key.target.y)
      return bad("the camera looks straight up or down, which the show's camera cannot (its up is fixed)");
    keys.push_back(key);
  }
  if (keys.empty()) {
    error = std::string(name) + ": holds no key (a key is: seconds eye-x eye-y eye-z target-x target-y target-z)";
    return false;
  }
  return true;
}

bool read_camera_keys(const std::string& path, std::vector<CameraKey>& keys, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  // Copying an empty file sets the fail state of text and not the bad state of in, so such a file
  // goes on to the parser and is reported there as holding no key.
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return parse_camera_keys(text.str(), path, keys, error);
}

// ---- projection and aim ----

Vec3 swap_scene_axes(const Vec3& p) { return {p.x, -p.z, -p.y}; }

bool project_for_camera(const Vec3& eye, const Vec3& target, const Vec3& point, float& sx, float& sy) {
  Camera camera{};
  camera.x = eye.x;
  camera.y = eye.y;
  camera.z = eye.z;
  camera.target_x = target.x;
  camera.target_y = target.y;
  camera.target_z = target.z;
  // Marks the matrix as unwritten: if look_at leaves it alone, the NaN is still there and the
  // check below returns false. With zeros, a camera that could not be set up would pass for a real
  // one.
  for (float& m : camera.matrix) m = std::nanf("");
  look_at(&camera);
  if (!std::isfinite(camera.matrix[0])) return false;
  // The camera's matrix leads from view to scene, so its inverse is needed here. Points are
  // multiplied as row vectors, with the translation in elements 12 to 14.
  float to_view[16];
  mat_inverse(camera.matrix, to_view);
  const float* m = to_view;
  const float vx = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
  const float vy = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
  const float vz = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
  // A point level with the eye or behind it has no place on the screen; the negated test catches
  // NaN too. sx and sy are then left as they were.
  if (!(vz > 0)) return false;
  sx = kFocalLength * vx / vz + kViewCentreX;
  sy = -kFocalLength * vy / vz + kViewCentreY;
  return true;
}

// Turns the camera until point appears at (sx, sy) and returns a place straight ahead of it to
// look at. That place is the point itself only when (sx, sy) is the view centre. It lies as far
// away as the point, though any positive distance would give the same direction.
bool aim_for_screen_point(const Vec3& eye, const Vec3& point, float sx, float sy, Vec3& aim) {
  const Vec3 to = sub(point, eye);
  const double distance = length(to);
  if (!(distance > 0)) return false;
  double theta = 0, phi = 0;
  if (!solve_orientation(scale(to, 1.0 / distance), screen_direction(sx, sy), theta, phi)) return false;
  Vec3 right{}, up{}, forward{};
  camera_axes(theta, phi, right, up, forward);
  aim = add(eye, scale(forward, distance));
  return true;
}

bool orbit_place(const Vec3& centre, double distance, double elevation, double turn, Vec3& eye, Vec3& target) {
  // The y part is negative because scene y runs downward, so a positive elevation puts the eye
  // above the centre. Turn 0 at elevation 0 and distance 10 puts it at centre + (0, 0, 10).
  const Vec3 from{static_cast<float>(std::cos(elevation) * std::sin(turn)), static_cast<float>(-std::sin(elevation)),
                  static_cast<float>(std::cos(elevation) * std::cos(turn))};
  eye = add(centre, scale(from, distance));
  // The eye is aimed so that the centre shows at the window's middle, which is not the view
  // centre; the target returned is therefore a different point from the centre.
  return aim_for_screen_point(eye, centre, kWindowMiddleX, kWindowMiddleY, target);
}

double orbit_fit_distance(const Vec3& lo, const Vec3& hi, double elevation, float margin) {
  const Vec3 centre = scale(add(lo, hi), 0.5);
  const Vec3 middle = screen_direction(kWindowMiddleX, kWindowMiddleY);
  const std::vector<Vec3> planes = window_planes(margin);
  const std::vector<Vec3> corners = box_corners(lo, hi);
  // Holds the largest distance that any corner and plane has asked for. The window's middle lies
  // inside all four planes, so dot(n, middle) is positive and dividing by it keeps the
  // inequality's direction: n.q = -3 with n.middle = 0.5 asks for a distance of 6. Corners that
  // are inside at any distance give negative values and change nothing.
  double need = 0;
  constexpr int kSteps = 720;
  for (int step = 0; step < kSteps; ++step) {
    const double turn = step * (2 * std::numbers::pi / kSteps);
    // The direction from the eye to the centre, and the camera seeing it at
    // the window's middle.
    const Vec3 w{static_cast<float>(-std::cos(elevation) * std::sin(turn)), static_cast<float>(std::sin(elevation)),
                 static_cast<float>(-std::cos(elevation) * std::cos(turn))};
    double theta = 0, phi = 0;
    // w.y comes from the elevation alone, so the solver refuses either every turn or none. If it
    // refuses them, the result stays 0.
    if (!solve_orientation(w, middle, theta, phi)) continue;
    Vec3 right{}, up{}, forward{};
    camera_axes(theta, phi, right, up, forward);
    for (const Vec3& c : corners) {
      const Vec3 off = sub(c, centre);
      // The corner's offset from the centre, measured along the camera's axes. The centre lies at
      // d * middle in view space, so the corner lies at d * middle + q.
      const Vec3 q{static_cast<float>(dot(off, right)), static_cast<float>(dot(off, up)),
                   static_cast<float>(dot(off, forward))};
      // Inside plane n at distance d: n.(d*middle + q) >= 0.
      for (const Vec3& n : planes) need = std::max(need, -dot(n, q) / dot(n, middle));
    }
  }
  return need;
}

// ---- the path ----

CameraPath make_camera_path(const CameraPathRequest& request) {
  CameraPath path;
  std::vector<std::string>& said = path.messages;
  const bool music_known = request.music_seconds > 0;
  const double show_seconds = music_known ? request.music_seconds : kDefaultShowSeconds;
  const double end_seconds = show_seconds + kPathSecondsPastMusic;

  // The clock far enough for every key in seconds, and for the path's end.
  double latest = end_seconds;
  for (const CameraKey& k : request.keys) latest = std::max(latest, k.seconds);
  if (request.has_file_camera && !request.file_camera.keys_in_frames) {
    for (const TimedPoint& k : request.file_camera.eye_keys) latest = std::max(latest, k.time);
    for (const TimedPoint& k : request.file_camera.target_keys) latest = std::max(latest, k.time);
  }
  // The cap of a million seconds bounds the simulation, so a key with an enormous time cannot make
  // it run on. Later times then get the last simulated frame.
  const auto ticks = static_cast<std::int64_t>(std::ceil(std::min(latest, 1e6) * kShowTicksPerSecond)) + 1;
  const std::vector<ClockPicture> clock = run_show_clock(ticks, 0.0);
  const double end_frame = std::ceil(clock_frame_at(clock, end_seconds));
  if (end_frame > kMaxKeyFrame) {
    // The clock has passed frame 65535 when this is reached, so the time given in the message is a
    // true lookup and not the clock's end.
    path.error = format("a show of %.0f s needs a camera path to frame %.0f, and the show's keyframer ends at "
                        "frame 65535 (%.0f s of show time)",
                        show_seconds, end_frame, clock_seconds_at(clock, kMaxKeyFrame));
    return path;
  }
  const auto music_end_frame = static_cast<std::int32_t>(end_frame);

  const FileCamera& camera = request.file_camera;
  // A camera whose keys all hold one place does not move: it is the still
  // camera at that place.
  const Vec3 eye_rest = camera.eye_keys.empty() ? camera.eye : camera.eye_keys.front().point;
  const Vec3 target_rest = camera.target_keys.empty() ? camera.target : camera.target_keys.front().point;
  // It is enough that one of the tracks moves: a fixed eye with a travelling target counts as
  // animated.
  const bool file_animated =
      request.has_file_camera && (moves(camera.eye_keys, eye_rest) || moves(camera.target_keys, target_rest));
  if (request.has_file_camera) {
    const std::string lens = lens_message(camera.fov_degrees);
    if (!lens.empty()) said.push_back(lens);
  }

  if (file_animated || !request.keys.empty()) {
    FrameKeys eye, target;
    if (file_animated) {
      path.source = CameraPathSource::kFileAnimation;
      said.push_back(format("camera: the scene's own animated camera (%zu eye keys, %zu target keys, %s)",
                            camera.eye_keys.size(), camera.target_keys.size(),
                            camera.keys_in_frames ? "in keyframe frames, kept as they are"
                                                  : "in seconds, turned into keyframe frames by the show's speed curve"));
      if (!request.keys.empty()) said.push_back("camera: the scene's camera moves, so --camera-keys is not used");
      const std::vector<int> no_lines;
      if (camera.keys_in_frames) {
        eye = frames_as_given(camera.eye_keys, "eye key", said);
        target = frames_as_given(camera.target_keys, "target key", said);
      } else {
        eye = seconds_to_frames(camera.eye_keys, no_lines, clock, "eye key", said);
        target = seconds_to_frames(camera.target_keys, no_lines, clock, "target key", said);
      }
      // A track can be empty here, either because the scene gave it no keys or because all of them
      // were left out. The resting place then stands in as a single key, which the front() and
      // back() calls below need.
      if (eye.keys.empty()) eye.keys.push_back(FrameKey{0, eye_rest});
      if (target.keys.empty()) target.keys.push_back(FrameKey{0, target_rest});
    } else {
      path.source = CameraPathSource::kKeyFile;
      said.push_back(format("camera: %zu keys of --camera-keys, from %s to %s of show time", request.keys.size(),
                            seconds_text(request.keys.front().seconds).c_str(),
                            seconds_text(request.keys.back().seconds).c_str()));
      if (request.has_file_camera) said.push_back("camera: --camera-keys is used in place of the scene's still camera");
      std::vector<TimedPoint> eyes, targets;
      std::vector<int> lines;
      for (const CameraKey& k : request.keys) {
        eyes.push_back({k.seconds, k.eye});
        targets.push_back({k.seconds, k.target});
        lines.push_back(k.line);
      }
      std::vector<std::string> target_said;  // the same keys: said once, for the eye
      // Both lists carry the same times, so they lose the same keys and the eye and target of each
      // key stay paired.
      eye = seconds_to_frames(eyes, lines, clock, "key", said);
      target = seconds_to_frames(targets, lines, clock, "key", target_said);
    }
    // Takes the later end of the two tracks, so the path is long enough for both; hold_over_range
    // then stretches the shorter one.
    const std::int32_t keys_end = std::max(eye.keys.back().frame, target.keys.back().frame);
    path.last_frame = std::max(music_end_frame, keys_end);
    if (keys_end < clock_frame_at(clock, show_seconds))
      said.push_back(format("camera: its keys end at %s of show time, before the %s at %s: it holds its last key "
                            "until the path's end",
                            seconds_text(clock_seconds_at(clock, keys_end)).c_str(),
                            music_known ? "music's end" : "default show length",
                            seconds_text(show_seconds).c_str()));
    const std::int32_t keys_start = std::max(eye.keys.front().frame, target.keys.front().frame);
    if (keys_start > 0)
      said.push_back(format("camera: its keys start at %s of show time: it holds its first key from the show's start",
                            seconds_text(clock_seconds_at(clock, keys_start)).c_str()));
    hold_over_range(eye.keys, path.last_frame);
    hold_over_range(target.keys, path.last_frame);
    path.eye = std::move(eye.keys);
    path.target = std::move(target.keys);
  } else {
    path.last_frame = music_end_frame;
    SceneBounds box = request.bounds;
    // A minimum above its maximum marks bounds that hold no vertex; NaN fails the test as well. A
    // cube around the origin takes their place.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) {
      said.push_back("camera: the scene has no vertex; the orbit turns around the origin");
      box = {{-1, -1, -1}, {1, 1, 1}};
    }
    // A scene of one point gets room on each side, so that the orbit's distance does not come out
    // as 0: (2, 2, 2) becomes a box from 1 to 3. A box flat in just one or two axes stays as it
    // is.
    if (same_point(box.min, box.max)) box = {sub(box.min, {1, 1, 1}), add(box.max, {1, 1, 1})};
    const Vec3 lo = swap_scene_axes(box.min), hi = swap_scene_axes(box.max);
    // The swap negates two axes, so low and high trade places there: z from 1 to 3 becomes scene y
    // from -1 to -3. Sorting them again gives a proper box.
    const Vec3 scene_lo{std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z)};
    const Vec3 scene_hi{std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z)};
    const std::vector<Vec3> corners = box_corners(scene_lo, scene_hi);
    // The speed is constant up to frame 240, so that stretch gives the seconds per frame, here
    // multiplied by the frames in one turn. The value is used only in messages and ignores the
    // slower stretch around the still.
    const double turn_seconds = clock_seconds_at(clock, 240.0) / 240.0 * kOrbitKeyFrames * kOrbitKeysPerTurn;

    if (request.has_file_camera) {
      path.source = CameraPathSource::kOrbitFromFileCamera;
      // A camera that looks past the model (its target outside the model's
      // bounds) would turn around empty space, the model coming and going
      // at the window's edge: the orbit turns around the model's point
      // nearest the target instead, from the camera's own place.
      Vec3 around = target_rest;
      bool moved = false;
      // Reads request.bounds and not box: without a vertex, box is the made-up cube, and the
      // target would be pulled to a model that is not there.
      const SceneBounds& b = request.bounds;
      if (b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z) {
        // Clamping each axis gives the box's point nearest the target, and a target inside stays
        // put. With bounds from 0 to 10 on each axis, (15, 5, -2) becomes (10, 5, 0), about 5.39
        // away.
        const Vec3 nearest{std::clamp(around.x, b.min.x, b.max.x), std::clamp(around.y, b.min.y, b.max.y),
                           std::clamp(around.z, b.min.z, b.max.z)};
        const double off_model = length(sub(nearest, around));
        const double size = length(sub(b.max, b.min));
        // The slack grows with the box's diagonal, so a target just outside the bounds is kept. If
        // the nearest point is the eye itself it is not used, since the distance would then be 0.
        if (off_model > kTargetSlack * size && !same_point(nearest, eye_rest)) {
          said.push_back(format("camera: the scene's camera looks past the model: its target (%.4g, %.4g, %.4g) "
                                "lies %.4g outside the model's bounds; the orbit turns around the model's nearest "
                                "point (%.4g, %.4g, %.4g) instead, from the camera's place",
                                around.x, around.y, around.z, off_model, nearest.x, nearest.y, nearest.z));
          around = nearest;
          moved = true;
        }
      }
      const Vec3 eye = swap_scene_axes(eye_rest), centre = swap_scene_axes(around);
      const Vec3 off = sub(eye, centre);
      const double distance = length(off);
      if (!(distance > 0)) {
        path.error = "the scene's camera is at its own target, so it looks nowhere";
        return path;
      }
      // Positive when the eye is above the centre, as scene y runs downward. The clamp matters
      // because rounding can push the ratio slightly past 1, where asin gives NaN.
      double elevation = std::asin(std::clamp(-off.y / distance, -1.0, 1.0));
      const double steepest = kOrbitSteepestDegrees * std::numbers::pi / 180;
      if (std::fabs(elevation) > steepest) {
        // Keeps the side the camera looks from, above or below, and limits only the angle.
        elevation = std::copysign(steepest, elevation);
        said.push_back(format("camera: the scene's camera looks almost straight %s; the orbit looks from %.0f "
                              "degrees instead",
                              elevation > 0 ? "down" : "up", kOrbitSteepestDegrees));
      }
      // Uses the same sine and cosine layout as orbit_place, so the key at frame 0 puts the eye
      // back where the scene's camera stood, unless the elevation was limited above.
      const double start_turn = std::atan2(off.x, off.z);
      if (!orbit_keys(centre, distance, elevation, start_turn, path.last_frame, path.eye, path.target)) {
        path.error = "the scene's camera cannot be turned into an orbit";
        return path;
      }
      said.push_back(format("camera: the scene's camera does not move; an orbit starts from it, %s (%.4g) kept, "
                            "the %s at the window's middle (257, 335), one turn every %.0f s",
                            moved ? "its place and its distance to that point" : "its target and distance", distance,
                            moved ? "point" : "target", turn_seconds));
      if (!request.keys.empty()) said.push_back("camera: --camera-keys is used in place of the orbit");
    } else {
      path.source = CameraPathSource::kOrbit;
      const Vec3 centre = scale(add(scene_lo, scene_hi), 0.5);
      const double elevation = kOrbitElevationDegrees * std::numbers::pi / 180;
      double distance = orbit_fit_distance(scene_lo, scene_hi, elevation, kOrbitMarginPixels) * 1.01;
      bool fits = false;
      // orbit_fit_distance works on an exact circle, but the show runs a curve through a few keys,
      // which can come closer in between. So the real path is tested and the orbit moved out by 3
      // % at a time; the fortieth try is about 3.2 times as far as the first.
      for (int attempt = 0; attempt < 40 && !fits; ++attempt, distance *= 1.03) {
        if (!orbit_keys(centre, distance, elevation, 0.0, path.last_frame, path.eye, path.target)) break;
        fits = path_keeps_inside(path.eye, path.target, path.last_frame, corners, 0.5f);
        // Leaves before the loop's increment, so distance remains the one that fitted and the
        // message reports it correctly.
        if (fits) break;
      }
      if (!fits) {
        path.error = "no orbit keeps the scene inside the window";
        return path;
      }
      said.push_back(format("camera: the scene has no camera; an orbit around its bounds (%.4g to %.4g, %.4g to "
                            "%.4g, %.4g to %.4g), from %.4g away and %.0f degrees above, keeps the whole model in "
                            "the window, its middle at the window's middle (257, 335), one turn every %.0f s",
                            box.min.x, box.max.x, box.min.y, box.max.y, box.min.z, box.max.z, distance,
                            kOrbitElevationDegrees, turn_seconds));
    }
  }

  said.push_back(format("camera: the path lasts to frame %d (%s of show time), past the %s at %s",
                        path.last_frame, seconds_text(clock_seconds_at(clock, path.last_frame)).c_str(),
                        music_known ? "music's end" : "default show length (the music's length is not known)",
                        seconds_text(show_seconds).c_str()));
  // Reached only when a path was made; the failing branches return earlier with error filled in.
  path.ok = true;
  return path;
}

// ---- framing ----

CameraFraming camera_framing(const SceneBounds& bounds, const Vec3& eye, const Vec3& target) {
  CameraFraming f;
  const Vec3 e = swap_scene_axes(eye), t = swap_scene_axes(target);
  f.target_in_front = project_for_camera(e, t, t, f.target_x, f.target_y);
  // Half a pixel's rounding either way: the view centre is on the window's top row.
  f.target_in_window = f.target_in_front && in_window(f.target_x, f.target_y, -0.5f);
  const SceneBounds& b = bounds;
  // Without a vertex there is no middle or share to work out, so only the fields about the target
  // are filled in.
  if (!(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z)) return f;
  const Vec3 middle = swap_scene_axes(scale(add(b.min, b.max), 0.5));
  f.middle_in_front = project_for_camera(e, t, middle, f.middle_x, f.middle_y);
  // Samples the box at the centres of 16 x 16 x 16 equal cells, 4096 points in all; an axis from 0
  // to 16 is sampled at 0.5, 1.5 and so on to 15.5. The share is thus an estimate in steps of
  // 1/4096, and points behind the camera count as outside.
  constexpr int kGrid = 16;
  int inside = 0;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j)
      for (int k = 0; k < kGrid; ++k) {
        const Vec3 p{b.min.x + (b.max.x - b.min.x) * (i + 0.5f) / kGrid, b.min.y + (b.max.y - b.min.y) * (j + 0.5f) / kGrid,
                     b.min.z + (b.max.z - b.min.z) * (k + 0.5f) / kGrid};
        float sx = 0, sy = 0;
        if (project_for_camera(e, t, swap_scene_axes(p), sx, sy) && in_window(sx, sy, 0.0f)) ++inside;
      }
  f.bounds_share = static_cast<double>(inside) / (kGrid * kGrid * kGrid);
  return f;
}

std::string describe_framing(const CameraFraming& f) {
  auto against_middle = [](float x, float y) {
    const float dx = x - kWindowMiddleX, dy = y - kWindowMiddleY;
    // Offsets below half a pixel would print as 0 px both ways, so they are reported as the middle
    // itself.
    if (std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) return std::string("at the window's middle (257, 335)");
    // Allows the same half pixel as camera_framing, so the text agrees with target_in_window.
    return format("at (%.0f, %.0f), %.0f px %s and %.0f px %s the window's middle (257, 335)%s", x, y, std::fabs(dx),
                  dx >= 0 ? "right of" : "left of", std::fabs(dy), dy >= 0 ? "below" : "above",
                  in_window(x, y, -0.5f) ? "" : ", outside the window");
  };
  std::string text = f.target_in_front ? "the camera's target lands " + against_middle(f.target_x, f.target_y)
                                       : std::string("the camera's target is not in front of it");
  text += f.middle_in_front ? "; the scene's middle lands " + against_middle(f.middle_x, f.middle_y)
                            : std::string("; the scene's middle is not in front of the camera");
  return text + format("; %.0f %% of the scene's bounds are in the window", f.bounds_share * 100);
}
