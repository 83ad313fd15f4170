// Video, palette and keyboard of the offline backend (video.h), on the
// capture session's simulated clock (capture/session.h): the screen is the
// last picture shown, the palette the one the display would hold, the
// keyboard the script of keys in CaptureConfig; every wait moves the clock.
// The session reads the screen through capture_screen (capture/backend.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "capture/backend.h"
#include "capture/clock.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "platform/music.h"
#include "platform/palette.h"
#include "platform/text_mode.h"
#include "platform/video.h"

static_assert(kCaptureKeyPause == kKeyPause, "the script's Pause key must read as the display's");

namespace {

// Larger than any picture the show asks for; beyond it init_graphics fails.
constexpr int kMaxScreenSide = 4096;

struct SimulatedScreen {
  bool mode_set = false;
  std::vector<std::uint8_t> drawn;            // what ScreenPixels points into
  std::vector<std::uint8_t> shown;            // the picture on the simulated screen
  std::array<std::uint8_t, 768> palette8{};   // DisplayedPalette in 8 bits, for capture_screen
  std::size_t next_key = 0;                   // index into CaptureConfig.keys
};

SimulatedScreen Screen;

}  // namespace

// ---- capture/backend.h ----

ScreenView capture_screen() {
  // Before the graphics mode is set and after it is left, the screen is black.
  if (!Screen.mode_set || Screen.shown.empty()) return {};
  for (std::size_t i = 0; i < Screen.palette8.size(); ++i) Screen.palette8[i] = expand6(DisplayedPalette[i]);
  return ScreenView{Screen.shown.data(), ScreenWidth, ScreenHeight, Screen.palette8.data()};
}

void capture_backend_reset() {
  music_stop();
  close_graphics();
  palette_reset();
  Screen.next_key = 0;
  TickCount.store(0);
}

// ---- video.h ----

int init_graphics(int width, int height, int /*depth*/) {
  if (width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide) return 0;
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  Screen.drawn.assign(size, 0);
  Screen.shown.assign(size, 0);
  ScreenPixels = Screen.drawn.data();
  Screen.mode_set = true;
  return 1;
}

int resize_graphics(int width, int height) {
  if (!Screen.mode_set || width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide) return 0;
  return init_graphics(width, height, 8);
}

// The frames are written at the picture's own size: there is no screen.
int display_fit_size(int, int, int*, int*) { return 0; }
int display_scales_on_cpu() { return 0; }

int show_frame() {
  flush_palette();
  if (Screen.mode_set) std::memcpy(Screen.shown.data(), Screen.drawn.data(), Screen.shown.size());
  return 1;
}

int clear_screen_bitmap() {
  if (Screen.mode_set) std::fill(Screen.drawn.begin(), Screen.drawn.end(), 0);
  return 1;
}

std::uint8_t* get_screen_pixels() { return ScreenPixels; }

void leave_graphics_mode() { Screen.mode_set = false; }

void bios_text_mode() { leave_graphics_mode(); }

int close_graphics() {
  leave_graphics_mode();
  ScreenPixels = nullptr;
  return 1;
}

// The frames read DisplayedPalette as they are written.
void palette_to_display() {}

int key_pressed() {
  if (!Screen.mode_set) return 0;
  const std::vector<ScriptedKey>& keys = CaptureConfig.keys;
  return Screen.next_key < keys.size() && keys[Screen.next_key].time <= CaptureClock ? 1 : 0;
}

// A read with no key waiting blocks until the next scripted key, as a real
// keyboard read would. With none left it would block for ever: the clock
// goes on to --to, where the capture ends; without --to the read returns 0
// at once instead.
int key_read() {
  if (!Screen.mode_set) return 0;
  flush_palette();
  if (Screen.next_key >= CaptureConfig.keys.size()) {
    if (CaptureConfig.to >= 0) capture_advance_to(CaptureConfig.to);
    return 0;
  }
  const ScriptedKey& k = CaptureConfig.keys[Screen.next_key];
  if (k.time > CaptureClock) capture_advance_to(k.time);
  ++Screen.next_key;
  return k.code & 0xFF;
}

void delay_ms(int ms) {
  flush_palette();
  if (ms > 0) capture_advance_to(CaptureClock + static_cast<std::int64_t>(ms) * kClockUnitsPerMs);
}
