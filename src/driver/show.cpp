#include "driver/show.h"

#include "driver/messages.h"
#include "pack/pack.h"
#include "platform/video.h"

std::uint8_t* RenderBuffer = nullptr;

void graphics_startup() {
  format_message("Initializing GFX");
  if (init_graphics(640, 480, 8) == 0) {
    format_message("can't set videomode\n");
    fatal_error("Graphics initialization failed.");
  }
  format_message("Using videomode: %ix%ix256\n", ScreenWidth, ScreenHeight);
}

int run_show() {
  pack_open_directory();
  pack_close();

  graphics_startup();

  RenderBuffer = static_cast<std::uint8_t*>(
      mem_alloc(static_cast<std::size_t>(ScreenWidth) * static_cast<std::size_t>(ScreenHeight)));
  if (RenderBuffer == nullptr) fatal_error("Not enough memory for the render buffer.\n");
  ScreenPixels = get_screen_pixels();

  close_graphics();
  return 0;
}
