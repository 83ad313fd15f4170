// Decoded 8-bit pictures and the GIF decoder (GIF87a and GIF89a).
//
// The decoder keeps the first image of a file: its palette (the local colour
// table, else the global one, else black entries), its pixels de-interlaced
// into rows top to bottom, and the transparent index of a graphic control
// extension before it. Pixel values are masked to the palette's size, so
// every pixel indexes an entry. Pictures live in memory from the wrappers of
// base/memory.h; the show keeps them until it ends.
//
// A file that breaks the format ends the program through fatal_error with a
// message that says what was wrong: not a GIF, a screen descriptor whose
// aspect byte is set, an image of no rows or columns or of more than
// kGifMaxPixels pixels, a code size outside 2..8, an unknown block or
// extension, data that stops before the end code, a code that is not yet in
// the dictionary, or no memory for the picture. Decoding never reads outside
// the file's bytes. Over-long strings of one code are noted in MessageBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// The largest picture the decoder accepts, in pixels (8192 x 8192). The
// show's largest is under 4 Mi; a descriptor alone can ask for 4 Gi, which a
// file of a few bytes must not be able to make the program allocate.
constexpr std::size_t kGifMaxPixels = std::size_t{1} << 26;

struct Image {
  std::int32_t format;        // always 1
  std::int32_t height;        // rows, 1..65535
  std::int32_t width;         // pixels per row, 1..65535
  std::int32_t colour_count;  // entries in `palette`, a power of two 2..256
  std::int32_t transparent;   // transparent index from a graphic control extension, or -1
  std::uint8_t* palette;      // colour_count * 3 bytes: R, G, B (8 bits each)
  std::uint8_t* pixels;       // width * height colour indices, rows top to bottom
};

// An Image with transparent = -1 and every other field zero; null when out of
// memory.
Image* image_new();

// Loads the pack entry `name` (pack/pack.h; at most 127 characters, a longer
// name is cut) as a GIF picture. Returns null when the pack does not hold it;
// ends through fatal_error on a corrupt file.
Image* load_image(const char* name);

// Decodes the GIF file that is the whole current pack entry (the stream may
// be positioned anywhere in it). Does not return on a structural error.
Image* gif_decode(std::FILE* stream);

// The decoding core: decodes the first image of the GIF file held in `file`.
// Never reads outside `file`; does not return on a structural error (the same
// messages as gif_decode).
Image* gif_decode_bytes(std::span<const std::uint8_t> file);

// Releases a picture made by gif_decode or image_new, with its palette and
// pixels (tools, tests and benchmarks; the show keeps its pictures until it
// ends). Null is ignored.
void image_free(Image* image);
