// Internal to the GIF decoder (gif.cpp) and its tests: the LZW limits and
// the decoder's working state.
#pragma once

#include <array>
#include <cstdint>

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
