// A display, sound device and timer on a simulated clock, for the frame
// program (show_frames.cpp) that runs the same in a native build and in the
// WebAssembly build under node. Nothing waits: a wait moves the clock, and
// the sound and the ticks due by then are delivered, as the real devices
// would by that time (a sound block of kMusicDeviceFrames every 1024/44100 s,
// tick n at n/70 s). No keys are pressed.
#pragma once

#include <cstdint>
#include <vector>

struct SimFrame {
  std::uint64_t hash;      // FNV-1a of the picture's bytes, then the palette's
  std::int64_t clock_ns;   // simulated time it was shown
  std::int64_t work_ns;    // real time from the end of the last wait to the show
};

// Every picture shown so far.
extern std::vector<SimFrame> SimFrames;
