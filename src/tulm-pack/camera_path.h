// The camera path of a converted scene: where the show's camera goes when a
// person's scene comes from another tool.
//
// The path comes, in this order, from the scene's own animated camera, from a
// key file (--camera-keys), or from an orbit made around the scene's bounds.
// A camera of the scene's that does not move is the orbit's start: its eye
// and target are kept, so the show opens on the person's framing and then
// turns around the target.
//
// Coordinates are the 3DS file's (z up), as the 3DS writer takes them; the
// show's reader stores a point (x, y, z) as (x, -z, -y). Keys come out in
// keyframe frames, the unit of the show's keyframer: whole frames from 0 to
// 65535. Keys given in seconds of show time are turned into frames through
// the frame step's clock (the speed curve that slows to a still at frame 290,
// and the figure sequence's six seconds there), so a key falls where the
// person sees it; keys already in frames (a 3DS file's) stay as they are.
//
// Nothing here reads or writes files except read_camera_keys, and nothing
// ends the program: errors come back as text for the tool to report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maths/vecmath.h"

// ---- The show's clock ----

// The show's timer ticks a second; one frame of the show lasts one tick when
// the machine keeps up (always, on the capture's simulated clock).
constexpr int kShowTicksPerSecond = 70;
// The highest frame a 3DS key holds (its frame number's low 16 bits).
constexpr std::int32_t kMaxKeyFrame = 65535;
// How long a path lasts when the music's length is not known: 10 minutes of
// show time, the limit tulm-capture puts on a show that never ends.
constexpr double kDefaultShowSeconds = 600.0;
// How far past the music's end a path goes: the closing fade (63 frames) and
// room to spare, so the clock never stops before the picture has faded out.
constexpr double kPathSecondsPastMusic = 5.0;

// The keyframe time (AnimationTime) of the picture on the screen at `seconds`
// of show time (0: the first frame), exact to the frame step on a machine
// that shows every tick, linearly between two pictures. Before 0 it is 0.
// Each call runs the clock from 0 (about 4 ms per minute of show time).
double show_frame_at(double seconds);
// The first show time at which the show's clock reaches `frame` (the
// inverse of show_frame_at; the start of the still for frames inside it).
double show_seconds_at(double frame);

// ---- Key file (--camera-keys) ----

// One key of a key file: at `seconds` of show time the eye is at `eye` and
// looks at `target`.
struct CameraKey {
  double seconds;
  Vec3 eye, target;
  int line;  // the line of the file it came from (1 = first), 0 if none
};

// Reads a key file: one key a line, seven numbers (show time in seconds, eye
// x y z, target x y z) apart by spaces, tabs or commas; `#` starts a comment
// to the line's end; blank lines are skipped. Times start at 0 or later and
// rise from line to line. Returns false with "FILE:LINE: reason" in `error`
// for a bad line (and for a file that cannot be read, or holds no key).
bool read_camera_keys(const std::string& path, std::vector<CameraKey>& keys, std::string& error);
// The same for text already read; `name` starts the error.
bool parse_camera_keys(std::string_view text, std::string_view name, std::vector<CameraKey>& keys,
                       std::string& error);

// ---- The path ----

struct SceneBounds {
  Vec3 min, max;  // of every vertex, world coordinates; min > max on an axis: no vertex
};

// A key of a scene's own camera: a position at a time, in seconds or in
// keyframe frames (FileCamera::keys_in_frames).
struct TimedPoint {
  double time;
  Vec3 point;
};

// A camera of the scene's file.
struct FileCamera {
  Vec3 eye, target;
  // The camera's field of view across the picture's width, degrees; 0 when
  // the file gives none. The show's lens does not change (kShowFovDegrees),
  // so it is only told.
  double fov_degrees = 0;
  bool keys_in_frames = false;       // keys in 3DS keyframe frames, else in seconds
  std::vector<TimedPoint> eye_keys;  // times rising; empty: the eye stays at `eye`
  std::vector<TimedPoint> target_keys;  // empty: the target stays at `target`
};

struct CameraPathRequest {
  SceneBounds bounds;
  bool has_file_camera = false;
  FileCamera file_camera;
  std::vector<CameraKey> keys;  // from --camera-keys; empty: none given
  // The music's length in seconds of show time; 0 or less: not known
  // (kDefaultShowSeconds is used).
  double music_seconds = 0;
};

enum class CameraPathSource {
  kFileAnimation,  // the scene's animated camera
  kKeyFile,        // --camera-keys
  kOrbitFromFileCamera,  // an orbit starting at the scene's still camera
  kOrbit,          // an orbit made around the bounds
};

struct FrameKey {
  std::int32_t frame;  // 0 .. kMaxKeyFrame
  Vec3 point;
};

struct CameraPath {
  CameraPathSource source = CameraPathSource::kOrbit;
  // Eye and target keys, frames rising, both starting at frame 0 and ending
  // at last_frame or later, so the path holds over the whole frame range.
  std::vector<FrameKey> eye, target;
  // The keyframer's frame range is 0 .. last_frame: the show's clock goes
  // that far, past the music's end (show_seconds_at(last_frame) is when).
  std::int32_t last_frame = 0;
  // What build tells about the path, one line each, without the tool's name.
  std::vector<std::string> messages;
  bool ok = false;       // false: `error` says why no path could be made
  std::string error;
};

// The camera path for a converted scene. Fails only when the keys would not
// fit the keyframer (a show longer than the clock takes to reach frame
// 65535: about an hour).
CameraPath make_camera_path(const CameraPathRequest& request);

// ---- Framing, for check ----

// The show's projection at 640x480: a point of view space (x, y, z) lands on
// (kViewCentreX + kFocalLength*x/z, kViewCentreY - kFocalLength*y/z).
constexpr float kViewCentreX = 320.0f, kViewCentreY = 240.0f;
constexpr float kFocalLength = 640.0f;
// The lens across the whole screen (2 atan(320/640)), degrees.
constexpr double kShowFovDegrees = 53.13010235415598;
// The middle of the window through which the scene is seen (pixels).
constexpr float kWindowMiddleX = 257.0f, kWindowMiddleY = 335.0f;

struct CameraFraming {
  bool target_in_front = false;    // false: the target is at or behind the eye (no place on the screen)
  float target_x = 0, target_y = 0;  // where the target lands, screen pixels
  bool target_in_window = false;
  bool middle_in_front = false;      // the same for the middle of the scene's bounds
  float middle_x = 0, middle_y = 0;
  // The share of the bounds' volume that lands inside the window, 0..1
  // (a grid of points through the box, each projected).
  double bounds_share = 0;
};

// Where a camera with this eye and target puts its target, the scene's
// middle and the scene against the window, by the show's own camera matrix
// and projection. The target (the point the camera looks at) always lands at
// the view centre (320, 240), the window's top edge, unless it is behind the
// eye; a camera that frames the scene for the window looks above and right
// of the scene's middle.
CameraFraming camera_framing(const SceneBounds& bounds, const Vec3& eye, const Vec3& target);
// The same in words: "the camera's target lands at (320, 240), 63 px right of
// and 95 px above the window's middle (257, 335); the scene's middle lands
// ...; 40 % of the scene's bounds are in the window".
std::string describe_framing(const CameraFraming& framing);

// A point of the show's scene (as its reader stores it) in 3DS coordinates,
// and back: (x, y, z) -> (x, -z, -y) both ways.
Vec3 swap_scene_axes(const Vec3& p);
