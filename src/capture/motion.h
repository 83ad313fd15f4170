// The motion of a rectangle of the screen from one capture frame to the
// next, for reports on a show (tulm-capture --stats).
#pragma once

#include <cstdint>
#include <vector>

#include "capture/backend.h"

// While MotionCounting points somewhere, every frame due (whether or not
// frames are written) adds the number of the rectangle's pixels whose
// palette index differs from the frame before (the first frame against a
// black screen), and the value of *tag at that moment (any counter the
// caller names, or 0). Null, the default, measures nothing. The record
// belongs to the caller, who starts a fresh one for a new run.
struct FrameMotion {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive screen pixels
  const std::uint64_t* tag = nullptr;
  std::int64_t first_frame = -1;          // number of the first frame measured
  std::vector<std::uint32_t> changed;     // per frame measured
  std::vector<std::uint64_t> tags;        // per frame measured
  std::vector<std::uint8_t> last;         // the rectangle as last measured
  std::int64_t next_frame = -1;
};
extern FrameMotion* MotionCounting;

// Measures into *MotionCounting the frames due before `time` (from
// CaptureConfig.from, and before CaptureConfig.to when that is set), all of
// which show `screen`; pixels of the rectangle outside the screen count as
// black.
void capture_motion_until(std::int64_t time, const ScreenView& screen);
