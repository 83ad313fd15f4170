// The GIF encoder against giflib: every kind of input must come back exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "gif_read.h"
#include "gif_writer.h"
#include "show_palette.h"

namespace {

Canvas noise(int w, int h, int alphabet, std::uint32_t seed) {
  Canvas c = canvas_make(w, h, 0);
  for (auto& p : c.pixels) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>((seed >> 16) % static_cast<std::uint32_t>(alphabet));
  }
  return c;
}

struct Case {
  const char* name;
  Canvas picture;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"one pixel", canvas_make(1, 1, 7)});
  out.push_back({"one colour, long runs", canvas_make(640, 480, 5)});
  // Full-range noise fills the dictionary again and again: clear codes at 12 bits.
  out.push_back({"noise of 256 values", noise(300, 300, 256, 1)});
  out.push_back({"noise of 3 values", noise(211, 97, 3, 2)});
  Canvas ramp = canvas_make(256, 64, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) ramp.pixels[y * 256 + x] = static_cast<std::uint8_t>(x ^ y);
  out.push_back({"every value, xor pattern", ramp});
  Canvas dither = canvas_make(513, 77, 0);
  vertical_gradient(dither, 0, 0, 513, 77, 100, 40, 0.0, 1.0, 3);
  out.push_back({"dithered bands", dither});
  out.push_back({"top value only", canvas_make(33, 5, 255)});
  return out;
}

TEST(GifWriter, GiflibDecodesEveryCaseToTheSamePixels) {
  Palette pal = make_show_palette();
  for (const Case& c : cases()) {
    std::vector<std::uint8_t> file = gif_encode(c.picture, pal);
    GiflibPicture back = giflib_decode(file);
    ASSERT_TRUE(back.ok) << c.name;
    EXPECT_EQ(back.width, c.picture.width) << c.name;
    EXPECT_EQ(back.height, c.picture.height) << c.name;
    EXPECT_TRUE(back.pixels == c.picture.pixels) << c.name;
    EXPECT_TRUE(std::equal(pal.begin(), pal.end(), back.palette.begin(), back.palette.end())) << c.name;
  }
}

TEST(GifWriter, EveryLengthAcrossTheCodeWidthSteps) {
  // Short random rows of a small alphabet cross the 9/10/11/12-bit steps at
  // every possible phase; any off-by-one in the widening shows up here.
  Palette pal = make_show_palette();
  for (int w = 1; w <= 5000; w += 37) {
    Canvas c = noise(w, 3, 4 + w % 200, static_cast<std::uint32_t>(w));
    GiflibPicture back = giflib_decode(gif_encode(c, pal));
    ASSERT_TRUE(back.ok) << "width " << w;
    ASSERT_TRUE(back.pixels == c.pixels) << "width " << w;
  }
}

TEST(GifWriter, FileFramingIsPlainGif89aWithAGlobalTable) {
  Palette pal = make_show_palette();
  Canvas c = noise(70, 40, 256, 9);
  std::vector<std::uint8_t> f = gif_encode(c, pal);
  ASSERT_GT(f.size(), 13u + 768u + 10u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
  EXPECT_EQ(f[4 + 6] & 0x87, 0x87);  // global table of 256 entries
  EXPECT_EQ(f[12], 0);               // aspect byte
  EXPECT_EQ(f[13 + 768], ',');
  EXPECT_EQ(f[13 + 768 + 9] & 0xC0, 0);  // no local table, not interlaced
  EXPECT_EQ(f[13 + 768 + 10], 8);        // minimum code size
  EXPECT_EQ(f.back(), ';');
  // Walk the sub-blocks: they must end exactly before the trailer.
  std::size_t at = 13 + 768 + 11;
  while (at < f.size() && f[at] != 0) at += 1 + f[at];
  EXPECT_EQ(at + 2, f.size());
}

TEST(GifWriter, BytesAfterTheTrailerAreIgnored) {
  Palette pal = make_show_palette();
  Canvas c = noise(64, 64, 16, 4);
  std::vector<std::uint8_t> f = gif_encode(c, pal);
  f.resize(f.size() + 1000, 0);
  GiflibPicture back = giflib_decode(f);
  ASSERT_TRUE(back.ok);
  EXPECT_TRUE(back.pixels == c.pixels);
}

}  // namespace
