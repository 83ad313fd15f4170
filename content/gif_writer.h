// The show's pictures are written through the one GIF encoder that tulm-pack
// also uses (image/gif_writer.h); these take the generator's canvases.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas.h"
#include "image/gif_writer.h"
#include "image/gif_writer_internal.h"

constexpr int kGifPaletteBytes = 768;

// Encodes `picture` with `palette` (256 entries of R, G, B) as a complete GIF
// file, ending with the trailer byte ';'.
inline std::vector<std::uint8_t> gif_encode(const Canvas& picture,
                                            std::span<const std::uint8_t, kGifPaletteBytes> palette) {
  return gif_encode_indexed(picture.width, picture.height, picture.pixels, palette);
}
