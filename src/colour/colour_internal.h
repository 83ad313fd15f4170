// Internal to the colour tables and their tests: the quantizer's steps and
// state, and the resampling of material pictures.
#pragma once

#include <cstdint>

#include "colour/colour.h"

// Quantizer state: set by make_palette; while set, the next quantize_image
// takes the picture's palette as it is.
extern bool QuantizeFirstPicture;

// Folds one picture into the working palette: every pixel colour further than
// squared distance 8 from all entries replaces an entry freed by merging.
void quantize_image(const Image* image, std::uint8_t* palette);
// Merges the two closest entries into the lower one; returns the freed index.
int merge_closest_pair(std::uint8_t* palette);

// Resamples the picture (nearest neighbour) to 256 x 256 in place; a picture
// of that size is left alone. The old pixels are not released.
void resample_picture(Image* image);
