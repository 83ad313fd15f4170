// Video output, palette and keyboard on SDL2.
//
// The 8-bit picture and the palette of the moment become one 640x480
// streaming texture (32-bit, through a 256-entry colour table); the GPU's
// renderer scales it to the window at 4:3, centred, black around it. Where
// there is no GPU (OpenGL would be Mesa's CPU rasterizer) the picture is
// scaled by the same rule on the CPU straight into the window's shared-memory
// image (sharp_scale.h); SDL's software renderer is the last resort, and any
// renderer named in SDL_RENDER_DRIVER is used as named. Fullscreen is the
// desktop's own resolution: the monitor's mode is never changed.
//
// Sharp pixels: at a whole factor the texture is drawn with nearest-pixel
// sampling straight to its rectangle. At any other factor it is first drawn
// with nearest sampling into a target texture at the whole factor just above
// (k*640 x k*480), which is then drawn smoothly down to the rectangle: every
// source pixel stays one even block, and only the screen pixels that straddle
// two blocks are a blend of their two colours.
//
// Events are read whenever the program shows a frame, tests or reads a key,
// or waits: Alt+Enter and F11 switch between fullscreen and window, F12 saves
// the picture last shown as a PNG (screenshot.h), a resize re-fits the
// picture, closing the window ends the show. A key reads as the
// character it types with its modifiers (SDL's text input: Shift+a is 'A',
// Shift+back-quote '~'); keys that type none have their codes (Escape 27,
// Enter 13). The keys the display handles never reach the program.
#include <SDL.h>

#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/palette.h"
#include "platform/screenshot.h"
#include "platform/sdl_keys.h"
#include "platform/sharp_scale.h"
#include "platform/text_mode.h"
#include "platform/video.h"
#include "platform/video_sdl_internal.h"

DisplaySettings DisplayConfig;

bool present_waits_for_refresh(PresentKind kind, bool vsync) { return vsync && kind == PresentKind::Frame; }

bool vsync_wanted(VsyncChoice choice, const char* environment) {
  switch (choice) {
    case VsyncChoice::On: return true;
    case VsyncChoice::Off: return false;
    case VsyncChoice::Environment: break;
  }
  if (environment == nullptr) return true;
  return std::strcmp(environment, "0") != 0 && strcasecmp(environment, "false") != 0;
}

double model_next_refresh(const RefreshModel& m, double t) {
  const double period = 1.0 / m.hz;
  return (std::floor(t / period - m.phase) + 1 + m.phase) * period;
}

