// The show's one palette and its layout.
//
// Entry 0 is black and stands for "nothing" in the window (the renderer's
// empty pixel and the foreground's see-through colour). The others are ramps
// from near black through the full colour to a pale tint, so that the shade
// table finds darker and lighter versions of every colour in its own hue.
// Entries 141..255 form one long ramp (night blue, violet, magenta, orange,
// gold, white): the flat and outline fills take their colour from that range.
#pragma once

#include <array>
#include <cstdint>

struct Ramp {
  int first;  // palette index of the darkest entry
  int count;  // entries, darkest to lightest
};

constexpr Ramp kGreyRamp{1, 16};
constexpr Ramp kRedRamp{17, 14};
constexpr Ramp kBronzeRamp{31, 14};
constexpr Ramp kGreenRamp{45, 14};
constexpr Ramp kTealRamp{59, 14};
constexpr Ramp kBlueRamp{73, 14};
constexpr Ramp kVioletRamp{87, 14};
constexpr Ramp kSkinRamp{101, 14};
constexpr Ramp kOliveRamp{115, 14};
constexpr Ramp kAccentRamp{129, 12};  // single bright accents, see kAccent*
constexpr Ramp kSkyRamp{141, 115};

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 129;
constexpr std::uint8_t kAccentYellow = 130;
constexpr std::uint8_t kAccentCyan = 131;
constexpr std::uint8_t kAccentMagenta = 132;
constexpr std::uint8_t kAccentLime = 133;
constexpr std::uint8_t kAccentOrange = 134;

// Entry i of a ramp, clamped to the ramp.
std::uint8_t ramp_at(Ramp r, int i);
// The ramp entry for a fraction 0..1 (rounded, no dither).
std::uint8_t ramp_frac(Ramp r, double t);

using Palette = std::array<std::uint8_t, 768>;

// The show palette ("tulm.pal"): 256 distinct entries.
Palette make_show_palette();

// The end picture's own palette: warm ramps for a dawn scene.
Palette make_end_palette();
constexpr Ramp kEndSkyRamp{1, 160};    // deep blue through rose to pale gold
constexpr Ramp kEndHillRamp{161, 48};  // dark violet hills to lit ochre
constexpr Ramp kEndInkRamp{209, 47};   // dark brown ink through cream to white
