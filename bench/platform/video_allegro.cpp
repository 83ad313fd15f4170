// The Allegro 4 display the program used before the SDL one, kept only as
// the baseline of bench_show_cpu (linked into tulm_allegro_display).
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <chrono>
#include <thread>

#include "platform/palette.h"
#include "platform/text_mode.h"
#include "platform/video.h"

namespace {

bool LibraryStarted = false;
bool GraphicsModeSet = false;
BITMAP* ScreenBitmap = nullptr;  // the picture the program draws into

}  // namespace

// One whole-palette write: a per-entry write redraws the whole emulated
// screen (~20 ms for a palette, against ~0.06 ms for one whole write).
void palette_to_display() {
  if (!GraphicsModeSet) return;
  PALETTE p;
  for (int i = 0; i < PAL_SIZE; ++i) {
    p[i].r = DisplayedPalette[3 * i + 0];
    p[i].g = DisplayedPalette[3 * i + 1];
    p[i].b = DisplayedPalette[3 * i + 2];
  }
  set_palette_range(p, 0, PAL_SIZE - 1, 0);
}

int init_graphics(int width, int height, int /*depth*/) {
  if (!LibraryStarted) {
    if (allegro_init() != 0) return 0;
    LibraryStarted = true;
  }
  set_color_depth(8);
  if (set_gfx_mode(GFX_AUTODETECT, width, height, 0, 0) != 0) return 0;
  GraphicsModeSet = true;
  install_keyboard();

  ScreenWidth = SCREEN_W;
  ScreenHeight = SCREEN_H;
  ScreenPitch = SCREEN_W;
  Aspect = static_cast<float>(4 * ScreenHeight) / static_cast<float>(3 * ScreenWidth);

  ScreenBitmap = create_bitmap(ScreenWidth, ScreenHeight);
  if (ScreenBitmap == nullptr) return 0;
  clear(ScreenBitmap);
  ScreenPixels = ScreenBitmap->line[0];
  clear(screen);
  return 1;
}

int show_frame() {
  flush_palette();
  if (GraphicsModeSet && ScreenBitmap != nullptr)
    blit(ScreenBitmap, screen, 0, 0, 0, 0, ScreenWidth, ScreenHeight);
  return 1;
}

int clear_screen_bitmap() {
  if (ScreenBitmap != nullptr) clear(ScreenBitmap);
  return 1;
}

std::uint8_t* get_screen_pixels() { return ScreenPixels; }

// The old library's mode keeps its size; it shows the picture as it is.
int resize_graphics(int, int) { return 0; }
int display_fit_size(int, int, int*, int*) { return 0; }
int display_scales_on_cpu() { return 0; }

void leave_graphics_mode() {
  if (!GraphicsModeSet) return;
  remove_keyboard();
  set_gfx_mode(GFX_TEXT, 80, 25, 0, 0);
  GraphicsModeSet = false;
}

void bios_text_mode() { leave_graphics_mode(); }

int close_graphics() {
  if (ScreenBitmap != nullptr) destroy_bitmap(ScreenBitmap);
  ScreenBitmap = nullptr;
  ScreenPixels = nullptr;
  leave_graphics_mode();
  if (LibraryStarted) allegro_exit();
  LibraryStarted = false;
  return 1;
}

int key_pressed() {
  if (!GraphicsModeSet) return 0;
  return keypressed() ? 1 : 0;
}

int key_read() {
  if (!GraphicsModeSet) return 0;
  flush_palette();
  return readkey() & 0xFF;
}

void delay_ms(int ms) {
  flush_palette();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
