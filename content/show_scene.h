// The show's 3D scene "tulm.3ds": a chrome orb inside a tilted ring, two
// panelled monoliths and a wire grid, seen by one camera that flies around
// them for the whole length of the music.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kSceneFirstFrame = 0;
constexpr int kSceneLastFrame = 2400;
constexpr int kSceneKeyStep = 100;  // frames between camera keys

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
