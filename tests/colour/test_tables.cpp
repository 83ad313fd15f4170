/*
 * Checks the nearest-colour search, the ramp palette and the intensity, shade and reflection
 * tables. Hand-worked entries pin single rules such as ties and rounding, and comparisons with the
 * slow versions in reference.h cover the palettes from varied_palettes. Shade and reflection
 * entries are palette indices, so a tie broken another way fails even where the colour would look
 * the same.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "colour/colour.h"
#include "fixtures.h"
#include "reference.h"

namespace {

void set_entry(Palette& p, int k, int r, int g, int b) {
  p[k * 3] = static_cast<std::uint8_t>(r);
  p[k * 3 + 1] = static_cast<std::uint8_t>(g);
  p[k * 3 + 2] = static_cast<std::uint8_t>(b);
}

// Palettes of every shape the tables must handle.
std::vector<Palette> varied_palettes() {
  // The fixed seed gives each caller the same nine palettes, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<Palette> out;
  out.push_back(palette_random(rng));
  out.push_back(palette_random(rng));
  out.push_back(palette_with_duplicates(rng));
  out.push_back(palette_near(rng));
  out.push_back(palette_grey());
  out.push_back(Palette(768, 0));  // every entry black
  Palette few(768, 0);             // a 16-colour picture's palette, the rest black
  for (int k = 0; k < 48; ++k) few[k] = static_cast<std::uint8_t>(rng() & 255);
  out.push_back(few);
  std::uint8_t* ramp = make_ramp_palette();
  out.emplace_back(ramp, ramp + 768);
  Palette dark = palette_random(rng);  // everything crowded into the dark corner
  // The division leaves channels in 0..31.
  for (auto& c : dark) c = static_cast<std::uint8_t>(c / 8);
  out.push_back(dark);
  return out;
}

TEST(FindNearestColour, TiesGoToTheLowerEntry) {
  Palette p(768, 200);
  set_entry(p, 5, 10, 10, 10);
  set_entry(p, 9, 10, 10, 10);     // same colour, higher index
  set_entry(p, 4, 20, 10, 100);
  set_entry(p, 3, 0, 10, 100);     // as far from (10, 10, 100) as entry 4
  EXPECT_EQ(find_nearest_colour(p.data(), 10, 10, 10), 5);
  // Entries 3 and 4 both lie at squared distance 100, while entry 5 is 8100 away, so the lower of
  // the two wins.
  EXPECT_EQ(find_nearest_colour(p.data(), 10, 10, 100), 3);
  EXPECT_EQ(find_nearest_colour(p.data(), 200, 200, 200), 0);
  EXPECT_EQ(find_nearest_colour(p.data(), 11, 11, 11), 5);
}

TEST(FindNearestColour, MatchesTheLiteralSearch) {
  std::mt19937 rng(11);
  for (const Palette& p : varied_palettes()) {
    for (int n = 0; n < 2000; ++n) {
      const int r = rng() & 255, g = rng() & 255, b = rng() & 255;
      ASSERT_EQ(find_nearest_colour(p.data(), r, g, b), ref::nearest(p.data(), r, g, b));
    }
  }
}

TEST(RampPalette, EntriesFollowTheRamp) {
  const std::uint8_t* p = make_ramp_palette();
  for (int n = 0; n <= 86; ++n) {
    EXPECT_EQ(p[n * 3] + p[n * 3 + 1] + p[n * 3 + 2], 0) << "entry " << n;
  }
  EXPECT_GT(p[87 * 3 + 2], 0);
  EXPECT_EQ(p[87 * 3], 0);  // blue leads
  const int checks[][4] = {{141, 36, 36, 73}, {198, 64, 64, 128}, {243, 255, 255, 255}, {255, 255, 255, 255}};
  for (const auto& c : checks) {
    EXPECT_EQ(p[c[0] * 3], c[1]) << "entry " << c[0];
    EXPECT_EQ(p[c[0] * 3 + 1], c[2]) << "entry " << c[0];
    EXPECT_EQ(p[c[0] * 3 + 2], c[3]) << "entry " << c[0];
  }
  // Blue is already full at entry 238, while red and green are still short of 255 at 242 and reach
  // it at 243.
  EXPECT_LT(p[242 * 3], 255);
  EXPECT_EQ(p[238 * 3 + 2], 255);
  EXPECT_LT(p[237 * 3 + 2], 255);
  for (int n = 1; n < 256; ++n) {
    EXPECT_EQ(p[n * 3], p[n * 3 + 1]);
    EXPECT_LE(p[n * 3], p[n * 3 + 2]);
    EXPECT_GE(p[n * 3 + 2], p[(n - 1) * 3 + 2]) << "entry " << n;
  }
}

TEST(IntensityTable, IsACone) {
  // Fills the global table that the lambda below reads, so it has to run first.
  make_intensity_table();
  ASSERT_NE(IntensityTable, nullptr);
  auto at = [](int r, int c) { return static_cast<int>(IntensityTable[r * 256 + c]); };
  // The peak of 127 is at (128, 128). Edge 0 lies 128 steps away but edge 255 only 127, hence 37
  // on one side and 38 on the other.
  const int checks[][3] = {{128, 128, 127}, {128, 130, 126}, {128, 64, 82}, {64, 64, 64}, {0, 0, 0},
                           {255, 255, 1},   {0, 128, 37},    {128, 0, 37},  {255, 128, 38}, {128, 255, 38},
                           {127, 128, 127}, {129, 129, 127}};
  for (const auto& c : checks) EXPECT_EQ(at(c[0], c[1]), c[2]) << "row " << c[0] << " column " << c[1];
  EXPECT_LE(at(0, 255), 1);
  EXPECT_LE(at(255, 0), 1);
  for (int n = 0; n < 65536; ++n) ASSERT_LE(IntensityTable[n], 127);
}

TEST(ShadeTable, MatchesTheLiteralTable) {
  for (const Palette& p : varied_palettes()) {
    std::uint8_t* fast = make_shade_table(p.data());
    const auto slow = ref::shade_table(p.data());
    ASSERT_EQ(std::memcmp(fast, slow.data(), slow.size()), 0);
  }
}

TEST(ShadeTable, DarkLevelsAreBlackAndTheTopIsWhite) {
  std::mt19937 rng(3);
  Palette p = palette_random(rng);
  set_entry(p, 40, 0, 0, 0);
  set_entry(p, 90, 255, 255, 255);
  set_entry(p, 91, 255, 255, 255);
  const std::uint8_t* t = make_shade_table(p.data());
  for (int n = 0; n < 256; ++n) {
    // Level 25 is the last whose light is clamped to 0, so every colour turns black there and
    // finds entry 40.
    for (int l = 0; l <= 25; ++l) ASSERT_EQ(t[n * 128 + l], 40) << "colour " << n << " level " << l;
    // At the top the highlight pushes each channel past 255: even 0 gives about 350, capped to
    // 255. Of the two white entries the lower is taken.
    ASSERT_EQ(t[n * 128 + 127], 90) << "colour " << n;
  }
  // Without black in the palette the dark levels give its darkest entry.
  Palette q(768, 100);
  set_entry(q, 7, 30, 30, 30);
  set_entry(q, 8, 31, 0, 0);  // 961 from black; entry 7 lies 2700 from it
  const std::uint8_t* u = make_shade_table(q.data());
  EXPECT_EQ(u[0], 8);
  EXPECT_EQ(u[7 * 128 + 10], 8);
}

// On a palette of all greys the entry index is the shaded value itself.
TEST(ShadeTable, RampOfAGreyPalette) {
  const Palette p = palette_grey();
  const std::uint8_t* t = make_shade_table(p.data());
  // Each row is grey, level, entry. Grey 255 at level 64 is scaled by sin(24 * pi / 128), about
  // 0.556, which makes 141.7 and is cut to 141.
  const int checks[][3] = {{255, 48, 85}, {255, 64, 141}, {255, 96, 224}, {255, 108, 243},
                           {128, 115, 142}, {128, 120, 213}, {128, 124, 255}, {0, 127, 255}, {255, 25, 0}, {255, 26, 1}};
  for (const auto& c : checks) EXPECT_EQ(t[c[0] * 128 + c[1]], c[2]) << "grey " << c[0] << " level " << c[1];
  // A higher level must never give a darker grey. Comparing indices proves that only because they
  // rise with brightness in this palette.
  for (int n = 0; n < 256; ++n)
    for (int l = 1; l < 128; ++l) ASSERT_GE(t[n * 128 + l], t[n * 128 + l - 1]) << n << " " << l;
}

TEST(ReflectionTable, MatchesTheLiteralTable) {
  for (const Palette& p : varied_palettes()) {
    std::uint8_t* fast = make_reflection_table(p.data());
    const auto slow = ref::reflection_table(p.data());
    ASSERT_EQ(std::memcmp(fast, slow.data(), slow.size()), 0);
  }
}

TEST(ReflectionTable, BlendsHalfAndHalf) {
  Palette p(768);
  // Odd entries are all (255, 0, 0). Entries 1 and 3 are replaced below, so 5 is the lowest left,
  // which is why the pair (7, 7) must give 5.
  for (int k = 0; k < 256; ++k) set_entry(p, k, 255, k % 2 ? 0 : 40, 0);  // reds, far from the greys
  set_entry(p, 0, 0, 0, 0);
  set_entry(p, 1, 255, 255, 255);
  set_entry(p, 2, 127, 127, 127);
  set_entry(p, 3, 128, 128, 128);
  const std::uint8_t* t = make_reflection_table(p.data());
  // The index is a + 256 * b. With black as a the blend is 127 * 255 / 255 = 127, and with white
  // as a it is 128 * 255 / 255 = 128.
  EXPECT_EQ(t[0 + 256 * 1], 2);  // black as a: (127, 127, 127)
  EXPECT_EQ(t[1 + 256 * 0], 3);  // white as a: (128, 128, 128)
  // A colour with itself is its first entry of that colour.
  EXPECT_EQ(t[2 + 256 * 2], 2);
  EXPECT_EQ(t[5 + 256 * 5], 5);
  EXPECT_EQ(t[7 + 256 * 7], 5);  // entry 7 repeats entry 5's colour
}

}  // namespace
