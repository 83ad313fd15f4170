// A small GIF89a encoder: one image, a 256-entry global colour table, LZW
// image data in 255-byte sub-blocks, no extensions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas.h"

constexpr int kGifPaletteBytes = 768;

// Encodes `picture` with `palette` (256 entries of R, G, B) as a complete GIF
// file, ending with the trailer byte ';'.
std::vector<std::uint8_t> gif_encode(const Canvas& picture, std::span<const std::uint8_t, kGifPaletteBytes> palette);

// The LZW code stream alone (without sub-block framing) for 8-bit indices,
// minimum code size 8; exposed for tests.
std::vector<std::uint8_t> gif_lzw_compress(std::span<const std::uint8_t> indices);
