// The show's 3D scene "tulm.3ds": a chrome orb inside a tilted ring, two
// panelled monoliths and a wire grid, seen by one camera that flies around
// them for the whole length of the music.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kSceneFirstFrame = 0;
constexpr int kSceneLastFrame = 2400;

// Seconds of moving show time (the figure sequence's still not counted) at
// which the show's clock reaches `frame`, as the frame step advances it at
// 70 ticks a second with the default speed and its speed curve. Past
// kShowClockEnd the clock is taken to go on at the curve's last speed.
double show_seconds_at(double frame);
constexpr float kShowClockEnd = 660.0f;

// Frames of camera keys: each the first frame at least `gap_seconds` of show
// time after the previous key (so one key a frame where a frame lasts longer),
// and at most `gap_frames` apart; past kShowClockEnd, where the show comes
// only at the fast speed, keys are `gap_frames` apart.
std::vector<int> camera_key_frames(double gap_seconds, int gap_frames);
constexpr double kEyeKeySeconds = 1.2;     // the eye sweeps: keys close together
constexpr double kTargetKeySeconds = 3.0;  // the target moves little
constexpr int kKeyGapFrames = 200;

// Eye and target of the camera at frame f, in the file's coordinates (z up):
// the path the keys sample.
struct CameraPlace {
  float eye[3];
  float target[3];
  float focus[3];  // what the framing puts in the middle of the window
};
CameraPlace camera_place(double frame);

// The finished 3DS file, padded to `slot` bytes with a trailing chunk of an
// identifier no reader knows. Ends through fatal_error when the scene does
// not fit or leaves a gap too small for a chunk header.
std::vector<std::uint8_t> make_show_scene(std::size_t slot);

// The file before padding (for measuring it).
std::vector<std::uint8_t> make_show_scene_unpadded();

// The identifier of the padding chunk.
constexpr std::uint16_t kScenePadChunk = 0xFADE;
