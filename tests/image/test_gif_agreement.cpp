// Files written by real encoders (giflib's EGif functions, ImageMagick)
// decode to the same pixels, palette and transparent index as with giflib's
// DGifSlurp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "giflib_io.h"
#include "image/image.h"
#include "support/tempdir.h"

namespace {

// Smooth areas with noise and runs, the way pictures and sprites look, in
// colours 0 .. 2^bits - 1.
std::vector<std::uint8_t> picture_pixels(int width, int height, int bits, unsigned seed) {
  // The standard fixes mt19937's output for a given seed, and plain % is used instead of a library
  // distribution, so a seed gives the same picture with every standard library.
  std::mt19937 rng(seed);
  const int colours = 1 << bits;
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A slanted gradient with jitter of 0 to 2: at x = 10, y = 5 it is 40 / 5 = 8, so v is 8, 9
      // or 10.
      int v = (x * 3 + y * 2) / 5 + static_cast<int>(rng() % 3);
      // Patches are 7 wide and 5 high, one in four along each diagonal step: x 0-6, y 0-4 is
      // noisy, the next three to the right are not. The extra draw happens only here, so changing
      // the patch layout also shifts the jitter of later pixels.
      if ((x / 7 + y / 5) % 4 == 0) v = static_cast<int>(rng() % 256);  // noisy patches
      // The modulo keeps each index inside the colour table; with 1 bit, v = 9 becomes 1.
      p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v % colours);
    }
  return p;
}

// Returns void because the ASSERT_ macros leave the function with a bare return.
void expect_same_as_giflib(const std::vector<std::uint8_t>& file, const std::string& what) {
  GiflibDecoded reference = giflib_decode(file.data(), file.size());
  ASSERT_TRUE(reference.ok) << what << ": giflib cannot read the file";
  Image* image = gif_decode_bytes(file);
  ASSERT_NE(image, nullptr) << what;
  EXPECT_EQ(image->format, 1) << what;
  EXPECT_EQ(image->width, reference.width) << what;
  EXPECT_EQ(image->height, reference.height) << what;
  EXPECT_EQ(image->colour_count, reference.colour_count) << what;
  EXPECT_EQ(image->transparent, reference.transparent) << what;
  // Three bytes per colour; comparing whole vectors makes a differing length fail as well.
  EXPECT_EQ(std::vector<std::uint8_t>(image->palette, image->palette + image->colour_count * 3), reference.palette)
      << what;
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  // Fatal, because the loop below indexes both pixel arrays up to count.
  ASSERT_EQ(count, reference.pixels.size()) << what;
  std::size_t first_difference = count;
  // Stops at the first mismatch; a value still equal to count means there was none. In a 640 wide
  // picture, index 1283 is row 2, column 3.
  for (std::size_t i = 0; i < count && first_difference == count; ++i)
    if (image->pixels[i] != reference.pixels[i]) first_difference = i;
  EXPECT_EQ(first_difference, count) << what << ": first different pixel (of " << count << ")";
  image_free(image);
}

std::string describe(const GiflibPicture& p) {
  std::string s = std::to_string(p.width) + "x" + std::to_string(p.height) + " bits " + std::to_string(p.bits);
  if (p.local_bits) s += " local " + std::to_string(p.local_bits);
  if (p.interlaced) s += " interlaced";
  // Index 0 is a valid transparent colour, so only negative values mean none.
  if (p.transparent >= 0) s += " transparent " + std::to_string(p.transparent);
  if (p.comment) s += " comment";
  if (p.application) s += " application";
  if (!p.version89) s += " 87a";
  return s;
}

TEST(GifAgreement, GiflibEncodedFiles) {
  struct Case {
    int width, height, bits, local_bits;
    bool interlaced;
    int transparent;
    bool comment, application, version89;
  };
  // A local_bits of 0 means no local table, and transparent -1 none. The 87a rows ask for no
  // transparency, comment or application block, since those extensions belong to 89a. The
  // interlaced 7x4 row leaves the second pass, which starts at row 4, without rows.
  const std::vector<Case> cases = {
      {1, 1, 1, 0, false, -1, false, false, false},
      {3, 7, 2, 0, true, -1, false, false, true},
      {17, 5, 3, 0, false, -1, true, false, true},
      {31, 33, 4, 0, false, 5, false, true, true},
      {64, 2, 5, 7, false, -1, false, false, true},
      {101, 77, 6, 0, true, 63, true, false, true},
      {255, 3, 7, 0, false, -1, false, false, false},
      {640, 480, 8, 0, false, -1, false, false, true},
      {100, 600, 8, 3, true, 2, true, true, true},  // 8-colour local table under a 256-colour global one
      {1, 300, 8, 0, true, -1, false, false, true},
      {7, 4, 1, 0, true, 0, false, false, true},
      {300, 300, 8, 0, false, 255, false, false, true},
      {65, 129, 2, 8, true, -1, false, true, true},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    GiflibPicture p;
    p.width = c.width;
    p.height = c.height;
    p.bits = c.bits;
    p.local_bits = c.local_bits;
    p.interlaced = c.interlaced;
    p.transparent = c.transparent;
    p.comment = c.comment;
    p.application = c.application;
    p.version89 = c.version89;
    // Indices must fit the table that applies to the image: the 100x600 case has a 3-bit local
    // table, so its pixels stay within 0-7.
    p.pixels = picture_pixels(c.width, c.height, c.local_bits ? c.local_bits : c.bits, seed++);
    GifBytes file = giflib_encode(p);
    ASSERT_FALSE(file.empty()) << describe(p);
    expect_same_as_giflib(file, describe(p));
    // The pixels are also the ones that went in.
    Image* image = gif_decode_bytes(file);
    // Agreement with giflib alone would still pass if both decoders made the same mistake.
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels, image->pixels + p.pixels.size()), p.pixels) << describe(p);
    image_free(image);
  }
}

TEST(GifAgreement, ImageMagickWrittenFiles) {
  const char* convert = "/usr/bin/convert";
  // The skip returns from the test before a folder is made or a command run.
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
  ScopedTempDir dir("tulm-gif-im");
  struct Case {
    const char* name;
    const char* arguments;
  };
  const Case cases[] = {
      {"gradient", "-size 61x43 gradient:red-blue -colors 200"},
      {"rose interlaced", "rose: -colors 16 -interlace GIF"},
      {"logo", "logo:"},
      {"checker two colours", "-size 37x19 pattern:checkerboard -colors 2"},
      {"plasma 256 colours", "-seed 4 -size 90x70 plasma:fractal -colors 256"},
      {"transparent", "-size 40x30 xc:white -fill red -draw 'circle 20,15 20,5' -transparent white"},
      {"commented", "-size 33x65 gradient:yellow-navy -colors 8 -set comment 'a comment block'"},
      {"one colour odd size", "-size 5x3 xc:orange"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir.path / "picture.gif").string();
    // The cases share one path, so the old file goes first and cannot be taken for this round's
    // output.
    std::filesystem::remove(path);
    // A shell parses this line, which is why the arguments carry their own quotes around the -draw
    // and comment texts.
    const std::string command = std::string(convert) + " " + c.arguments + " " + path + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << c.name << ": " << command;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The signature and screen descriptor take 6 + 7 = 13 bytes, so a longer file holds more than
    // its header.
    ASSERT_GT(file.size(), 13u) << c.name;
    expect_same_as_giflib(file, c.name);
  }
}

}  // namespace