ModelledPresent model_present(const RefreshModel& m, PresentKind kind, bool vsync, double t) {
  const double refresh = model_next_refresh(m, t);
  return ModelledPresent{present_waits_for_refresh(kind, vsync) ? refresh : t, refresh};
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeyQueueSize = 64;  // keys waiting to be read, as a keyboard buffer holds them
constexpr int kEventSliceMs = 10;  // longest sleep between two looks at the events

bool VideoStarted = false;
bool GraphicsModeSet = false;
bool ExitHandlerSet = false;
SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Picture = nullptr;   // ScreenWidth x ScreenHeight, streaming
SDL_Texture* Upscaled = nullptr;  // the picture at UpscaledFactor, a render target
int UpscaledFactor = 0;
int OpenedWidth = 640, OpenedHeight = 480;  // the size init_graphics opened the display at
// Without a GPU the picture is scaled on the CPU straight into the window's
// shared-memory image (sharp_scale.h) instead of through a renderer.
bool UseSurface = false;
SharpScaler Scaler;
bool SurfaceStale = true;  // clear the whole window and send all of it
SDL_Rect SurfaceRect{};
int SurfaceW = 0, SurfaceH = 0;
bool Fullscreen = true;
bool PresentingFrame = false;  // inside show_frame: a palette change waits for its present
bool VsyncWanted = true;       // frames wait for the refresh (vsync_wanted)
bool VsyncOn = false;          // the renderer's presents wait for it now
// When the program last handed over a frame, while no other call of the
// display's has come since (else none): see delay_ms.
bool FrameJustShown = false;
Clock::time_point FrameHandedOver;

std::vector<std::uint8_t> DrawnPixels;  // what ScreenPixels points into
std::vector<std::uint8_t> ShownPixels;  // the picture last shown
std::array<std::uint32_t, 256> Colours{};  // DisplayedPalette as ARGB8888

std::array<int, kKeyQueueSize> Keys{};
int KeyHead = 0, KeyCount = 0;

void set_failure(const char* what, const char* why) {
  std::snprintf(GraphicsError, sizeof GraphicsError, "%s: %s", what, why);
}

// The picture's rectangle in an output of w x h pixels: 4:3 at the largest
// size that fits (or the largest whole factor with integer scaling), centred.
// Where a picture of pw x ph goes in a w x h output.
SDL_Rect fit_shape(int w, int h, int sw, int sh) {
  if (DisplayConfig.integer_scale) {
    const int k = std::min(w / sw, h / sh);
    if (k >= 1) return SDL_Rect{(w - k * sw) / 2, (h - k * sh) / 2, k * sw, k * sh};
  }
  int pw, ph;
  if (static_cast<long>(w) * sh >= static_cast<long>(h) * sw) {
    ph = h;
    pw = static_cast<int>((2L * h * sw + sh) / (2L * sh));  // rounded
  } else {
    pw = w;
    ph = static_cast<int>((2L * w * sh + sw) / (2L * sw));
  }
  return SDL_Rect{(w - pw) / 2, (h - ph) / 2, std::max(pw, 1), std::max(ph, 1)};
}

SDL_Rect fit_picture(int w, int h) { return fit_shape(w, h, ScreenWidth, ScreenHeight); }

// The window's size: the largest whole multiple of the size the display
// was opened at that fits the desktop's usable area, or the picture's shape
// fitted into it when not even one does.
SDL_Point window_size() {
  SDL_Rect usable{0, 0, OpenedWidth, OpenedHeight};
  const int display = Window != nullptr ? std::max(SDL_GetWindowDisplayIndex(Window), 0) : 0;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) SDL_GetDisplayBounds(display, &usable);
  const int k = std::min(usable.w / OpenedWidth, usable.h / OpenedHeight);
  if (k >= 1) return SDL_Point{k * OpenedWidth, k * OpenedHeight};
  const bool whole = DisplayConfig.integer_scale;
  DisplayConfig.integer_scale = false;
  const SDL_Rect r = fit_shape(usable.w, usable.h, OpenedWidth, OpenedHeight);
  DisplayConfig.integer_scale = whole;
  return SDL_Point{r.w, r.h};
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

// The target texture at factor k, made when the factor changes.
bool ensure_upscaled(int k) {
  if (Upscaled != nullptr && UpscaledFactor == k) return true;
  if (Upscaled != nullptr) SDL_DestroyTexture(Upscaled);
  UpscaledFactor = 0;
  Upscaled = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, k * ScreenWidth,
                               k * ScreenHeight);
  if (Upscaled == nullptr) return false;
  SDL_SetTextureScaleMode(Upscaled, SDL_ScaleModeLinear);
  UpscaledFactor = k;
  return true;
}

