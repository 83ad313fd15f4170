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

// The window through which the scene is seen (inclusive pixels of the
// 640x480 picture; at another frame size, see frame_window).
constexpr int kWindowLeft = 0, kWindowTop = 240, kWindowRight = 514, kWindowBottom = 429;

// The show's picture is designed at kBaseWidth x kBaseHeight. The frame may
// be any size of that shape: the scene is rendered at the frame's own size
// with the same camera and field of view, and the pictures are drawn at it by
// nearest sampling. Picture pixel x covers the frame's columns
// frame_edge(x, width, 640) up to frame_edge(x + 1, width, 640) - 1 (rows
// alike), so at a whole scale N every picture pixel is an N x N block, and
// outside the window's see-through pixels the frame is the 640x480 frame
// scaled up exactly; at other sizes the blocks are 2 or 3 pixels wide and
// still start on whole pixels.
constexpr int kBaseWidth = 640, kBaseHeight = 480;
constexpr int kMaxRenderScale = 6;

// The first frame pixel that picture pixel `x` covers: ceil(x * frame / base).
constexpr int frame_edge(int x, int frame, int base) {
  return static_cast<int>((static_cast<long long>(x) * frame + base - 1) / base);
}

// How the frame's size is chosen.
enum class RenderFit {
  Fixed,       // 640x480 times RenderConfig.scale
  WholeScale,  // the whole multiple of 640x480 at or above the picture's size
               // on the screen; the display's sharp rule fits it to the screen
  ExactSize,   // the picture's size on the screen itself (blocks of 2 or 3)
};
struct RenderSettings {
  int scale = 1;  // 1..kMaxRenderScale, for RenderFit::Fixed
  RenderFit fit = RenderFit::Fixed;
};
// Set by the program before the show starts.
extern RenderSettings RenderConfig;

// The frame's size for a picture that takes fit_w x fit_h pixels on the
// screen, under `fit` (Fixed: the scale alone). Never below 640x480 nor above
// kMaxRenderScale times it.
void render_size_for(RenderFit fit, int scale, int fit_w, int fit_h, int& width, int& height);

// Makes the frame width x height pixels (ScreenWidth x ScreenHeight as the
// display holds them): the projection (centre and scale), the pipeline's
// frame size, RenderBuffer, and the pictures at that size. Ends through
// fatal_error when memory is short.
void frame_set_size(int width, int height);
// With RenderFit other than Fixed: when the picture's size on the screen
// asks for another frame size (the window was resized or switched), the
// display's picture and the frame take it before the next frame is drawn.
void frame_follow_display();

// The window's rectangle at the frame's size, half-open: [x0, x1) x [y0, y1).
struct FrameRect {
  int x0, y0, x1, y1;
};
FrameRect frame_window();
// The end picture at the frame's size (ScreenWidth x ScreenHeight bytes),
// or null when there is none.
const std::uint8_t* frame_end_picture();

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
