// The CPU scaler against the rule the display tests read back from the
// screen (screen_check.h), at whole and other factors, without a display.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/sharp_scale.h"
#include "screen_check.h"

namespace {

TEST(SharpScale, EverySizeFollowsTheSharpRule) {
  std::vector<std::uint8_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = pattern_index(x, y);
  std::array<std::uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i)
    colours[i] = 0xFF000000u | static_cast<std::uint32_t>(pattern_component(i, 0)) << 16 |
                 static_cast<std::uint32_t>(pattern_component(i, 1)) << 8 | pattern_component(i, 2);
  std::vector<std::uint32_t> source(640 * 480);
  for (int i = 0; i < 640 * 480; ++i) source[i] = colours[pixels[i]] & 0xFFFFFF;

  const std::pair<int, int> sizes[] = {{640, 480},  {1280, 960},  {1440, 1080}, {2880, 2160},
                                       {800, 600},  {700, 525},   {1001, 751},  {320, 240}};
  SharpScaler scaler;
  for (auto [w, h] : sizes) {
    sharp_scaler_setup(scaler, 640, 480, w, h);
    // A border of 3 pixels around the picture must stay as it was (black).
    Shot s;
    s.width = w + 6;
    s.height = h + 6;
    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    for (int pass = 0; pass < 2; ++pass)  // the second run reuses the scaler
      sharp_scale(scaler, pixels.data(), colours.data(),
                  reinterpret_cast<std::uint8_t*>(s.pixels.data() + 3 * s.width + 3), s.width * 4);
    for (std::uint32_t& p : s.pixels) p &= 0xFFFFFF;
    EXPECT_EQ(check_sharp_picture(s, Box{3, 3, w, h}, source), "") << w << "x" << h;
  }
}

}  // namespace
