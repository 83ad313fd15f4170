// The GIF encoder of the show's pictures and of tulm-pack: one image, a
// global colour table, LZW image data in 255-byte sub-blocks, no extensions,
// as GIF89a. The content generator and tulm-pack both write through here, so
// a picture the tool writes is packed exactly as the show's own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Encodes `pixels` (`width` x `height` colour indices, rows top to bottom)
// with `palette` (R, G, B per entry) as a complete GIF file ending with the
// trailer ';'. The palette holds 2, 4, ..., 256 entries (6 to 768 bytes); its
// size sets the colour table and the LZW code size, so a picture of few
// colours packs into fewer bits. Every pixel must index an entry. width and
// height are 1..65535.
std::vector<std::uint8_t> gif_encode_indexed(int width, int height, std::span<const std::uint8_t> pixels,
                                             std::span<const std::uint8_t> palette);

// The bits a colour table needs for `colours` entries (1..256): 1..8, at
// least 1; a table holds 2^bits entries.
int gif_colour_bits(int colours);
