// Video output, palette and keyboard in a web browser, on SDL2's canvas.
//
// The 8-bit picture and the palette of the moment become one 640x480
// ABGR8888 texture (the byte order WebGL takes as it is, so nothing converts
// it again), which SDL's WebGL renderer draws into the page's canvas. The
// page gives the canvas its place at 4:3 (web/index.html); here the canvas
// gets k times the picture's pixels, k being the whole factor at or just
// above the device pixels it fills, and the picture is drawn into it with
// nearest-pixel sampling. The browser then shows the canvas at its place:
// at a whole factor unchanged, at any other a smooth step down from k, so
// every picture pixel stays one even block and only the screen pixels on a
// block's edge blend two colours, as on the desktop display.
//
// Waits sleep through emscripten_sleep (the program is built with
// ASYNCIFY), which hands the page back to the browser meanwhile: the canvas
// is composited, keys and sound are handled, and the clock's ticks are
// delivered when the program looks again (music_web_internal.h).
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/music_web_internal.h"
#include "platform/palette.h"
#include "platform/sdl_keys.h"
#include "platform/text_mode.h"
#include "platform/video.h"
#include "platform/web.h"

namespace {

constexpr int kKeyQueueSize = 64;  // keys waiting to be read, as a keyboard buffer holds them
constexpr int kMaxFactor = 4;      // the canvas is at most 4 times the picture
constexpr const char* kCanvas = "#canvas";

bool VideoStarted = false;
bool GraphicsModeSet = false;
SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Picture = nullptr;  // ScreenWidth x ScreenHeight, streaming
int CanvasFactor = 1;
bool PresentingFrame = false;  // inside show_frame: a palette change goes out with its picture

std::vector<std::uint8_t> DrawnPixels;  // what ScreenPixels points into
std::vector<std::uint8_t> ShownPixels;  // the picture last shown
std::array<std::uint32_t, 256> Colours{};  // DisplayedPalette as ABGR8888

std::array<int, kKeyQueueSize> Keys{};
int KeyHead = 0, KeyCount = 0;

unsigned FramesShown = 0;

void set_failure(const char* what, const char* why) {
  std::snprintf(GraphicsError, sizeof GraphicsError, "%s: %s", what, why);
}

// The whole factor for the canvas: the device pixels of the rows it fills,
// over the picture's rows, rounded up.
int wanted_factor() {
  double css_w = 0, css_h = 0;
  if (emscripten_get_element_css_size(kCanvas, &css_w, &css_h) != EMSCRIPTEN_RESULT_SUCCESS || css_h <= 0) return 1;
  const double rows = css_h * emscripten_get_device_pixel_ratio();
  const int k = static_cast<int>(std::ceil(rows / ScreenHeight - 1e-6));
  return std::clamp(k, 1, kMaxFactor);
}

void upload_picture() {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(Picture, nullptr, &pixels, &pitch) != 0) return;
  const std::uint8_t* src = ShownPixels.data();
  for (int y = 0; y < ScreenHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < ScreenWidth; ++x) row[x] = Colours[src[x]];
    src += ScreenWidth;
  }
  SDL_UnlockTexture(Picture);
}

void present() {
  if (!GraphicsModeSet) return;
  const int k = wanted_factor();
  if (k != CanvasFactor) {
    SDL_SetWindowSize(Window, k * ScreenWidth, k * ScreenHeight);
    CanvasFactor = k;
  }
  upload_picture();
  SDL_RenderSetViewport(Renderer, nullptr);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, Picture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
}

int queue_key(int code) {
  if (KeyCount == kKeyQueueSize) return -1;  // a full buffer drops the key, as a keyboard's does
  const int at = (KeyHead + KeyCount) % kKeyQueueSize;
  Keys[at] = code;
  ++KeyCount;
  return at;
}

// Reads every waiting event. A key that may type a character is queued at
// its key-down with the code it has when it types none, and the text event
// that follows it in the same batch puts the character in its place.
void pump_events() {
  web_clock_poll();
  if (!GraphicsModeSet) return;
  int awaiting_text = -1;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT:
        sdl_key_event(e, awaiting_text, queue_key, [](int at, int code) { Keys[at] = code; });
        break;
      default: break;
    }
  }
}

