// A stand-in for the backend the capture session calls back into
// (capture/backend.h), so that the session is tested without a display or a
// player: a screen the test draws, a count of the ticks delivered, and a
// sound whose every sample says where in the stream it is.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct FakeBackend {
  bool screen_on = false;                 // off: a black screen (no graphics mode)
  int width = 640, height = 480;
  std::vector<std::uint8_t> pixels;       // width * height palette indices
  std::array<std::uint8_t, 768> palette{};
  int ticks = 0;                          // ticks delivered
  std::int64_t sound_frames = 0;          // stereo frames rendered
  int resets = 0;                         // capture_backend_reset calls
};
extern FakeBackend Fake;

// The left sample of stereo frame `n` of the fake's sound; the right one is
// its complement, so the channels cannot be swapped unnoticed.
std::int16_t fake_left(std::int64_t n);
std::int16_t fake_right(std::int64_t n);
