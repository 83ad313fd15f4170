// Pictures in the field's formats made into the pack's GIF entries.
//
// A picture is read with libvips (PNG, JPEG, GIF, BMP, TGA, WebP and the
// other formats it reads), resized to what its entry needs, remapped to the
// pack's palette with libimagequant's dithering, and packed into the entry's
// slot by the least loss that fits: first the whole palette with full
// dithering, then less dithering, then fewer colours, until the GIF fits. The
// entries:
//   t1.gif, t2.gif and any name that is not a pack entry (a loose texture):
//       resampled whole to 256x256, so mapping coordinates stay right;
//   tulm1.gif (background): 640x480, the aspect kept (crop or bars);
//   tulm2.gif (foreground): as the background, then only the window
//       (x 0..514, y 240..429) is kept, as 640x430; transparent pixels
//       (alpha below 128; for a picture without alpha, pixels of exactly the
//       palette's colour 0) become colour 0, and no opaque pixel takes a
//       colour equal to colour 0;
//   tulm_li1.gif (light map): any picture read as grey, black to white
//       becoming the light values 0 to 174, window only, as 640x430;
//   musky.gif, clovek.gif (sprite and figure sheets): the picture split into
//       the sheet's frames one below the other, each fitted to its 50x120 or
//       100x120 cell (aspect kept);
//   osk.gif (end picture): 640x480 with a palette of its own.
// The GIFs are written through image/gif_writer.h with a colour table of
// only the colours used, so a picture of few colours takes fewer bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a picture of another aspect fills a place on the screen.
enum class PictureFit {
  kCrop,  // scaled to cover the place, the overhang cut evenly (the default)
  kBars,  // scaled to lie inside the place, the rest black (see-through on the foreground)
};

// A picture as read: 8-bit R, G, B, A per pixel, rows top to bottom.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  bool has_alpha = false;          // the file carried an alpha channel or a transparent colour
};

// The largest picture read, in pixels (8192 x 8192).
constexpr std::size_t kPictureMaxPixels = std::size_t{1} << 26;

// Reads a picture file of any format libvips reads (the first page or frame).
// False, with the reason in `error`, when it cannot.
bool read_picture_file(const std::string& path, RgbaPicture& picture, std::string& error);
// The same for a file held in memory (GIF, PNG, JPEG, WebP, BMP; TGA has no
// signature to be told by and is read from files only).
bool read_picture_bytes(std::span<const std::uint8_t> bytes, RgbaPicture& picture, std::string& error);

struct PictureImport {
  bool ok = false;                // false: it cannot be made to fit; `message` says why
  std::vector<std::uint8_t> gif;  // the entry's GIF file
  std::string message;            // what was done, in plain words, starting with the entry's name
  int width = 0, height = 0;      // the GIF's size
  int colours = 0;                // distinct colours (light values for the light map) in the GIF
  float dithering = 0;            // libimagequant's dithering level used, 0..1
  double mean_error = 0;          // mean RGB distance of the result from the resized picture (0..442)
};

struct PictureOptions {
  PictureFit fit = PictureFit::kCrop;
  // Bytes the GIF may take; 0: the entry's slot (none for a loose texture).
  std::size_t max_bytes = 0;
};

// Makes the GIF of entry `entry` (a pack entry name, or any other file name
// for a loose texture) from `rgba` (`width` x `height` pixels of R, G, B, A;
// alpha counts only for the foreground) and the pack's `palette` (256 x
// R, G, B). `has_alpha` false makes pixels of exactly the palette's colour 0
// the foreground's see-through part. The light map and the end picture do
// not use the palette. Never ends the program; a picture that does not fit
// even at two colours without dithering is not ok.
PictureImport import_picture(std::span<const std::uint8_t> rgba, int width, int height, std::string_view entry,
                             std::span<const std::uint8_t, 768> palette, const PictureOptions& options = {},
                             bool has_alpha = true);

// The entry's GIF from a picture as read.
PictureImport import_picture(const RgbaPicture& picture, std::string_view entry,
                             std::span<const std::uint8_t, 768> palette, const PictureOptions& options = {});

// Whether `gif` can go into entry `entry` unchanged: a GIF the pack takes, of
// the entry's size (256x256 textures; 640x480 background and end picture;
// 640 wide and at least 430 rows foreground and light map; 50x720 and
// 100x6000 sheets), no larger than `max_bytes`.
bool gif_fits_entry(std::string_view entry, std::span<const std::uint8_t> gif, std::size_t max_bytes);

// A palette for the pack made from the pictures of its colour entries
// (textures and overlays; the foreground's transparent pixels left out):
// colour 0 black, and all 256 entries used: libimagequant's 255 colours for
// the pictures, the rest, when the pictures hold fewer, a grey ramp.
std::vector<std::uint8_t> make_pack_palette(std::span<const RgbaPicture> pictures);