void present_surface() {
  SDL_Surface* surface = SDL_GetWindowSurface(Window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  const SDL_Rect to = fit_picture(surface->w, surface->h);
  if (surface->w != SurfaceW || surface->h != SurfaceH || to.x != SurfaceRect.x || to.y != SurfaceRect.y ||
      to.w != SurfaceRect.w || to.h != SurfaceRect.h)
    SurfaceStale = true;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (SurfaceStale) {
    for (int y = 0; y < surface->h; ++y)
      std::memset(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch, 0,
                  static_cast<std::size_t>(surface->w) * 4);
    if (to.w != Scaler.dst_w || to.h != Scaler.dst_h) sharp_scaler_setup(Scaler, ScreenWidth, ScreenHeight, to.w, to.h);
  }
  sharp_scale(Scaler, ShownPixels.data(), Colours.data(),
              static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(to.y) * surface->pitch + to.x * 4,
              surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (SurfaceStale) SDL_UpdateWindowSurface(Window);
  else SDL_UpdateWindowSurfaceRects(Window, &to, 1);
  SurfaceStale = false;
  SurfaceRect = to;
  SurfaceW = surface->w;
  SurfaceH = surface->h;
}

// Whether the renderer's presents wait for the refresh; left as it is when
// the renderer cannot change it.
void set_vsync(bool on) {
  if (on != VsyncOn && SDL_RenderSetVSync(Renderer, on ? 1 : 0) == 0) VsyncOn = on;
}

// Converts, uploads, scales and presents the picture last shown.
void present(PresentKind kind) {
  if (!GraphicsModeSet) return;
  if (UseSurface) {
    present_surface();
    return;
  }
  set_vsync(present_waits_for_refresh(kind, VsyncWanted));
  upload_picture();
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(Renderer, &w, &h);
  const SDL_Rect to = fit_picture(w, h);
  const bool whole = to.w % ScreenWidth == 0 && to.h == to.w / ScreenWidth * ScreenHeight;
  const int k = std::max(1, (to.h + ScreenHeight - 1) / ScreenHeight);  // the whole factor just above
  SDL_Texture* source = Picture;
  if (!whole && k > 1 && ensure_upscaled(k)) {
    SDL_SetRenderTarget(Renderer, Upscaled);
    SDL_SetTextureScaleMode(Picture, SDL_ScaleModeNearest);
    SDL_RenderCopy(Renderer, Picture, nullptr, nullptr);
    SDL_SetRenderTarget(Renderer, nullptr);
    source = Upscaled;
  } else {
    // Whole factors stay nearest; below 1x there is nothing to sharpen.
    SDL_SetTextureScaleMode(Picture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  }
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, source, nullptr, &to);
  SDL_RenderPresent(Renderer);
}

void show_cursor() { SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE); }

// Without a window manager a window keeps its size when it goes fullscreen,
// so it is given the desktop's size first (a window manager does the same).
void set_fullscreen(bool on) {
  if (on) {
    const int display = std::max(SDL_GetWindowDisplayIndex(Window), 0);
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(display, &bounds);
    SDL_SetWindowPosition(Window, bounds.x, bounds.y);
    SDL_SetWindowSize(Window, bounds.w, bounds.h);
    SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(Window, 0);
    const SDL_Point size = window_size();
    SDL_SetWindowSize(Window, size.x, size.y);
    SDL_SetWindowPosition(Window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  Fullscreen = on;
  show_cursor();
}

// F12: the picture last shown, in the colours on the screen, as a PNG in the
// pictures folder (the current folder when there is none).
void save_screenshot() {
  std::uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = expand6(DisplayedPalette[i]);
  std::filesystem::path folder = pictures_folder();
  std::error_code ec;
  if (folder.empty()) folder = std::filesystem::current_path(ec);
  std::string error;
  const std::filesystem::path saved =
      screenshot_write(folder, ScreenshotPicture{ShownPixels.data(), ScreenWidth, ScreenHeight, palette}, error);
  if (!saved.empty()) std::fprintf(stderr, "tulm: screenshot saved as %s\n", saved.c_str());
  else std::fprintf(stderr, "tulm: no screenshot: %s\n", error.c_str());
}

// Returns the key's place in the queue, or -1 when it was dropped.
int queue_key(int code) {
  if (KeyCount == kKeyQueueSize) return -1;  // a full buffer drops the key, as a keyboard's does
  const int at = (KeyHead + KeyCount) % kKeyQueueSize;
  Keys[at] = code;
  ++KeyCount;
  return at;
}

// Reads every waiting event; ends the show on a closed window or a signal.
//
// A key that may type a character is queued at its key-down with the code it
// has when it types none; the text event that SDL sends right after it, in
// the same batch, puts the character in its place. Text with no key-down
// before it (an input method's) is queued as a key of its own.
void pump_events() {
  if (!GraphicsModeSet) return;
  bool redraw = false;
  int awaiting_text = -1;  // queue position of the key its text may replace
  const auto replace = [](int at, int code) { Keys[at] = code; };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: quit_show();
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_show();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
          redraw = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
        if ((enter && (e.key.keysym.mod & KMOD_ALT) != 0) || k == SDLK_F11) {
          if (e.key.repeat == 0) set_fullscreen(!Fullscreen);
          redraw = true;
          break;
        }
        if (k == SDLK_F12) {
          if (e.key.repeat == 0) save_screenshot();
          awaiting_text = -1;
          break;
        }
        sdl_key_event(e, awaiting_text, queue_key, replace);
        break;
      }
      case SDL_TEXTINPUT:
        sdl_key_event(e, awaiting_text, queue_key, replace);
        break;
      default: break;
    }
  }
  if (quit_requested()) quit_show();
  if (redraw) {
    SurfaceStale = true;  // the window's contents are gone, or its size changed
    present(PresentKind::Frame);
  }
}

// Sleeps until `until`, looking at the events every few milliseconds.
void wait_until(Clock::time_point until) {
  for (;;) {
    pump_events();
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_until(std::min(until, now + std::chrono::milliseconds(kEventSliceMs)));
  }
}

void close_at_exit() { close_graphics(); }

