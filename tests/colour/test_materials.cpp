/*
 * Checks the material side of the colour code: telling picture kinds by file name, building bump
 * tables, resampling pictures to 256 x 256 and remapping pixels to a shared palette. Many expected
 * values are worked out by hand from small or plain pictures, and one remap case is compared with
 * the slow search in reference.h. The test owns the pictures, while the functions under test work
 * on the image views inside them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "base/messages.h"
#include "fixtures.h"
#include "reference.h"

namespace {

// Only the last three characters decide, so a name needs no dot: "gif" and "t1gif" count as 2.
// Shorter names, other endings and null give 0.
TEST(FileKind, LastThreeCharactersInAnyCase) {
  const struct {
    const char* name;
    int kind;
  } cases[] = {
      {"t1.gif", 2}, {"T1.GIF", 2}, {"t1.Gif", 2}, {"x.gIf", 2}, {"gif", 2},    {"a.png", 1}, {"A.PnG", 1},
      {"b.pcx", 3},  {"B.PCX", 3},  {"c.jpg", 0},  {"gif.txt", 0}, {"if", 0},  {"", 0},      {"t1.gi", 0},
      {"t1gif", 2},  {"tga", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(file_kind(c.name), c.kind) << c.name;
  EXPECT_EQ(file_kind(nullptr), 0);
}

// Entry (r, c) at r * 256 + c.
int bump_at(const std::int32_t* t, int r, int c) { return t[r * 256 + c]; }

TEST(BumpTable, SlopesOfASinglePixel) {
  TestPicture b = picture_make(256, 256, palette_grey());
  // An entry is (above - below) * 512 + (left - right) * 2, so 255 gives 130560 vertically and 510
  // horizontally. The pixel's own value takes no part, which leaves only its four neighbours
  // non-zero.
  b.pixels[10 * 256 + 20] = 255;
  const std::int32_t* t = make_bump_table(&b.image);
  EXPECT_EQ(bump_at(t, 9, 20), -130560);
  EXPECT_EQ(bump_at(t, 11, 20), 130560);
  EXPECT_EQ(bump_at(t, 10, 19), -510);
  EXPECT_EQ(bump_at(t, 10, 21), 510);
  int non_zero = 0;
  for (std::size_t n = 0; n < kBumpTableEntries; ++n) non_zero += t[n] != 0;
  EXPECT_EQ(non_zero, 4);
}

TEST(BumpTable, EdgesAndTheNextRow) {
  std::mt19937 rng(4);
  TestPicture flat = picture_make(256, 256, palette_grey());
  std::memset(flat.pixels.data(), 77, flat.pixels.size());
  const std::int32_t* t = make_bump_table(&flat.image);
  // Computed entries of a constant picture are 0; so are the entries past the
  // picture's last byte: they see 0 there, not 77.
  for (int r = 1; r < 255; ++r)
    for (int c = 1; c < 255; ++c) ASSERT_EQ(bump_at(t, r, c), 0);
  for (int c = 1; c < 255; ++c) EXPECT_EQ(bump_at(t, 255, c), 77 * 512) << c;
  for (int r = 1; r < 255; ++r) EXPECT_EQ(bump_at(t, r, 255), 0) << r;  // next row's column 0 is 77 too
  // Both the row below and the right neighbour, byte 65536, lie past the end and read as 0: 39424
  // + 154.
  EXPECT_EQ(bump_at(t, 255, 255), 77 * 512 + 77 * 2);

  TestPicture noise = picture_make(256, 256, palette_grey());
  pixels_random(noise, rng);
  const std::int32_t* u = make_bump_table(&noise.image);
  for (int n = 0; n < 256; ++n) {
    // Row 0 and column 0 are not computed and stay 0 even on noise.
    EXPECT_EQ(u[n], 0);        // row 0
    EXPECT_EQ(u[n * 256], 0);  // column 0
  }
  // The right neighbour of column 255 is column 0 of the next row.
  const auto& p = noise.pixels;
  EXPECT_EQ(bump_at(u, 40, 255), (p[39 * 256 + 255] - p[41 * 256 + 255]) * 512 + (p[40 * 256 + 254] - p[41 * 256]) * 2);
}

TEST(BumpTable, OtherSizesAreResampled) {
  TestPicture small = picture_make(128, 64, palette_grey());
  small.pixels[5 * 128 + 10] = 200;  // covers rows 20..23, columns 20..21 when resampled
  const std::int32_t* t = make_bump_table(&small.image);
  EXPECT_EQ(small.image.width, 128);  // the caller's picture is left alone
  EXPECT_EQ(bump_at(t, 19, 20), -200 * 512);
  EXPECT_EQ(bump_at(t, 24, 21), 200 * 512);
  EXPECT_EQ(bump_at(t, 21, 19), -400);
  EXPECT_EQ(bump_at(t, 21, 22), 400);
}

TEST(ResamplePicture, NearestNeighbourTo256) {
  TestPicture p = picture_make(3, 2, palette_grey());
  for (int n = 0; n < 6; ++n) p.pixels[n] = static_cast<std::uint8_t>(n + 1);
  // The source column is x * 3 / 256 rounded down: 85 gives 0, 86 gives 1 and 255 gives 2. Rows
  // use y * 2 / 256, so row 128 is the first to show the second source row.
  resample_picture(&p.image);
  ASSERT_EQ(p.image.width, 256);
  ASSERT_EQ(p.image.height, 256);
  // The vector still holds 6 bytes, so the result has to be read through image.pixels.
  EXPECT_EQ(p.image.pixels[0], 1);
  EXPECT_EQ(p.image.pixels[85], 1);
  EXPECT_EQ(p.image.pixels[86], 2);
  EXPECT_EQ(p.image.pixels[255], 3);
  EXPECT_EQ(p.image.pixels[128 * 256 + 255], 6);
  EXPECT_EQ(p.image.pixels[127 * 256], 1);

  // A picture without pixels becomes 65536 zeros.
  TestPicture empty = picture_make(0, 0, palette_grey());
  resample_picture(&empty.image);
  ASSERT_EQ(empty.image.width, 256);
  for (int n = 0; n < 65536; ++n) ASSERT_EQ(empty.image.pixels[n], 0);
}

TEST(RemapImage, EqualPaletteKeepsPixelsAndTiesGoLow) {
  std::mt19937 rng(8);
  // No two greys are equal, so each index is its own nearest entry.
  Palette shared = palette_grey();
  TestPicture same = picture_make(256, 256, shared);
  pixels_random(same, rng);
  const auto before = same.pixels;
  remap_image(&same.image, shared.data());
  EXPECT_EQ(same.pixels, before);

  // A picture colour half way between two shared entries takes the lower.
  Palette two(768, 0);
  two[10 * 3] = 100;  // entry 10: (100, 0, 0)
  two[11 * 3] = 110;  // entry 11: (110, 0, 0)
  for (int k = 12; k < 256; ++k) two[k * 3 + 2] = 255;
  // 105 is 5 away from both 100 and 110, so it takes entry 10; 109 is nearer to 110 and takes 11.
  // Black takes entry 0, the first of ten black entries.
  TestPicture p = picture_make(4, 1, Palette{105, 0, 0, 109, 0, 0, 0, 0, 0});
  p.pixels = {0, 1, 2, 200};  // 200 lies past the picture's 3 colours: black
  // The assignment to the vector may have moved its buffer, so the image is bound again.
  picture_bind(p);
  const Palette own = p.palette;
  remap_image(&p.image, two.data());
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{10, 11, 0, 0}));
  // Only the indices are rewritten; the picture keeps its own palette.
  EXPECT_EQ(p.palette, own);
}

TEST(RemapImage, MatchesTheLiteralSearchPerPixel) {
  std::mt19937 rng(13);
  const Palette shared = palette_near(rng);
  TestPicture p = picture_make(200, 100, palette_random(rng));
  pixels_random(p, rng);
  const auto before = p.pixels;
  remap_image(&p.image, shared.data());
  for (std::size_t n = 0; n < before.size(); ++n) {
    const int k = before[n];
    ASSERT_EQ(p.pixels[n], ref::nearest(shared.data(), p.palette[k * 3], p.palette[k * 3 + 1], p.palette[k * 3 + 2]));
  }
}

TEST(RemapTextures, RemapsTexturesAndReflectionsNotBumps) {
  Palette shared(768, 0);
  // Red 3 sits at entry 252 here. No index maps to itself, since k = 255 - k has no whole
  // solution, so a pixel left alone cannot pass.
  for (int k = 0; k < 256; ++k) shared[k * 3] = static_cast<std::uint8_t>(255 - k);  // reversed reds
  Palette reds(768, 0);
  for (int k = 0; k < 256; ++k) reds[k * 3] = static_cast<std::uint8_t>(k);
  TestPicture tex = picture_make(256, 256, reds), refl = picture_make(256, 256, reds), bump = picture_make(256, 256, reds);
  for (auto* p : {&tex, &refl, &bump}) {
    std::memset(p->pixels.data(), 3, p->pixels.size());
  }
  TestScene s;
  s.materials.resize(2);
  s.materials[0].texture = &tex.image;
  s.materials[0].texture_file = const_cast<char*>("t1.gif");
  s.materials[0].bump = &bump.image;
  s.materials[1].reflection = &refl.image;
  s.materials[1].reflection_file = const_cast<char*>("t2.gif");
  scene_bind(s);
  remap_textures(&s.scene, shared.data());
  EXPECT_EQ(tex.pixels[0], 252);
  EXPECT_EQ(refl.pixels[65535], 252);
  EXPECT_EQ(bump.pixels[0], 3);
  EXPECT_STREQ(MessageBuffer, "OK\n");
}

}  // namespace
