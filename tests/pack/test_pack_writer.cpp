// The shared pack writer: entry kinds, refusals, the ends of GIF and 3DS
// contents inside padded slots, and the laid-out pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pack/pack_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A GIF file from its parts: header, screen descriptor (global table of 2
// colours), then `blocks` as given, then the trailer.
Bytes gif_with(const Bytes& blocks) {
  // The flag byte 0x80 announces a global table of the smallest size, two colours of three bytes,
  // so the blocks start at offset 6 + 7 + 6 = 19.
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  b.reserve(b.size() + blocks.size() + 1);
  for (std::uint8_t v : blocks) b.push_back(v);
  b.push_back(0x3B);
  return b;
}

// An image block of 2x2 pixels with `data_bytes` in one data sub-block.
Bytes image_block(std::uint8_t data_byte, bool local_table) {
  // The last byte of the descriptor is its flags: 0x80 makes a reader skip a six-byte local table
  // before the image data.
  Bytes b = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, static_cast<std::uint8_t>(local_table ? 0x80 : 0)};
  if (local_table) b.insert(b.end(), {0x3B, 0x3B, 0x3B, 0x3B, 0x3B, 0x3B});  // trailer bytes as colours
  // Code size 2, then a sub-block of three bytes, then the zero length that ends the chain. Two of
  // the data bytes equal the trailer 0x3B, so only a reader that follows the lengths gets past
  // them.
  b.insert(b.end(), {2, 3, data_byte, 0x3B, 0x3B, 0});
  return b;
}

TEST(PackWriter, GifLengthEndsAtTheTrailerNotAtTheFirstTrailerByte) {
  struct Case {
    const char* what;
    Bytes file;
  };
  // A comment extension whose three text bytes are ';', which is 0x3B, the trailer's value.
  const Bytes comment = {0x21, 0xFE, 3, ';', ';', ';', 0};
  const std::vector<Case> cases = {
      {"plain image", gif_with(image_block(0x3B, false))},
      {"local colour table of trailer bytes", gif_with(image_block(0, true))},
      {"comment holding trailer bytes", gif_with([&] {
         Bytes b = comment;
         Bytes i = image_block(1, false);
         b.insert(b.end(), i.begin(), i.end());
         return b;
       }())},
  };
  for (const Case& c : cases) {
    Bytes padded = c.file;
    // Zeros after the trailer stand for a slot's padding; the plain image takes 19 + 16 + 1 = 36
    // bytes, and 36 must come back from the 76 given.
    padded.resize(c.file.size() + 40, 0);
    EXPECT_EQ(gif_file_length(padded), c.file.size()) << c.what;
    EXPECT_EQ(pack_content_end(3, padded).length, c.file.size()) << c.what;
  }
  // Blocks that run past the bytes: no end found, nothing read outside.
  Bytes cut = gif_with(image_block(1, false));
  // Drops the trailer, the chain's end and one data byte: the sub-block still claims three bytes
  // but two are left. The last byte left is 0x3B, which must not pass for a trailer.
  cut.resize(cut.size() - 3);
  EXPECT_EQ(gif_file_length(cut), 0u);
  EXPECT_FALSE(pack_content_end(3, cut).problem.empty());
  EXPECT_EQ(gif_file_length(Bytes{'G', 'I', 'F'}), 0u);
}

TEST(PackWriter, SceneLengthIsTheMainChunks) {
  // A chunk id of 0x4D4D, then a little-endian length of 12 that counts its own six-byte header;
  // the last three zeros are padding.
  Bytes scene = {0x4D, 0x4D, 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0};
  EXPECT_EQ(tds_file_length(scene), 12u);
  EXPECT_EQ(pack_content_end(2, scene).length, 12u);
  scene[2] = 200;  // claims more than there is
  EXPECT_EQ(tds_file_length(scene), 0u);
  scene[0] = 0x3D;
  // The length is valid again, so the changed id alone must cause the refusal.
  scene[2] = 12;
  EXPECT_EQ(tds_file_length(scene), 0u);
}

TEST(PackWriter, RefusalsByKindAndSize) {
  struct Case {
    const char* entry;
    Bytes bytes;
    const char* part;  // of the reason; null when accepted
  };
  Bytes big_gif(19557, 0);
  // With a valid signature in place, the size is what the refusal must name.
  std::memcpy(big_gif.data(), "GIF87a", 6);
  const Bytes gif = gif_with(image_block(1, false));
  // The smallest whole scene: a main chunk of just its header, with length 6.
  const Bytes scene = {0x4D, 0x4D, 6, 0, 0, 0};
  const std::vector<Case> cases = {
      {"tulm.pal", Bytes(768, 1), nullptr},
      {"tulm.pal", Bytes(769, 1), "not a palette"},
      {"tulm.tab", Bytes(32768, 1), nullptr},
      {"tulm.tab", Bytes(32767, 1), "not a shade table"},
      {"tulm.3ds", scene, nullptr},
      {"tulm.3ds", gif, "not a 3DS file"},
      {"tulm.3ds", Bytes{0x4D, 0x4D, 60, 0, 0, 0}, "not a whole 3DS file"},
      {"t1.gif", gif, nullptr},
      {"T1.GIF", gif, nullptr},
      {"t1.gif", big_gif, "larger than the slot"},
      {"t1.gif", scene, "not a GIF"},
  };
  for (const Case& c : cases) {
    const int index = pack_entry_index(c.entry);
    ASSERT_GE(index, 0) << c.entry;
    const std::string why = pack_refusal(index, c.bytes);
    if (c.part == nullptr) EXPECT_EQ(why, "") << c.entry;
    else EXPECT_NE(why.find(c.part), std::string::npos) << c.entry << ": " << why;
  }
  EXPECT_EQ(pack_entry_index("t3.gif"), -1);
}

TEST(PackWriter, AssembledPackHoldsEachContentAtItsSlotZeroPadded) {
  PackContents contents;
  contents[0] = Bytes(768, 7);
  contents[1] = Bytes(32768, 9);
  contents[2] = {0x4D, 0x4D, 6, 0, 0, 0};
  // Each GIF carries its entry number as a data byte, so contents placed in the wrong slot would
  // not compare equal.
  for (int i = 3; i < kPackEntryCount; ++i) contents[i] = gif_with(image_block(static_cast<std::uint8_t>(i), false));
  const Bytes pack = pack_assemble(contents);
  ASSERT_EQ(pack.size(), static_cast<std::size_t>(kPackTotalSize));
  for (int i = 0; i < kPackEntryCount; ++i) {
    std::span<const std::uint8_t> slot = pack_slot(pack, i);
    ASSERT_EQ(slot.size(), static_cast<std::size_t>(PackDirectory[i].size));
    EXPECT_TRUE(std::equal(contents[i].begin(), contents[i].end(), slot.begin())) << i;
    EXPECT_TRUE(std::all_of(slot.begin() + static_cast<long>(contents[i].size()), slot.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << i;
    EXPECT_EQ(pack_content_end(i, slot).length, contents[i].size()) << i;
  }
}

TEST(PackWriterDeathTest, AssemblingARefusedContentEndsNamingTheEntry) {
  PackContents contents;
  contents[0] = Bytes(10, 0);
  // The message is matched on standard error, so the child first points standard output there. The
  // extra parentheses keep the comma expression a single macro argument.
  EXPECT_EXIT((dup2(2, 1), pack_assemble(contents)), testing::ExitedWithCode(1), "tulm.pal: 10 bytes");
}

}  // namespace
