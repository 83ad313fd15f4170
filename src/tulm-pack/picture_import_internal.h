// The stages of picture_import.h, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tulm-pack/picture_import.h"

// What an entry does with its picture.
enum class PictureRole { kTexture, kScreen, kForeground, kLightMap, kSheet, kEndPicture };

struct PictureTarget {
  PictureRole role;
  int width, height;            // the place the picture is fitted to (a sheet: one cell)
  int frames;                   // sheets: cells one below the other; 1 otherwise
  std::size_t slot;             // bytes the entry may take; 0: no limit
};

PictureTarget picture_target(std::string_view entry);

// The show's window, the only place where the foreground and the light map
// are seen: x 0..514, y 240..429.
constexpr int kWindowLeft = 0, kWindowRight = 515, kWindowTop = 240, kWindowBottom = 430;

// `picture` resized to `width` x `height`: whole (`keep_aspect` false), or
// with its aspect kept by `fit`, the bars filled with `bar` (R, G, B, A).
// Alpha is resampled premultiplied.
RgbaPicture fit_picture(const RgbaPicture& picture, int width, int height, bool keep_aspect, PictureFit fit,
                        std::array<std::uint8_t, 4> bar);

// Each pixel of `rgba` (alpha ignored) remapped by libimagequant to one of
// `colours` (R, G, B; 2..256 distinct) at `dithering` 0..1; the result
// indexes `colours`.
std::vector<std::uint8_t> remap_to_colours(std::span<const std::uint8_t> rgba, int width, int height,
                                           const std::vector<std::array<std::uint8_t, 3>>& colours, float dithering);

// Up to `count` colours (2..256) that libimagequant chooses for `rgba`.
std::vector<std::array<std::uint8_t, 3>> choose_colours(std::span<const std::uint8_t> rgba, int width, int height,
                                                        int count);

// Mean RGB distance of `indices` (into `colours`) from `rgba`, over pixels
// whose `mask` is set (all when the mask is empty).
double mean_colour_error(std::span<const std::uint8_t> rgba, std::span<const std::uint8_t> indices,
                         const std::vector<std::array<std::uint8_t, 3>>& colours,
                         std::span<const std::uint8_t> mask = {});
