// Writes PNG previews of the show's pictures and prints each GIF's size
// against its slot in the pack: a tool for looking at the generated content.
//
//   tulm_content_preview <folder>
#include <png.h>

#include <cstdio>
#include <string>

#include "gif_writer.h"
#include "pictures.h"
#include "show_palette.h"

namespace {

// Expands each palette index into its three RGB bytes, one row at a time. Returns false if the
// file can't be opened or libpng reports an error.
bool write_png(const std::string& path, const Canvas& c, const Palette& palette) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then yields non-zero. This
  // branch therefore has to release both structs and close the file for any libpng call below it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, c.width, c.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::string row(static_cast<std::size_t>(c.width) * 3, '\0');
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // A pixel is an entry number and the palette is flat bytes, so index 200 reads bytes 600,
      // 601 and 602.
      int i = c.pixels[static_cast<std::size_t>(y) * c.width + x];
      row[x * 3] = static_cast<char>(palette[i * 3]);
      row[x * 3 + 1] = static_cast<char>(palette[i * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(palette[i * 3 + 2]);
    }
    png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// The GIF is encoded just to measure it and is then dropped. The PNG is written even when the size
// is over the slot, so an oversized picture can still be looked at.
void show(const std::string& folder, const char* name, const Canvas& c, const Palette& palette, long slot) {
  std::size_t size = gif_encode(c, palette).size();
  std::printf("%-14s %4dx%-5d gif %7zu / slot %7ld  %s\n", name, c.width, c.height, size, slot,
              static_cast<long>(size) <= slot ? "fits" : "TOO BIG");
  write_png(folder + "/" + name + ".png", c, palette);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  Palette pal = make_show_palette();
  Canvas background = make_background();
  // The last argument is the slot size in bytes, typed in here, whereas the pack builder reads its
  // sizes from PackDirectory.
  show(folder, "tulm1", background, pal, 33239);
  show(folder, "tulm2", make_foreground(), pal, 22267);
  show(folder, "tulm_li1", make_light_map(), make_light_palette(), 14408);
  show(folder, "musky", make_sprite_sheet(background), pal, 5810);
  show(folder, "clovek", make_figure_sheet(), pal, 168346);
  show(folder, "osk", make_end_picture(), make_end_palette(), 63756);
  show(folder, "t1", make_panel_texture(), pal, 19556);
  show(folder, "t2", make_environment_map(), pal, 17359);
  // The palette itself, 16 entries a row.
  Canvas swatch = canvas_make(256, 256, 0);
  // Entry 37 falls in column 5, row 2, so it fills x 80 to 95 and y 32 to 47.
  for (int i = 0; i < 256; ++i) fill_rect(swatch, (i % 16) * 16, (i / 16) * 16, (i % 16) * 16 + 16, (i / 16) * 16 + 16, static_cast<std::uint8_t>(i));
  write_png(folder + "/palette.png", swatch, pal);
  return 0;
}
