// Every picture of the generated pack through the project's own GIF loader,
// compared pixel for pixel with giflib.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif_read.h"
#include "image/image.h"
#include "pack/pack.h"

namespace {

// Decodes each GIF of the pack twice, with load_image through the opened pack and with giflib from
// the same slot of the bytes read here, and expects equal sizes, indices and palettes.
TEST(ContentPackImages, ProjectDecoderAndGiflibAgree) {
  const std::string path = std::string(TULM_DATA_DIR) + "/tulm.dat";
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // subspan does not check its bounds, so the file's size is settled before a slot is cut from it.
  ASSERT_EQ(bytes.size(), 383909u);
  pack_open_directory_at(path.c_str());
  for (const PackEntry& e : PackDirectory) {
    std::string name = e.name;
    if (!name.ends_with(".gif")) continue;
    GiflibPicture ref = giflib_decode(std::span<const std::uint8_t>(bytes).subspan(
        static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size)));
    ASSERT_TRUE(ref.ok) << name;
    Image* img = load_image(e.name);
    ASSERT_NE(img, nullptr) << name;
    EXPECT_EQ(img->width, ref.width) << name;
    EXPECT_EQ(img->height, ref.height) << name;
    EXPECT_EQ(img->colour_count, 256) << name;
    EXPECT_EQ(img->transparent, -1) << name;
    // std::equal below gets no end for img->pixels and reads as many entries as ref.pixels holds,
    // so a mismatch has to stop the test here.
    ASSERT_EQ(static_cast<std::size_t>(img->width) * img->height, ref.pixels.size()) << name;
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), img->pixels)) << name;
    EXPECT_TRUE(std::equal(ref.palette.begin(), ref.palette.end(), img->palette)) << name;
  }
  pack_close();
}

}  // namespace
