// Truncated and corrupted files: each one either decodes or ends with one of
// the decoder's own messages; never a crash, a hang or a sanitizer report
// (run these under the sanitizer build as well).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gif_build.h"
#include "isolate.h"

namespace {

// A small file that uses every part of the format: a global table, a graphic
// control, a comment, an application extension, a local table, interlacing,
// and code data that grows the code size and repeats strings.
Bytes rich_file() {
  Bytes b = gif_head(0x83, test_palette(16));
  put_all(b, gif_control(0x05, 3));
  put_all(b, gif_extension(0xFE, "comment"));
  put_all(b, Bytes{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  put_all(b, gif_descriptor(23, 11, 0xC2));  // interlaced, local table of 8
  put_all(b, test_palette(8));
  Bytes pixels(23 * 11);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 3 + i % 7 / 2) % 8);
  put8(b, 3);
  put_all(b, sub_blocks(pack_codes(3, lzw_encode(3, pixels)), 40));
  put8(b, ';');
  return b;
}

// A plain 256-colour file whose code data reaches 12-bit codes.
Bytes wide_file() {
  Bytes pixels(90 * 60);
  std::mt19937 rng(3);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(rng() % 40);
  Bytes b = gif_head(0x87, test_palette(256));
  put_all(b, gif_descriptor(90, 60));
  put_all(b, gif_codes(8, lzw_encode(8, pixels)));
  return b;
}

std::string show(const ChildOutcome& o) {
  return (o.exited ? "exit " : "signal ") + std::to_string(o.status) + ", output \"" + o.out + "\"";
}

TEST(GifRobust, TheTestFilesDecode) {
  for (const Bytes& file : {rich_file(), wide_file()}) {
    ChildOutcome o = decode_in_child(file);
    EXPECT_EQ(o.exited && o.status == 0, true) << show(o);
  }
}

TEST(GifRobust, EveryTruncationDecodesOrEndsWithAMessage) {
  for (const Bytes& whole : {rich_file()}) {
    int fatal = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
      ChildOutcome o = decode_in_child(cut);
      EXPECT_TRUE(outcome_is_clean(o)) << "cut at " << length << ": " << show(o);
      fatal += o.exited && o.status == 1;
    }
    // Only a cut after the end code can still decode (the trailer is never read).
    EXPECT_GE(fatal, static_cast<int>(whole.size()) - 3);
  }
}

TEST(GifRobust, CodeDataCutAtEveryLengthEndsWithAMessage) {
  // The sub-blocks stay well formed; only the code stream inside them ends
  // early, so the code reader meets the end of its data.
  Bytes pixels(40 * 9);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * i / 7) % 16);
  const Bytes codes = pack_codes(4, lzw_encode(4, pixels));
  for (std::size_t length = 0; length < codes.size(); ++length) {
    Bytes file = gif_head(0x83, test_palette(16));
    put_all(file, gif_descriptor(40, 9));
    put8(file, 4);
    put_all(file, sub_blocks(Bytes(codes.begin(), codes.begin() + static_cast<long>(length)), 17));
    put8(file, ';');
    ChildOutcome o = decode_in_child(file);
    EXPECT_TRUE(o.exited && o.status == 1 && o.out == "corrupt GIF file (unblock)") << "cut at " << length << ": " << show(o);
  }
}

TEST(GifRobust, RandomlyChangedBytesDecodeOrEndWithAMessage) {
  std::mt19937 rng(20240601);
  const Bytes files[] = {rich_file(), wide_file()};
  int decoded = 0, ended = 0;
  for (int round = 0; round < 600; ++round) {
    Bytes file = files[round % 2];
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      // Half the changes land in the first 140 bytes, where the structure is.
      std::size_t limit = (rng() % 2) ? std::min<std::size_t>(140, file.size()) : file.size();
      file[rng() % limit] = static_cast<std::uint8_t>(rng());
    }
    if (round % 7 == 0) file.resize(rng() % file.size());
    ChildOutcome o = decode_in_child(file);
    EXPECT_TRUE(outcome_is_clean(o)) << "round " << round << ": " << show(o);
    decoded += o.exited && o.status == 0;
    ended += o.exited && o.status == 1;
  }
  // Both outcomes occur, so the rounds reach past the header checks.
  EXPECT_GT(decoded, 50);
  EXPECT_GT(ended, 50);
}

TEST(GifRobust, RandomCodeDataNeverWritesOutsideThePicture) {
  // Arbitrary bytes as code data, for each code size: the decoder may build
  // any string the dictionary allows, so this reaches the stack and the row
  // walk with inputs no encoder makes.
  std::mt19937 rng(99);
  for (int round = 0; round < 160; ++round) {
    const int min_code_size = 2 + round % 7;
    const int width = 1 + static_cast<int>(rng() % 40), height = 1 + static_cast<int>(rng() % 40);
    Bytes data(1 + rng() % 900);
    for (auto& d : data) d = static_cast<std::uint8_t>(rng());
    Bytes file = gif_head(0x80 | static_cast<std::uint8_t>(rng() % 8), test_palette(256));
    file.resize(13 + 3 * (2 << (file[10] & 7)));
    put_all(file, gif_descriptor(width, height, (round % 3 == 0) ? 0x40 : 0));
    put8(file, min_code_size);
    put_all(file, sub_blocks(data));
    put8(file, ';');
    ChildOutcome o = decode_in_child(file);
    EXPECT_TRUE(outcome_is_clean(o)) << "round " << round << ": " << show(o);
  }
}

}  // namespace
