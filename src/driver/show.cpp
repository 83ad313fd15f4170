#include "driver/show.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "geometry/render.h"
#include "geometry/view.h"
#include "image/image.h"
#include "pack/pack.h"
#include "platform/music.h"
#include "platform/video.h"

namespace {

constexpr int kEndWaits = 100;    // waits of 50 ms: about five seconds
constexpr int kEndWaitMs = 50;

// The end picture's own palette as 256 entries; a picture with fewer colours
// leaves the rest black.
std::uint8_t EndPalette[768];

// One fade step: CurrentPalette at `level` (63 unchanged, 0 black), then one
// timer tick.
void write_faded_palette(int level) {
  const std::uint8_t* p = CurrentPalette;
  for (int i = 0; i < 256; ++i)
    set_palette_entry(i, std::max(0, p[3 * i] / 4 + level - 63), std::max(0, p[3 * i + 1] / 4 + level - 63),
                      std::max(0, p[3 * i + 2] / 4 + level - 63));
  TickCount.store(0);
  wait_tick();
}

}  // namespace

void show_end_picture() {
  const Image* picture = Overlays.end_picture;
  // A taller picture shows its first rows, as the frame step's pictures do;
  // at any frame size it is scaled like the others.
  if (picture == nullptr || picture->width != kBaseWidth || picture->height < kBaseHeight) return;
  const std::uint8_t* scaled = frame_end_picture();
  if (scaled == nullptr) return;
  std::memcpy(ScreenPixels, scaled, static_cast<std::size_t>(ScreenWidth) * ScreenHeight);
  std::memset(EndPalette, 0, sizeof EndPalette);
  std::memcpy(EndPalette, picture->palette, static_cast<std::size_t>(std::clamp(picture->colour_count, 0, 256)) * 3);
  CurrentPalette = EndPalette;
  show_frame();

  fade_in_palette();
  for (int waited = 0;;) {
    delay_ms(kEndWaitMs);
    if (key_pressed()) {
      key_read();
      break;
    }
    if (++waited > kEndWaits - 1) break;
  }
  fade_out_palette();
}

void fade_in_palette() {
  for (int level = 0; level <= 63; ++level) write_faded_palette(level);
}

void fade_out_palette() {
  for (int level = 63; level >= 0; --level) write_faded_palette(level);
}

void graphics_startup() {
  format_message("Initializing GFX");
  // A frame that follows the display starts at 640x480 and takes the
  // picture's size on the screen before its first frame.
  int width = kBaseWidth, height = kBaseHeight;
  if (RenderConfig.fit == RenderFit::Fixed) render_size_for(RenderFit::Fixed, RenderConfig.scale, 0, 0, width, height);
  if (init_graphics(width, height, 8) == 0) {
    format_message("can't set videomode\n");
    fatal_error("Graphics initialization failed.\n%s; tulm-capture makes a video of the show without one.\n",
                GraphicsError[0] != '\0' ? GraphicsError : "No display could be opened");
  }
  format_message("Using videomode: %ix%ix256\n", ScreenWidth, ScreenHeight);
  frame_set_size(ScreenWidth, ScreenHeight);
  format_message("%f,%f,%f,%f,%f\n", CentreX, CentreY, ScaleX, ScaleY, Aspect);
}

void start_show() {
  make_intensity_table();
  pack_open_directory();
  prepare_main_scene();
  pack_close();
  render_init();
  music_load("tulm.xm");
  music_start();

  graphics_startup();
  ScreenPixels = get_screen_pixels();
  set_palette(CurrentPalette);
}

void play_show() {
  run_part(0);
  show_end_picture();
}

void restart_show() {
  TimeFrozen = 0;
  SpriteClock = 0.0f;
  SpriteFrame = 0;
  SequencePending = 1;
  TickCount.store(0);
  music_restart();
}

void end_show() {
  close_graphics();
  music_stop();
}

int run_show(int shows) {
  start_show();
  for (int n = 0; shows == kShowsForever || n < shows; ++n) {
    if (n > 0) restart_show();
    play_show();
  }
  end_show();
  return 0;
}
