// The GIF encoder's LZW stage, for tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The LZW code stream alone (without sub-block framing) of `indices` at the
// given minimum code size (2..8; every index below 2^min_code_size).
std::vector<std::uint8_t> gif_lzw_compress(std::span<const std::uint8_t> indices, int min_code_size = 8);
