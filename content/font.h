// A small bitmap font (5x7 cells) for the show's lettering.
#pragma once

#include <cstdint>
#include <string_view>

#include "canvas.h"

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// True when pixel (x, y) of the glyph for `ch` is set (unknown characters are blank).
bool glyph_bit(char ch, int x, int y);

// Width in pixels of `text` at `scale` (advance 6 cells per character).
int text_width(std::string_view text, int scale);

// Draws `text` with its top-left corner at (x, y), each font pixel a
// scale x scale block of `colour`.
void draw_text(Canvas& c, int x, int y, std::string_view text, int scale, std::uint8_t colour);

// The same, with a drop shadow offset by `shadow` pixels in `shadow_colour`.
void draw_text_shadow(Canvas& c, int x, int y, std::string_view text, int scale, std::uint8_t colour,
                      std::uint8_t shadow_colour, int shadow);

// Centred horizontally on `cx`.
void draw_text_centred(Canvas& c, int cx, int y, std::string_view text, int scale, std::uint8_t colour);
