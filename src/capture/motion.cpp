/*
 * Counts how many pixels of a rectangle change between capture frames. Each call carries on from
 * next_frame and compares with the pixels kept in `last`, so calls must follow show time, each
 * made before the screen changes.
 */
#include "capture/motion.h"

#include "capture/clock.h"
#include "capture/settings.h"

FrameMotion* MotionCounting = nullptr;

void capture_motion_until(std::int64_t time, const ScreenView& screen) {
  if (MotionCounting == nullptr) return;
  FrameMotion& m = *MotionCounting;
  if (m.right < m.left || m.bottom < m.top) return;
  if (m.next_frame < 0) m.next_frame = capture_first_frame_at(CaptureConfig.from);
  const bool on = screen.pixels != nullptr;
  const int w = m.right - m.left + 1;
  // Zeroes only newly added elements: black at first, the previous frame's pixels on later calls.
  m.last.resize(static_cast<std::size_t>(w) * (m.bottom - m.top + 1), 0);
  for (;; ++m.next_frame) {
    const std::int64_t at = capture_frame_time(m.next_frame);
    // A frame due exactly at `time` is left to the next call.
    if (at >= time || (CaptureConfig.to >= 0 && at >= CaptureConfig.to)) break;
    if (m.first_frame < 0) m.first_frame = m.next_frame;
    std::uint32_t changed = 0;
    for (int y = m.top; y <= m.bottom; ++y) {
      std::uint8_t* last = m.last.data() + static_cast<std::size_t>(y - m.top) * w;
      for (int x = 0; x < w; ++x) {
        const bool inside = on && y < screen.height && m.left + x < screen.width;
        const std::uint8_t p = inside ? screen.pixels[static_cast<std::size_t>(y) * screen.width + m.left + x] : 0;
        changed += p != last[x];
        last[x] = p;
      }
    }
    m.changed.push_back(changed);
    m.tags.push_back(m.tag ? *m.tag : 0);
  }
}
