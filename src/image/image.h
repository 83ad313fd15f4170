// Decoded 8-bit pictures and the GIF loader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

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

// The decoding core: decodes the first image of the GIF file held in `file`.
// Never reads outside `file`; does not return on a structural error (the same
// messages as gif_decode).
Image* gif_decode_bytes(std::span<const std::uint8_t> file);

// Releases a picture made by gif_decode or image_new (tools, tests and
// benchmarks; the show keeps its pictures until it ends).
void image_free(Image* image);

// LZW limits: codes are at most 12 bits, so the dictionary has 4096 entries and
// the longest string it can build, plus the one character a code that is not
// yet in the dictionary adds, fits the output stack.
constexpr int kGifMaxCodes = 4096;
constexpr int kGifStackSize = kGifMaxCodes + 1;
// Output strings longer than this are reported (not fatal).
constexpr int kGifOutCountWarn = 1024;

// Decoder state, reset at the start of every decode.
struct GifDecoderState {
  std::uint64_t bit_position;  // in the unblocked code stream
  std::int32_t column;
  std::int32_t row;
  std::int32_t pass;           // interlace pass 0..3
  std::int32_t stack_count;    // length of the last string built
  std::array<std::uint16_t, kGifMaxCodes> prefix;
  std::array<std::uint8_t, kGifMaxCodes> suffix;
  std::array<std::uint8_t, kGifStackSize> stack;  // strings are built from the end down
};

extern GifDecoderState GifDecoder;
