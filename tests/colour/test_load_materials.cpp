/*
 * Checks load_materials end to end: pictures are encoded as GIF files, written into a pack file on
 * disk and loaded back through material file names. SetUp places the two pictures at the offsets
 * that the pack directory gives, and TearDown closes the pack before removing its temporary
 * directory. The tests compare the loaded maps with the source pixels kept in the fixture and read
 * MessageBuffer for the outcome.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "base/messages.h"
#include "fixtures.h"
#include "image/image.h"
#include "pack/pack.h"
#include "support/pack_entries.h"
#include "support/tempdir.h"

namespace {

// A GIF89a file with a 256-colour global table, its pixels written as plain
// 9-bit codes with a clear code every 250 codes so the code size never grows.
std::vector<std::uint8_t> gif_encode(int width, int height, const Palette& palette, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&out](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 255));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  // The low three bits of 0xF7 are 7, which announces 2^(7 + 1) = 256 colours, so palette must
  // hold exactly 768 bytes.
  out.insert(out.end(), {0xF7, 0, 0});
  out.insert(out.end(), palette.begin(), palette.end());
  out.push_back(',');
  word(0);
  word(0);
  word(width);
  word(height);
  out.push_back(0);
  out.push_back(8);  // minimum code size
  std::vector<std::uint8_t> codes;
  std::uint32_t bits = 0;
  int count = 0;
  // Packs codes lowest bit first. At most 7 bits are left over between calls, so bits never holds
  // more than 16.
  auto put = [&](int code) {
    bits |= static_cast<std::uint32_t>(code) << count;
    count += 9;
    while (count >= 8) {
      codes.push_back(static_cast<std::uint8_t>(bits & 255));
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::size_t n = 0; n < pixels.size(); ++n) {
    // Code 256 clears the decoder's table. A run of 250 codes adds at most 249 entries from 258
    // on, up to 506, which still fits in 9 bits.
    if (n % 250 == 0) put(256);
    put(pixels[n]);
  }
  put(257);
  // The end code can stop inside a byte; without this flush its last bits would be lost.
  if (count > 0) codes.push_back(static_cast<std::uint8_t>(bits & 255));
  // Each block length is a single byte, hence the limit of 255. The zero length after the loop
  // ends the list.
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t size = std::min<std::size_t>(255, codes.size() - at);
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + size));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

class LoadMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempdir_make("tulm-colour");
    std::vector<std::uint8_t> pack(kPackTotalSize, 0);
    // t1.gif: 64 x 32, pixel value = column + row; t2.gif: 16 x 16 with one bright pixel.
    texture_.assign(64 * 32, 0);
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 64; ++c) texture_[r * 64 + c] = static_cast<std::uint8_t>(c + r);
    bump_.assign(16 * 16, 0);
    bump_[4 * 16 + 8] = 255;
    place(pack, "t1.gif", gif_encode(64, 32, palette_grey(), texture_));
    place(pack, "t2.gif", gif_encode(16, 16, palette_grey(), bump_));
    path_ = (dir_.path / "tulm.dat").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the pack is opened.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), static_cast<long>(pack.size()));
    pack_open_directory_at(path_.c_str());
  }
  void TearDown() override {
    pack_close();
    tempdir_remove(dir_);
  }
  static void place(std::vector<std::uint8_t>& pack, const char* name, const std::vector<std::uint8_t>& file) {
    const int index = pack_entry_index(name);
    // A failed ASSERT returns from place alone, so SetUp carries on after it.
    ASSERT_GE(index, 0) << name;
    const PackEntry& e = PackDirectory[index];
    ASSERT_LE(file.size(), static_cast<std::size_t>(e.size)) << name;
    std::copy(file.begin(), file.end(), pack.begin() + e.offset);
  }
  TempDir dir_;
  std::string path_;
  std::vector<std::uint8_t> texture_, bump_;
};

TEST_F(LoadMaterials, LoadsGifMapsInAnyCaseAndResamplesThem) {
  TestScene s;
  s.materials.resize(4);
  // String literals must not be written to, so the loader may not fold the case of a name in
  // place.
  s.materials[0].texture_file = const_cast<char*>("T1.Gif");
  s.materials[0].bump_file = const_cast<char*>("t2.GIF");
  s.materials[0].reflection_file = const_cast<char*>("t1.png");
  s.materials[1].bump_file = const_cast<char*>("t2.gif");  // only a bump map
  s.materials[2].texture_file = const_cast<char*>("missing.gif");
  s.materials[2].reflection_file = const_cast<char*>("T1.PCX");
  s.materials[3].reflection_file = const_cast<char*>("t1.gif");
  scene_bind(s);
  load_materials(&s.scene);

  const Material& a = s.materials[0];
  ASSERT_NE(a.texture, nullptr);
  ASSERT_EQ(a.texture->width, 256);
  ASSERT_EQ(a.texture->height, 256);
  // 64 x 32 grows by 4 across and 8 down: row 80, column 12 must show source row 10, column 3,
  // whose value is 13.
  for (int r = 0; r < 256; r += 5)
    for (int c = 0; c < 256; c += 3) ASSERT_EQ(a.texture->pixels[r * 256 + c], texture_[(r / 8) * 64 + c / 4]) << r << " " << c;
  ASSERT_NE(a.bump, nullptr);
  ASSERT_NE(a.bump_table, nullptr);
  EXPECT_EQ(a.reflection, nullptr);
  // The bright bump pixel covers rows 64..79 and columns 128..143 after resampling.
  EXPECT_EQ(a.bump_table[63 * 256 + 130], -255 * 512);
  // An entry is (above - below) * 512 + (left - right) * 2. Row 80 has the bright pixel above it,
  // and column 144 has it on its left.
  EXPECT_EQ(a.bump_table[80 * 256 + 130], 255 * 512);
  EXPECT_EQ(a.bump_table[70 * 256 + 127], -510);
  EXPECT_EQ(a.bump_table[70 * 256 + 144], 510);
  EXPECT_EQ(a.bump_table[70 * 256 + 135], 0);

  const Material& b = s.materials[1];
  EXPECT_EQ(b.texture, nullptr);
  EXPECT_EQ(b.reflection, nullptr);
  ASSERT_NE(b.bump, nullptr);
  ASSERT_NE(b.bump_table, nullptr);
  EXPECT_EQ(std::memcmp(b.bump_table, a.bump_table, kBumpTableEntries * sizeof(std::int32_t)), 0);

  EXPECT_EQ(s.materials[2].texture, nullptr);
  EXPECT_EQ(s.materials[2].reflection, nullptr);
  EXPECT_EQ(s.materials[2].bump_table, nullptr);
  ASSERT_NE(s.materials[3].reflection, nullptr);
  // The buffer keeps only the latest outcome: the failures of material 2 no longer show once
  // material 3's map is loaded.
  EXPECT_STREQ(MessageBuffer, "(ok)..");
}

TEST_F(LoadMaterials, ReportsEachNameAndItsOutcome) {
  TestScene s;
  s.materials.resize(1);
  s.materials[0].texture_file = const_cast<char*>("t1.pcx");
  scene_bind(s);
  load_materials(&s.scene);
  EXPECT_STREQ(MessageBuffer, "(error)..");
  EXPECT_EQ(s.materials[0].texture, nullptr);
}

}  // namespace
