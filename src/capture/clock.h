// The simulated clock of a capture, and when its frames fall.
//
// The clock counts in units of 1/441000 s, which makes a timer tick (6300),
// a millisecond (441) and a sample at 44100 Hz (10) all whole numbers. It
// starts at 0 and advances only inside the program's waits (wait_for_tick,
// delay_ms, a blocking key read); whatever the program shows or writes to the
// palette between two waits is on the screen from the first wait's start.
// Frame k of the capture is the picture on the screen at k / fps seconds,
// with the palette of that moment. At the default 70 frames a second frame
// k falls k ticks after frame 0, so every tick of the show is one frame;
// rates that do not divide 70 show some ticks twice or skip some.
// With CaptureConfig.nearest_tick (--upload) frame k is instead the picture
// of the tick nearest to k / fps seconds (a tick half-way: the later), taken
// at that tick's instant, as a 70 fps capture shows it: at 60 frames a
// second five steps in six move one tick and the sixth two, and no frame is
// more than half a tick from its time in the video.
#pragma once

#include <cstdint>

constexpr std::int64_t kClockUnitsPerSecond = 441000;
// The show's timer ticks and the sound's sample rate (16-bit stereo), which
// the simulated devices follow.
constexpr int kCaptureTickRate = 70;
constexpr int kCaptureSampleRate = 44100;

constexpr std::int64_t kClockUnitsPerTick = kClockUnitsPerSecond / kCaptureTickRate;    // 6300
constexpr std::int64_t kClockUnitsPerMs = kClockUnitsPerSecond / 1000;                  // 441
constexpr std::int64_t kClockUnitsPerSample = kClockUnitsPerSecond / kCaptureSampleRate;  // 10
static_assert(kClockUnitsPerTick * kCaptureTickRate == kClockUnitsPerSecond &&
                  kClockUnitsPerSample * kCaptureSampleRate == kClockUnitsPerSecond,
              "ticks and samples must be whole numbers of clock units");

// The simulated clock: clock units since the program started.
extern std::int64_t CaptureClock;

// Frame numbers at CaptureConfig.fps: frame k is at k / fps seconds, rounded
// down to a clock unit, or at the nearest tick with CaptureConfig.nearest_tick.
std::int64_t capture_frame_time(std::int64_t frame);
// The first frame at or after `time`.
std::int64_t capture_first_frame_at(std::int64_t time);