void destroy_display() {
  if (Picture != nullptr) SDL_DestroyTexture(Picture);
  if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Picture = nullptr;
  Renderer = nullptr;
  Window = nullptr;
  if (VideoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  VideoStarted = false;
}

bool open_display() {
  // SDL reads the keys of the whole page (its default), so the show gets
  // them wherever the focus is.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    set_failure("No display could be opened", SDL_GetError());
    return false;
  }
  VideoStarted = true;
  CanvasFactor = wanted_factor();
  Window = SDL_CreateWindow("tulm", 0, 0, CanvasFactor * ScreenWidth, CanvasFactor * ScreenHeight, 0);
  if (Window == nullptr) {
    set_failure("The canvas could not be used", SDL_GetError());
    return false;
  }
  SDL_StartTextInput();
  // The page's own frame pacing decides when the canvas is shown; the
  // show's timer decides the frames.
  Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED);
  if (Renderer == nullptr) {
    set_failure("No WebGL renderer for the canvas", SDL_GetError());
    return false;
  }
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  Picture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
  if (Picture == nullptr) {
    set_failure("No texture for the picture", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(Picture, SDL_ScaleModeNearest);
  return true;
}

}  // namespace

// The new palette reaches the canvas at once; inside show_frame it goes out
// with the new picture.
void palette_to_display() {
  for (int i = 0; i < 256; ++i)
    Colours[i] = 0xFF000000u | std::uint32_t{expand6(DisplayedPalette[3 * i + 2])} << 16 |
                 std::uint32_t{expand6(DisplayedPalette[3 * i + 1])} << 8 | expand6(DisplayedPalette[3 * i]);
  if (GraphicsModeSet && !PresentingFrame) present();
}

int init_graphics(int width, int height, int /*depth*/) {
  GraphicsError[0] = '\0';
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    set_failure("The picture cannot be shown", "unsupported size");
    return 0;
  }
  if (GraphicsModeSet) close_graphics();
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);
  if (!open_display()) {
    destroy_display();
    return 0;
  }
  const std::size_t size = static_cast<std::size_t>(width) * height;
  DrawnPixels.assign(size, 0);
  ShownPixels.assign(size, 0);
  ScreenPixels = DrawnPixels.data();
  KeyHead = KeyCount = 0;
  GraphicsModeSet = true;
  palette_reset();  // the canvas starts black
  palette_to_display();
  pump_events();
  return 1;
}

// The page plays the 640x480 picture: the canvas scales it, so a new size
// opens the canvas again at it.
int resize_graphics(int width, int height) {
  if (!GraphicsModeSet) return 0;
  return init_graphics(width, height, 8);
}

// The page fits the picture to itself (a whole multiple of it, scaled down
// by the browser): the frame has no screen size of its own to follow.
int display_fit_size(int, int, int*, int*) { return 0; }
int display_scales_on_cpu() { return 0; }

int show_frame() {
  if (!GraphicsModeSet) {
    flush_palette();
    return 1;
  }
  std::memcpy(ShownPixels.data(), DrawnPixels.data(), ShownPixels.size());
  PresentingFrame = true;
  flush_palette();
  PresentingFrame = false;
  present();
  ++FramesShown;
  pump_events();
  return 1;
}

int clear_screen_bitmap() {
  std::fill(DrawnPixels.begin(), DrawnPixels.end(), 0);
  return 1;
}

std::uint8_t* get_screen_pixels() { return ScreenPixels; }

void leave_graphics_mode() {
  if (!GraphicsModeSet && !VideoStarted) return;
  GraphicsModeSet = false;
  destroy_display();
}

void bios_text_mode() { leave_graphics_mode(); }

int close_graphics() {
  leave_graphics_mode();
  std::vector<std::uint8_t>().swap(DrawnPixels);
  std::vector<std::uint8_t>().swap(ShownPixels);
  ScreenPixels = nullptr;
  KeyHead = KeyCount = 0;
  return 1;
}

int key_pressed() {
  if (!GraphicsModeSet) return 0;
  pump_events();
  return KeyCount > 0 ? 1 : 0;
}

int key_read() {
  if (!GraphicsModeSet) return 0;
  flush_palette();
  for (pump_events(); KeyCount == 0; pump_events()) emscripten_sleep(kWebEventSliceMs);
  const int code = Keys[KeyHead];
  KeyHead = (KeyHead + 1) % kKeyQueueSize;
  --KeyCount;
  return code & 0xFF;
}

void delay_ms(int ms) {
  flush_palette();
  const double until = web_now_ms() + std::max(ms, 0);
  for (;;) {
    pump_events();
    const double left = until - web_now_ms();
    if (left <= 0) return;
    emscripten_sleep(static_cast<unsigned>(std::ceil(left)));
  }
}

unsigned web_frames_shown() { return FramesShown; }
