// Decoded 8-bit pictures and the GIF loader.
#pragma once

#include <cstdint>
#include <cstdio>

struct Image {
  std::int32_t format;        // always 1
  std::int32_t height;        // rows
  std::int32_t width;         // pixels per row
  std::int32_t colour_count;  // entries in `palette`, 2..256
  std::int32_t transparent;   // transparent index from a graphic control extension, or -1
  std::uint8_t* palette;      // colour_count * 3 bytes: R, G, B (8 bits each)
  std::uint8_t* pixels;       // width * height colour indices, rows top to bottom
};

// An Image with transparent = -1 and every other field zero.
Image* image_new();

// Loads the pack entry `name` (at most 127 characters) as a GIF picture.
// Returns null when the pack does not hold it; ends through fatal_error on a
// corrupt file.
Image* load_image(const char* name);

// Decodes the GIF file in the current pack entry (the stream may be positioned
// anywhere in it). Does not return on a structural error.
Image* gif_decode(std::FILE* stream);
