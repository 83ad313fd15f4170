// Palette pictures as the video encoder takes them: planar Y'CbCr 4:2:0 in
// limited range (Y 16..235, Cb and Cr 16..240), enlarged by a whole factor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Output pictures of at least this many rows use the BT.709 colours, smaller
// ones BT.601, as players assume for untagged video (the encoder tags the
// video the same way).
constexpr int kYuvHdRows = 720;

// Bytes of a width x height picture in 4:2:0: the Y plane, then Cb and Cr at
// half the width and half the height each. Both sizes must be even.
std::size_t yuv420_size(int width, int height);

// Converts a picture of `width` x `height` palette indices (row after row)
// with `palette` (256 x r, g, b; 8 bits each) to 4:2:0 at `scale` times its
// size, into `out` (resized to yuv420_size of the enlarged size; width *
// scale and height * scale must be even). Nearest neighbour: every output
// pixel's luma is its source pixel's, and each chroma sample is the mean of
// the four output pixels it covers, so colour edges stay where the pixels'
// edges are as far as 4:2:0 allows. Nothing but `out` is touched.
void yuv420_from_picture(std::span<const std::uint8_t> pixels, int width, int height,
                         std::span<const std::uint8_t, 768> palette, int scale, std::vector<std::uint8_t>& out);