void destroy_display() {
  if (Upscaled != nullptr) SDL_DestroyTexture(Upscaled);
  if (Picture != nullptr) SDL_DestroyTexture(Picture);
  if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Upscaled = Picture = nullptr;
  UpscaledFactor = 0;
  UseSurface = false;
  Renderer = nullptr;
  Window = nullptr;
  if (VideoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  VideoStarted = false;
}

// Whether the accelerated renderer is OpenGL drawn by the CPU (Mesa's
// rasterizers where no GPU is present): SDL's software renderer then does the
// same work at a fraction of the cost.
bool cpu_rasterizer() {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(Renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
  if (name == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(name);
  return std::strstr(text, "llvmpipe") != nullptr || std::strstr(text, "softpipe") != nullptr ||
         std::strstr(text, "Software Rasterizer") != nullptr || std::strstr(text, "SWR") != nullptr;
}

bool open_display() {
  // The program ends on signals itself (desktop.h); SDL must not take them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Switching to another window must not minimise the fullscreen show.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The software renderer's picture goes straight to the X server's shared
  // memory; SDL would otherwise put it through OpenGL once more.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Nothing to connect to: say so plainly rather than let SDL try its
  // drivers one after the other (which prints their complaints).
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("SDL_VIDEODRIVER") == nullptr) {
    set_failure("No display could be opened", "neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    set_failure("No display could be opened", SDL_GetError());
    return false;
  }
  VideoStarted = true;
  // With no display at all SDL falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    set_failure("No display could be opened", "SDL found no X or Wayland display");
    return false;
  }
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
    set_failure("The desktop's size is unknown", SDL_GetError());
    return false;
  }
  Fullscreen = DisplayConfig.fullscreen;
  int w = desktop.w, h = desktop.h;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (Fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else {
    const SDL_Point size = window_size();
    w = size.x;
    h = size.y;
  }
  const int at = Fullscreen ? 0 : SDL_WINDOWPOS_CENTERED;
  Window = SDL_CreateWindow("tulm", at, at, w, h, flags);
  if (Window == nullptr) {
    set_failure("The window could not be made", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(Window, std::max(OpenedWidth / 4, 1), std::max(OpenedHeight / 4, 1));
  // Keys read as the characters they type (pump_events).
  SDL_StartTextInput();
  // Presenting a frame waits for the display's refresh (SDL imitates the
  // wait where the renderer cannot): the picture changes only between
  // refreshes and each refresh shows the newest frame. The show's own timer
  // still decides how far its clock moves per frame: the ticks counted while
  // a present waits are added to the next step, none is lost or counted
  // twice. A palette change alone does not wait (present_waits_for_refresh).
  // --vsync / --no-vsync, else SDL_RENDER_VSYNC, decide; the program's
  // choice overrides the environment's for SDL too.
  VsyncWanted = vsync_wanted(DisplayConfig.vsync, std::getenv("SDL_RENDER_VSYNC"));
  SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, VsyncWanted ? "1" : "0", SDL_HINT_OVERRIDE);
  const Uint32 wanted =
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | (VsyncWanted ? SDL_RENDERER_PRESENTVSYNC : 0);
  // A renderer the user names (SDL_RENDER_DRIVER) is used as it is.
  const bool named = std::getenv("SDL_RENDER_DRIVER") != nullptr;
  Renderer = SDL_CreateRenderer(Window, -1, wanted);
  if (Renderer != nullptr && !named && cpu_rasterizer()) {
    SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
  }
  if (Renderer == nullptr && !named) {
    // The CPU path, when the window's image holds 0xRRGGBB pixels.
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    UseSurface = surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                 surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
    SurfaceStale = true;
    Scaler = SharpScaler{};
    if (UseSurface) {
      show_cursor();
      return true;
    }
  }
  if (Renderer == nullptr) {
    Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (Renderer != nullptr) SDL_RenderSetVSync(Renderer, VsyncWanted ? 1 : 0);  // SDL imitates the wait
  }
  if (Renderer == nullptr) {
    set_failure("No renderer for the window", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info{};
  VsyncOn = SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  Picture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
  if (Picture == nullptr) {
    set_failure("No texture for the picture", SDL_GetError());
    return false;
  }
  show_cursor();
  return true;
}

}  // namespace

// The new palette reaches the screen at once, as the palette hardware's did;
// inside show_frame it goes out with the new picture in one present.
void palette_to_display() {
  for (int i = 0; i < 256; ++i)
    Colours[i] = 0xFF000000u | std::uint32_t{expand6(DisplayedPalette[3 * i])} << 16 |
                 std::uint32_t{expand6(DisplayedPalette[3 * i + 1])} << 8 | expand6(DisplayedPalette[3 * i + 2]);
  if (GraphicsModeSet && !PresentingFrame) {
    present(PresentKind::Palette);
    FrameJustShown = false;  // a wait from here counts from its own start
  }
}

int init_graphics(int width, int height, int /*depth*/) {
  GraphicsError[0] = '\0';
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    set_failure("The picture cannot be shown", "unsupported size");
    return 0;
  }
  if (GraphicsModeSet) close_graphics();
  OpenedWidth = width;
  OpenedHeight = height;
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);
  if (!open_display()) {
    destroy_display();
    return 0;
  }
  if (!ExitHandlerSet) {
    // Every way out through exit (a data error, a signal, a closed window)
    // takes the window down before the process ends.
    std::atexit(close_at_exit);
    ExitHandlerSet = true;
  }
  const std::size_t size = static_cast<std::size_t>(width) * height;
  DrawnPixels.assign(size, 0);
  ShownPixels.assign(size, 0);
  ScreenPixels = DrawnPixels.data();
  KeyHead = KeyCount = 0;
  GraphicsModeSet = true;
  palette_reset();  // the screen starts black, whatever an earlier display held
  palette_to_display();
  pump_events();
  return 1;
}

// The window stays; the picture's texture and buffers take the new size.
// The next present fits the new picture to the window as before.
int resize_graphics(int width, int height) {
  if (!GraphicsModeSet || width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
  if (width == ScreenWidth && height == ScreenHeight) return 1;
  if (!UseSurface) {
    SDL_Texture* picture =
        SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (picture == nullptr) return 0;
    SDL_DestroyTexture(Picture);
    Picture = picture;
    if (Upscaled != nullptr) SDL_DestroyTexture(Upscaled);
    Upscaled = nullptr;
    UpscaledFactor = 0;
  }
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  DrawnPixels.assign(size, 0);
  ShownPixels.assign(size, 0);
  ScreenPixels = DrawnPixels.data();
  Scaler = SharpScaler{};
  SurfaceStale = true;
  return 1;
}

int display_scales_on_cpu() {
  if (!GraphicsModeSet) return 0;
  if (UseSurface) return 1;
  SDL_RendererInfo info{};
  return Renderer != nullptr && SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

int display_fit_size(int base_w, int base_h, int* width, int* height) {
  if (!GraphicsModeSet || base_w <= 0 || base_h <= 0) return 0;
  int w = 0, h = 0;
  if (UseSurface) SDL_GetWindowSizeInPixels(Window, &w, &h);
  else SDL_GetRendererOutputSize(Renderer, &w, &h);
  if (w <= 0 || h <= 0) return 0;
  const SDL_Rect r = fit_shape(w, h, base_w, base_h);
  *width = r.w;
  *height = r.h;
  return 1;
}

int show_frame() {
  if (!GraphicsModeSet) {
    flush_palette();
    return 1;
  }
  FrameHandedOver = Clock::now();
  std::memcpy(ShownPixels.data(), DrawnPixels.data(), ShownPixels.size());
  PresentingFrame = true;
  flush_palette();
  PresentingFrame = false;
  present(PresentKind::Frame);
  pump_events();
  FrameJustShown = true;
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
  FrameJustShown = false;
  if (!GraphicsModeSet) return 0;
  pump_events();
  return KeyCount > 0 ? 1 : 0;
}

int key_read() {
  FrameJustShown = false;
  if (!GraphicsModeSet) return 0;
  flush_palette();
  while (KeyCount == 0) wait_until(Clock::now() + std::chrono::milliseconds(kEventSliceMs));
  const int code = Keys[KeyHead];
  KeyHead = (KeyHead + 1) % kKeyQueueSize;
  --KeyCount;
  return code & 0xFF;
}

// A wait right after a frame counts from the moment the frame was handed
// over: the time the present spent waiting for the display's refresh is part
// of the wait, so steps paced by waits (the figure sequence: a frame, 40 ms)
// keep their length, as with a copy that returned at once.
void delay_ms(int ms) {
  flush_palette();
  const Clock::time_point from = FrameJustShown ? FrameHandedOver : Clock::now();
  FrameJustShown = false;
  const Clock::time_point until = from + std::chrono::milliseconds(std::max(ms, 0));
  if (GraphicsModeSet) {
    wait_until(until);
  } else {
    if (quit_requested()) quit_show();
    std::this_thread::sleep_until(until);
  }
}
