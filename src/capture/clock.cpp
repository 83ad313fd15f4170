#include "capture/clock.h"

#include "capture/settings.h"

std::int64_t CaptureClock = 0;

std::int64_t capture_frame_time(std::int64_t frame) {
  const std::int64_t fps = CaptureConfig.fps;
  if (!CaptureConfig.nearest_tick) return frame * kClockUnitsPerSecond / fps;
  // The tick round(frame * 70 / fps), halves rounded up.
  const std::int64_t tick = (2 * frame * kCaptureTickRate + fps) / (2 * fps);
  return tick * kClockUnitsPerTick;
}

std::int64_t capture_first_frame_at(std::int64_t time) {
  if (time <= 0) return 0;
  const std::int64_t fps = CaptureConfig.fps;
  if (!CaptureConfig.nearest_tick) return (time * fps + kClockUnitsPerSecond - 1) / kClockUnitsPerSecond;
  // The first tick at or after `time` is t; frame k reaches it once
  // 2 * k * 70 + fps >= 2 * fps * t, that is k >= fps * (2t - 1) / 140.
  const std::int64_t tick = (time + kClockUnitsPerTick - 1) / kClockUnitsPerTick;
  const std::int64_t twice = 2 * kCaptureTickRate;
  return (fps * (2 * tick - 1) + twice - 1) / twice;
}
