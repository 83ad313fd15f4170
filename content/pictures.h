// The show's pictures, drawn in palette indices of the show palette (the end
// picture in its own palette).
#pragma once

#include "canvas.h"
#include "show_palette.h"

// Where the composition puts things (screen pixels).
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kWindowLeft = 0, kWindowRight = 514;   // inclusive
constexpr int kWindowTop = 240, kWindowBottom = 429; // inclusive
constexpr int kSpriteX = 300, kSpriteY = 40, kSpriteW = 50, kSpriteH = 120, kSpriteFrames = 6;
constexpr int kFigureX = 420, kFigureY = 330, kFigureW = 100, kFigureH = 120, kFigureFrames = 50;
// The figure's stage: a frame this wide around the figure's rectangle, and
// inside it a curtain in these levels of the red ramp, the only colours in
// the rectangle of the background and the foreground.
constexpr int kStageFrame = 4;
constexpr int kStageShades[4] = {3, 5, 7, 9};
bool is_stage_colour(std::uint8_t colour);
constexpr int kTextureSize = 256;
constexpr int kLightMax = 175;  // light map values stay at or below this

Canvas make_background();        // "tulm1.gif"
Canvas make_foreground();        // "tulm2.gif"
Canvas make_light_map();         // "tulm_li1.gif" (raw light values)
Canvas make_sprite_sheet(const Canvas& background);  // "musky.gif"
Canvas make_figure_sheet();      // "clovek.gif"
Canvas make_end_picture();       // "osk.gif", in make_end_palette()
Canvas make_panel_texture();     // "t1.gif"
Canvas make_environment_map();   // "t2.gif"

// A grey palette for the light map's GIF: value v shows as grey v * 255 / 175.
Palette make_light_palette();
