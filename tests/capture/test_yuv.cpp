// The video's pictures: palette colours as limited-range Y'CbCr of the
// standard the output size calls for, chroma as the mean of the pixels it
// covers, and enlargement exactly as if the enlarged picture were converted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "capture/yuv.h"

namespace {

using Palette = std::array<std::uint8_t, 768>;

struct Colour {
  const char* name;
  std::uint8_t r, g, b;
  int y601, cb601, cr601;  // the textbook values, rounded
  int y709, cb709, cr709;
};

constexpr Colour kColours[] = {
    {"black", 0, 0, 0, 16, 128, 128, 16, 128, 128},
    {"white", 255, 255, 255, 235, 128, 128, 235, 128, 128},
    {"red", 255, 0, 0, 81, 90, 240, 63, 102, 240},
    {"green", 0, 255, 0, 145, 54, 34, 173, 42, 26},
    {"blue", 0, 0, 255, 41, 240, 110, 32, 240, 118},
};

Palette palette_of(std::initializer_list<Colour> colours) {
  Palette p{};
  int i = 0;
  for (const Colour& c : colours) {
    p[3 * i] = c.r;
    p[3 * i + 1] = c.g;
    p[3 * i + 2] = c.b;
    ++i;
  }
  return p;
}

// A picture of one colour, index 0 of a palette holding only it.
std::vector<std::uint8_t> solid(const Colour& c, int width, int height, int scale, int& luma_size) {
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
  std::vector<std::uint8_t> out;
  yuv420_from_picture(pixels, width, height, palette_of({c}), scale, out);
  luma_size = width * scale * height * scale;
  return out;
}

TEST(Yuv, ColoursFollowTheStandardOfTheOutputSize) {
  for (const Colour& c : kColours) {
    // 480 rows: BT.601. 720 rows, reached by scaling too: BT.709.
    for (const auto& [width, height, scale, hd] :
         {std::tuple{4, 480, 1, false}, std::tuple{4, 718, 1, false}, std::tuple{4, 720, 1, true},
          std::tuple{2, 360, 2, true}, std::tuple{2, 240, 3, true}}) {
      int luma = 0;
      const std::vector<std::uint8_t> out = solid(c, width, height, scale, luma);
      ASSERT_EQ(out.size(), yuv420_size(width * scale, height * scale));
      const int y = hd ? c.y709 : c.y601, cb = hd ? c.cb709 : c.cb601, cr = hd ? c.cr709 : c.cr601;
      for (int i = 0; i < luma; ++i) ASSERT_EQ(out[i], y) << c.name << " at " << height * scale << " rows";
      for (int i = 0; i < luma / 4; ++i) {
        ASSERT_EQ(out[luma + i], cb) << c.name << " at " << height * scale << " rows";
        ASSERT_EQ(out[luma + luma / 4 + i], cr) << c.name << " at " << height * scale << " rows";
      }
    }
  }
}

TEST(Yuv, PlanesAreLumaThenHalfSizedCbAndCr) {
  EXPECT_EQ(yuv420_size(640, 480), 640u * 480 * 3 / 2);
  EXPECT_EQ(yuv420_size(1920, 1440), 1920u * 1440 * 3 / 2);

  // One 2x2 block of black, white (top), red, blue (bottom): four lumas and
  // one chroma sample, the rounded mean of the four.
  const Palette p = palette_of({kColours[0], kColours[1], kColours[2], kColours[4]});
  const std::vector<std::uint8_t> pixels = {0, 1, 2, 3};
  std::vector<std::uint8_t> out;
  yuv420_from_picture(pixels, 2, 2, p, 1, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{16, 235, 81, 41, (128 + 128 + 90 + 240 + 2) / 4,
                                            (128 + 128 + 240 + 110 + 2) / 4}));

  // The output is resized to each picture, also when it held a larger one.
  yuv420_from_picture(pixels, 2, 2, p, 3, out);
  EXPECT_EQ(out.size(), yuv420_size(6, 6));
  yuv420_from_picture(pixels, 2, 2, p, 1, out);
  EXPECT_EQ(out.size(), 6u);
}

// Nearest neighbour by hand: every pixel `scale` times across and down.
std::vector<std::uint8_t> enlarged(const std::vector<std::uint8_t>& pixels, int width, int height, int scale) {
  std::vector<std::uint8_t> big(static_cast<std::size_t>(width) * scale * height * scale);
  for (int y = 0; y < height * scale; ++y)
    for (int x = 0; x < width * scale; ++x)
      big[static_cast<std::size_t>(y) * width * scale + x] = pixels[static_cast<std::size_t>(y / scale) * width + x / scale];
  return big;
}

// Converting at a scale gives the bytes of converting the enlarged picture
// at 1x, for every scale and for source sizes odd and even (chroma samples
// then straddle two source pixels).
TEST(Yuv, ScalingIsConvertingTheEnlargedPicture) {
  Palette palette;
  std::uint32_t x = 7;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(x >> 24);
  };
  for (std::uint8_t& v : palette) v = next();
  struct Size {
    int width, height;
    std::vector<int> scales;
  };
  const Size sizes[] = {{10, 6, {1, 2, 3, 4, 5, 6}}, {5, 3, {2, 4, 6}}, {7, 250, {2, 4}}};
  for (const Size& s : sizes) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(s.width) * s.height);
    for (std::uint8_t& v : pixels) v = next();
    for (int scale : s.scales) {
      std::vector<std::uint8_t> scaled, plain;
      yuv420_from_picture(pixels, s.width, s.height, palette, scale, scaled);
      const std::vector<std::uint8_t> big = enlarged(pixels, s.width, s.height, scale);
      yuv420_from_picture(big, s.width * scale, s.height * scale, palette, 1, plain);
      ASSERT_EQ(scaled.size(), plain.size());
      for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(scaled[i], plain[i]) << s.width << "x" << s.height << " at " << scale << ": byte " << i;
    }
  }
}

}  // namespace
