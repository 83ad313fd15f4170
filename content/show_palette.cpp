/*
 * Builds two 256-colour palettes, three bytes of red, green and blue to an entry, by filling the
 * ramps laid out in the header. Every colour goes through put, which rounds and clamps it. In both
 * palettes the ramps run from entry 1 to 255 without gap or overlap, so the order of the fills
 * does not matter. ramp_at and ramp_frac turn a place in a ramp into a palette index.
 */
#include "show_palette.h"

#include <algorithm>
#include <cmath>

namespace {

struct Rgb {
  double r, g, b;
};

void put(Palette& p, int index, Rgb c) {
  p[index * 3 + 0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
  p[index * 3 + 1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
  p[index * 3 + 2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
}

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A hue ramp: shades of `base` rising from about 8% to full strength, then a
// few tints towards white.
void hue_ramp(Palette& p, Ramp r, Rgb base, int tints) {
  int shades = r.count - tints;
  for (int i = 0; i < shades; ++i) {
    // t ends at exactly 1, so the last shade is `base` itself; a ramp of 14 with 3 tints has 11
    // shades, then tints 22%, 44% and 66% of the way to a warm white.
    double t = static_cast<double>(i + 1) / shades;
    double s = 0.06 + 0.94 * std::pow(t, 1.15);
    put(p, r.first + i, {base.r * s, base.g * s, base.b * s});
  }
  for (int i = 0; i < tints; ++i) {
    double t = 0.22 * (i + 1);
    put(p, r.first + shades + i, mix(base, {255, 250, 240}, t));
  }
}

// A ramp through a list of key colours, evenly spaced.
void path_ramp(Palette& p, Ramp r, const Rgb* keys, int key_count) {
  for (int i = 0; i < r.count; ++i) {
    double pos = static_cast<double>(i) / (r.count - 1) * (key_count - 1);
    // The last entry lands on the last key: with 115 entries and 10 keys, i = 114 gives pos 9, and
    // k is held at 8 so that keys[k + 1] stays inside the list and the mix is all keys[9]. Needs
    // at least two entries and two keys.
    int k = std::min(static_cast<int>(pos), key_count - 2);
    put(p, r.first + i, mix(keys[k], keys[k + 1], pos - k));
  }
}

}  // namespace

std::uint8_t ramp_at(Ramp r, int i) { return static_cast<std::uint8_t>(r.first + std::clamp(i, 0, r.count - 1)); }

std::uint8_t ramp_frac(Ramp r, double t) {
  // Halves round up: t = 0.5 in a ramp of 14 gives 6.5, so step 7, which is entry 24 of kRedRamp.
  return ramp_at(r, static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (r.count - 1))));
}

Palette make_show_palette() {
  Palette p{};
  put(p, 0, {0, 0, 0});
  for (int i = 0; i < kGreyRamp.count; ++i) {
    double v = 12 + 226 * std::pow((i + 0.0) / (kGreyRamp.count - 1), 1.1);
    put(p, kGreyRamp.first + i, {v, v, v * 1.03 + 2});
  }
  hue_ramp(p, kRedRamp, {232, 52, 44}, 3);
  hue_ramp(p, kBronzeRamp, {214, 150, 70}, 3);
  hue_ramp(p, kGreenRamp, {70, 200, 90}, 3);
  hue_ramp(p, kTealRamp, {40, 190, 190}, 3);
  hue_ramp(p, kBlueRamp, {60, 110, 235}, 3);
  hue_ramp(p, kVioletRamp, {150, 80, 220}, 3);
  hue_ramp(p, kSkinRamp, {236, 170, 130}, 3);
  hue_ramp(p, kOliveRamp, {200, 196, 70}, 3);
  // The order is fixed by the kAccent* constants, white first at 129, and the length by
  // kAccentRamp.count.
  const Rgb accents[12] = {{255, 255, 255}, {255, 236, 60}, {60, 240, 255}, {255, 60, 200},
                           {160, 255, 60},  {255, 140, 20}, {255, 200, 200}, {200, 220, 255},
                           {120, 20, 60},   {20, 60, 40},   {40, 30, 10},    {250, 250, 200}};
  for (int i = 0; i < kAccentRamp.count; ++i) put(p, kAccentRamp.first + i, accents[i]);
  const Rgb sky[] = {{4, 6, 22},     {16, 18, 64},   {40, 26, 104}, {92, 34, 130}, {160, 42, 128},
                     {218, 70, 100}, {246, 122, 64}, {252, 186, 80}, {255, 232, 160}, {252, 252, 246}};
  path_ramp(p, kSkyRamp, sky, 10);
  return p;
}

Palette make_end_palette() {
  Palette p{};
  put(p, 0, {0, 0, 0});
  const Rgb sky[] = {{10, 14, 48}, {36, 40, 96}, {96, 70, 136}, {190, 110, 140}, {244, 164, 120}, {255, 226, 170}};
  path_ramp(p, kEndSkyRamp, sky, 6);
  const Rgb hills[] = {{14, 8, 26}, {44, 24, 60}, {96, 56, 80}, {170, 110, 80}, {226, 176, 96}};
  path_ramp(p, kEndHillRamp, hills, 5);
  const Rgb ink[] = {{20, 10, 8}, {80, 44, 30}, {200, 170, 140}, {250, 240, 220}, {255, 255, 255}};
  path_ramp(p, kEndInkRamp, ink, 5);
  return p;
}
