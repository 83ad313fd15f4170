// One frame of the show: keys, end test, camera, rendering, composition,
// pacing, clocks, the one-time figure sequence and the fades.
#pragma once

#include <cstdint>

// The 3D scene is rendered here (ScreenWidth x ScreenHeight bytes, allocated
// at start-up), then composed into ScreenPixels.
extern std::uint8_t* RenderBuffer;

extern float AnimationTime;   // keyframe units
extern float PlaybackSpeed;   // keyframe units per timer tick
extern int TimeFrozen;
extern float SpriteClock;
extern int SpriteFrame;
extern int SequencePending;
extern int FadeState;         // 0 none, 1 fade in, 2 fade out
extern int FadeLevel;         // 0..63

constexpr float kDefaultPlaybackSpeed = 0.29411766f;  // the float nearest 5/17

// The window through which the scene is seen (inclusive screen pixels).
constexpr int kWindowLeft = 0, kWindowTop = 240, kWindowRight = 514, kWindowBottom = 429;

// Returns 1 to go on, 0 once the closing fade has finished. The pause key
// (p, P or the Pause key) read here holds the show inside the step, the
// music and the timer paused, until it comes again (the step then goes on
// as if no time had passed) or until Escape, which also ends the show.
int frame_step();
// Whether the frame step reads `key` (a key code's low byte) as the pause key.
bool is_pause_key(int key);

// Composes background, sprite and the window over RenderBuffer into
// ScreenPixels (the frame step's composition, on its own for tests).
void compose_frame();

// Waits for the next timer tick (after sending pending palette writes).
void wait_tick();
