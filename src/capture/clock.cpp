#include "capture/clock.h"

#include "capture/settings.h"

std::int64_t CaptureClock = 0;

std::int64_t capture_frame_time(std::int64_t frame) { return frame * kClockUnitsPerSecond / CaptureConfig.fps; }

std::int64_t capture_first_frame_at(std::int64_t time) {
  if (time <= 0) return 0;
  const std::int64_t scaled = time * CaptureConfig.fps;
  return (scaled + kClockUnitsPerSecond - 1) / kClockUnitsPerSecond;
}
