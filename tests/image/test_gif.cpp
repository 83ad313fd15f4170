// The GIF decoder on small files written byte by byte: structure, extensions,
// interlacing, the LZW corner cases, the fatal messages, and loading by name
// through the pack.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/messages.h"
#include "gif_build.h"
#include "image/image.h"
#include "isolate.h"
#include "pack/pack.h"
#include "support/tempdir.h"

namespace {

// Checks what the GIF decoder returns for hand-built input and how it ends on broken input. Tests
// put a file together from the byte helpers, decode it, compare pixels, palette and transparent
// index, and release the picture with image_free. Files that should end the program go through
// decode_in_child or a gtest death test, as the exit would otherwise take the whole test run with
// it. MessageBuffer is shared by the process and holds the latest message, so it is read right
// after the call under test. The pack fixture at the end writes a pack file and loads entries by
// name.
Bytes pixels_of(const Image* image) {
  return Bytes(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
}

Bytes palette_of(const Image* image) { return Bytes(image->palette, image->palette + image->colour_count * 3); }

// Values stay below `colours`. The i / 5 term shifts the ramp every five pixels: with 256 colours,
// pixel 4 is 28, pixel 5 is 36 rather than 35, and pixel 40 is 288 % 256 = 32.
Bytes ramp_pixels(int count, int colours) {
  Bytes p(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + i / 5) % colours);
  return p;
}

// A file whose image part is `tail` (descriptor onwards) after a 4-colour head.
Bytes with_head(const Bytes& tail) {
  // Bit 7 of 0x81 announces a global table, and the low three bits hold 1, which means 2^(1 + 1) =
  // 4 entries, the size of the palette passed.
  Bytes b = gif_head(0x81, test_palette(4));
  put_all(b, tail);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) put_all(b, p);
  return b;
}

struct FatalCase {
  const char* what;
  Bytes file;
  const char* message;
};

TEST(GifFatal, EveryStructuralErrorEndsWithItsMessage) {
  const Bytes good = gif_simple(2, 2, {0, 1, 2, 3}, 2);
  Bytes lower = good;
  lower[0] = 'g';
  // The file ends with a length byte 3, three data bytes, the 0 block and the trailer: codes 4, 0,
  // 1 and 2 take 3 bits each, 3 and 5 take 4, 20 bits in all. Cutting 3 bytes loses the last data
  // byte; cutting 2, as further down, keeps the data whole.
  Bytes cut_in_data = good;
  cut_in_data.resize(good.size() - 3);  // inside the last sub-block
  Bytes version88 = good;
  version88[4] = '8';
  Bytes no_terminator = good;
  no_terminator.resize(good.size() - 2);  // data complete, 0 block and trailer missing

  // Two cases need their bits traced. 0x0C is read low bits first, 3 bits a code: 4 (clear), then
  // 1, and the two bits left are no full code before the 0 block. In {4, 1, 7, 5} the clear makes
  // 6 the next free code, so 7 names a string that cannot exist yet.
  const std::vector<FatalCase> cases = {
      {"empty file", {}, "not a GIF file"},
      {"version 88a", version88, "not a GIF file"},
      {"lower-case signature", lower, "not a GIF file"},
      {"signature only, cut", Bytes{'G', 'I', 'F', '8'}, "not a GIF file"},
      {"non-zero aspect byte", concat({gif_head(0x81, test_palette(4), "GIF89a", 49), gif_descriptor(2, 2),
                                       gif_codes(2, literal_codes(2, {0, 1, 2, 3}))}),
       "corrupt GIF file (bad screen descriptor)"},
      {"trailer before any image", concat({gif_head(0x81, test_palette(4)), Bytes{';'}}), "corrupt GIF89a file"},
      {"stray byte between blocks", concat({gif_head(0x81, test_palette(4)), gif_control(0, 0), Bytes{0x00}}),
       "corrupt GIF89a file"},
      {"unknown extension label", with_head(concat({gif_extension(0x02, "x"), gif_descriptor(1, 1)})),
       "invalid GIF89 extension"},
      {"cut in the screen descriptor", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, "corrupt GIF file (unblock)"},
      {"cut in the colour table", [] {
         // The table needs 256 * 3 = 768 bytes and 668 remain, so the data runs out inside the
         // palette, after a whole screen descriptor.
         Bytes b = gif_head(0x87, test_palette(256));
         b.resize(b.size() - 100);
         return b;
       }(), "corrupt GIF file (unblock)"},
      {"comment longer than the file", with_head(Bytes{0x21, 0xFE, 200, 'a', 'b'}), "corrupt GIF file (unblock)"},
      {"graphic control cut before its index", with_head(Bytes{0x21, 0xF9, 4, 0x01, 0}), "corrupt GIF file (unblock)"},
      {"cut in the image descriptor", with_head(Bytes{',', 0, 0, 0, 0, 2}), "corrupt GIF file (unblock)"},
      {"width 0", with_head(concat({gif_descriptor(0, 4), gif_codes(2, {4, 5})})), "corrupt GIF file (bad image descriptor)"},
      {"height 0", with_head(concat({gif_descriptor(4, 0), gif_codes(2, {4, 5})})), "corrupt GIF file (bad image descriptor)"},
      {"minimum code size 1", with_head(concat({gif_descriptor(1, 1), gif_codes(1, {2, 0, 3})})),
       "corrupt GIF file (bad code size)"},
      {"minimum code size 9", with_head(concat({gif_descriptor(1, 1), Bytes{9, 1, 0, 0, ';'}})),
       "corrupt GIF file (bad code size)"},
      {"cut in the code data", cut_in_data, "corrupt GIF file (unblock)"},
      {"sub-blocks without their end", no_terminator, "corrupt GIF file (unblock)"},
      {"code stream without an end code", with_head(concat({gif_descriptor(2, 1), Bytes{2, 1, 0x0C, 0, ';'}})),
       "corrupt GIF file (unblock)"},
      {"code above the next free code", with_head(concat({gif_descriptor(2, 2), gif_codes(2, {4, 1, 7, 5})})),
       "corrupt GIF file (unblock)"},
      {"string code right after a clear", with_head(concat({gif_descriptor(2, 2), gif_codes(2, {4, 6, 5})})),
       "corrupt GIF file (unblock)"},
      {"string code before any character", with_head(concat({gif_descriptor(2, 2), gif_codes(2, {6, 5})})),
       "corrupt GIF file (unblock)"},
  };
  for (const FatalCase& c : cases) {
    // Each file gets its own child, so a fatal end does not stop the loop. A decode that returned
    // would print "decoded" and exit with 0, failing both checks below.
    ChildOutcome o = decode_in_child(c.file);
    EXPECT_TRUE(o.exited) << c.what << ": ended by signal " << o.status;
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, c.message) << c.what;
  }
}

TEST(GifHeader, ScreenFlagsGiveTheColourCountAndPalette) {
  struct Case {
    std::uint8_t flags;
    int colours;
  };
  for (Case c : {Case{0x87, 256}, Case{0x80, 2}, Case{0x81, 4}, Case{0x83, 16}, Case{0x86, 128}}) {
    Bytes palette = test_palette(c.colours);
    Bytes file = concat({gif_head(c.flags, palette), gif_descriptor(2, 1), gif_codes(2, {4, 1, 0, 5})});
    Image* image = gif_decode_bytes(file);
    EXPECT_EQ(image->format, 1);
    EXPECT_EQ(image->colour_count, c.colours) << int(c.flags);
    EXPECT_EQ(palette_of(image), palette) << int(c.flags);
    EXPECT_EQ(image->transparent, -1);
    EXPECT_EQ(pixels_of(image), (Bytes{1, 0}));
    image_free(image);
  }
}

TEST(GifHeader, BothVersionsAreAccepted) {
  for (const char* signature : {"GIF87a", "GIF89a"}) {
    Bytes file = concat({gif_head(0x81, test_palette(4), signature), gif_descriptor(3, 1), gif_codes(2, {4, 3, 2, 1, 5})});
    Image* image = gif_decode_bytes(file);
    EXPECT_EQ(pixels_of(image), (Bytes{3, 2, 1})) << signature;
    image_free(image);
  }
}

TEST(GifHeader, NoGlobalTableGivesABlackPaletteWhateverCameBefore) {
  // A 256-colour picture goes first so that colours left over from it would show up in the second
  // palette, which must be all zeros.
  Image* coloured = gif_decode_bytes(gif_simple(2, 2, {0, 1, 2, 3}, 8));
  ASSERT_EQ(coloured->colour_count, 256);
  image_free(coloured);
  // Flags 0x03: no table, but 16 colours by the bit count.
  Bytes file = concat({gif_head(0x03, {}), gif_descriptor(2, 2), gif_codes(4, literal_codes(4, {0, 1, 15, 3}))});
  Image* image = gif_decode_bytes(file);
  EXPECT_EQ(image->colour_count, 16);
  EXPECT_EQ(palette_of(image), Bytes(48, 0));
  EXPECT_EQ(pixels_of(image), (Bytes{0, 1, 15, 3}));
  image_free(image);
}

TEST(GifHeader, LocalColourTableBecomesThePalette) {
  // Global 4 colours; the image brings 16 of its own, then its code data.
  Bytes local(48);
  for (int i = 0; i < 48; ++i) local[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(200 - i);
  // 15, 14 and 9 lie outside the global table's 4 colours, so they survive only if the limit comes
  // from the local table. Flags 0x83 announce that table with 2^(3 + 1) = 16 entries.
  Bytes pixels = {15, 14, 0, 9, 9, 9};
  Bytes file = concat({gif_head(0x81, test_palette(4)), gif_descriptor(3, 2, 0x83), local,
                       gif_codes(4, lzw_encode(4, pixels))});
  Image* image = gif_decode_bytes(file);
  EXPECT_EQ(image->colour_count, 16);
  EXPECT_EQ(palette_of(image), local);
  EXPECT_EQ(pixels_of(image), pixels);
  image_free(image);
}

struct ControlCase {
  const char* what;
  std::vector<std::pair<int, int>> controls;  // packed byte, index byte
  int transparent;
};

TEST(GifExtensions, GraphicControlSetsTheTransparentIndex) {
  // Bit 0 of the packed byte says whether the index counts: 0xFE has the other seven bits set and
  // still gives -1, while 0x09 has it and gives 255. A later control with the bit clear leaves an
  // earlier index in force.
  const std::vector<ControlCase> cases = {
      {"none", {}, -1},
      {"flag set, index 5", {{0x01, 5}}, 5},
      {"flag clear", {{0x00, 5}}, -1},
      {"other bits only", {{0xFE, 5}}, -1},
      {"two, the later has none", {{0x01, 5}, {0x00, 7}}, 5},
      {"two, the later wins", {{0x01, 5}, {0x01, 9}}, 9},
      {"index 255", {{0x09, 255}}, 255},
  };
  for (const ControlCase& c : cases) {
    Bytes extensions;
    for (auto [packed, index] : c.controls) put_all(extensions, gif_control(packed, index));
    Image* image = gif_decode_bytes(gif_simple(2, 1, {1, 2}, 8, 0, extensions));
    EXPECT_EQ(image->transparent, c.transparent) << c.what;
    EXPECT_EQ(pixels_of(image), (Bytes{1, 2})) << c.what;
    image_free(image);
  }
}

TEST(GifExtensions, KnownExtensionsAreSkippedWithTheirSubBlocks) {
  const std::string long_text(700, 'c');  // three sub-blocks
  const std::string tricky = std::string("a,;!") + '\0' + "b";  // bytes that look like block starts
  // An application extension: identifier block, then the loop-count block.
  Bytes application = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  // The empty comment is just introducer, label and the closing 0, so skipping must cope with no
  // sub-blocks at all. The graphic control comes last: reading its index shows that the skipping
  // ended exactly on a block start.
  Bytes extensions = concat({gif_extension(0xFE, long_text), application, gif_extension(0x01, tricky),
                             gif_extension(0xFE, ""), gif_control(0x01, 3)});
  Bytes pixels = ramp_pixels(35, 256);
  Image* image = gif_decode_bytes(gif_simple(7, 5, pixels, 8, 0, extensions));
  EXPECT_EQ(pixels_of(image), pixels);
  EXPECT_EQ(image->transparent, 3);
  EXPECT_STREQ(MessageBuffer, "transparency index: 3\n");
  image_free(image);
}

TEST(GifExtensions, EachBlockIsReported) {
  Image* image = gif_decode_bytes(gif_simple(1, 1, {0}, 2, 0, gif_extension(0xFE, "hi")));
  // 21 is the hex value of the introducer byte that gif_extension writes first, not the label
  // 0xFE.
  EXPECT_STREQ(MessageBuffer, "EXTENSION CHARACTER: 21\n");
  image_free(image);
}

// Display rows in the order an interlaced file sends them.
std::vector<int> interlace_order(int height) {
  // The four passes never share a row and together cover each row once. Height 10 gives 0 8, 4, 2
  // 6, 1 3 5 7 9; height 1 gives only row 0.
  std::vector<int> order;
  for (int y = 0; y < height; y += 8) order.push_back(y);
  for (int y = 4; y < height; y += 8) order.push_back(y);
  for (int y = 2; y < height; y += 4) order.push_back(y);
  for (int y = 1; y < height; y += 2) order.push_back(y);
  return order;
}

TEST(GifInterlace, TenRowsArriveInPassOrder) {
  const int width = 3;
  Bytes sent;
  for (int r = 0; r < 10; ++r)
    for (int x = 0; x < width; ++x) sent.push_back(static_cast<std::uint8_t>(r));
  Image* image = gif_decode_bytes(gif_simple(width, 10, sent, 4, 0x40));
  // Row y holds the number of the row sent to it.
  const int expected[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < width; ++x) EXPECT_EQ(image->pixels[y * width + x], expected[y]) << "row " << y;
  image_free(image);
}

TEST(GifInterlace, EveryHeightPlacesEverySentRow) {
  // Short pictures have passes without rows; tall ones have all four.
  for (int height = 1; height <= 20; ++height) {
    const int width = 2;
    Bytes sent;
    // Numbering starts at 1 because pixels that get no data stay 0; with r alone, a missing first
    // row would look right.
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) sent.push_back(static_cast<std::uint8_t>(r + 1));
    Image* image = gif_decode_bytes(gif_simple(width, height, sent, 8, 0x40));
    std::vector<int> order = interlace_order(height);
    ASSERT_EQ(static_cast<int>(order.size()), height);
    for (int i = 0; i < height; ++i)
      EXPECT_EQ(image->pixels[order[static_cast<std::size_t>(i)] * width], i + 1) << "height " << height << " sent row " << i;
    image_free(image);
  }
}

TEST(GifPixels, SurplusPixelsAreDroppedAndMissingOnesStayZero) {
  struct Case {
    const char* what;
    int width, height, sent;
    std::uint8_t flags;
  };
  // The 4 x 3 cases send 40 pixels for 12 places and the single column 300 for 5; the short one
  // sends 7 for 20 and leaves 13 at 0.
  for (Case c : {Case{"plain, surplus", 4, 3, 40, 0}, Case{"interlaced, surplus", 4, 3, 40, 0x40},
                 Case{"one column, surplus", 1, 5, 300, 0}, Case{"plain, short", 5, 4, 7, 0}}) {
    // Values 0 to 14 become 1 to 15 below, which still fit the 16-colour table, so a non-zero
    // pixel is one that was written.
    Bytes sent = ramp_pixels(c.sent, 15);
    for (auto& p : sent) p = static_cast<std::uint8_t>(p + 1);  // never 0
    Image* image = gif_decode_bytes(gif_simple(c.width, c.height, sent, 4, c.flags));
    const int count = c.width * c.height;
    int written = 0;
    for (int i = 0; i < count; ++i) written += image->pixels[i] != 0;
    EXPECT_EQ(written, std::min(count, c.sent)) << c.what;
    if (c.flags == 0) {
      Bytes expected(sent.begin(), sent.begin() + std::min(count, c.sent));
      expected.resize(static_cast<std::size_t>(count), 0);
      EXPECT_EQ(pixels_of(image), expected) << c.what;
    }
    image_free(image);
  }
}

TEST(GifLzw, EncodedPicturesRoundTrip) {
  // Runs and repeats make the encoder send codes that are not yet in the
  // dictionary; long pictures fill it, with and without a clear after.
  std::mt19937 rng(7);
  // `run` is the upper limit for a stretch of equal pixels and must be at least 1, as it is used
  // as a divisor. min_code_size is separate from bits so that code data and table can disagree.
  struct Case {
    int width, height, bits, run;
    bool clear_when_full;
    int min_code_size;
  };
  const std::vector<Case> cases = {
      {1, 1, 2, 1, true, 2},      {13, 7, 2, 3, true, 2},    {64, 64, 8, 1, true, 8},
      {200, 150, 8, 2, true, 8},  {200, 150, 8, 2, false, 8}, {333, 97, 4, 5, false, 4},
      {100, 100, 2, 40, false, 2}, {50, 50, 8, 1, false, 8},
      {40, 30, 2, 2, true, 8},  // fewer colours than the code size allows
      {40, 30, 8, 2, true, 3},  // a 256-colour table with 8-colour code data
  };
  for (const Case& c : cases) {
    const int colours = 1 << c.bits;
    // Pixels must be codable as single characters and lie inside the palette to come back
    // unchanged: 2 bits with code size 8 allows 4 values, 8 bits with code size 3 allows 8.
    const int symbols = std::min(colours, 1 << c.min_code_size);
    Bytes pixels(static_cast<std::size_t>(c.width) * c.height);
    // Each run has 1 to c.run equal pixels, with the limit drawn anew at each check. A picture
    // starting with three equal pixels can already need a code not yet in the dictionary: at code
    // size 2, pixels 3 3 3 are sent as 3, then 6 for "3 3", an entry the decoder completes only on
    // reading that 6.
    for (std::size_t i = 0; i < pixels.size();) {
      std::uint8_t v = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(symbols));
      for (int k = 0; k < 1 + static_cast<int>(rng() % static_cast<unsigned>(c.run)) && i < pixels.size(); ++k) pixels[i++] = v;
    }
    Bytes file = concat({gif_head(static_cast<std::uint8_t>(0x80 | (c.bits - 1)), test_palette(colours)),
                         gif_descriptor(c.width, c.height),
                         gif_codes(c.min_code_size, lzw_encode(c.min_code_size, pixels, c.clear_when_full))});
    Image* image = gif_decode_bytes(file);
    EXPECT_EQ(pixels_of(image), pixels) << c.width << "x" << c.height << " bits " << c.bits << " code size "
                                        << c.min_code_size << (c.clear_when_full ? " clearing" : " full");
    image_free(image);
  }
}

TEST(GifLzw, LongestStringsFitTheStackAndAreReported) {
  // One colour throughout: every code is one longer than the last, up to the
  // full dictionary; then the longest string is sent again and again.
  const int width = 4096, height = 2100;
  // Each string is one pixel longer than the one before: code 6 stands for two 3s, code 4095 for
  // 4091. Lengths 1 to 4091 add up to 8,370,186 pixels; the picture has 8,601,600, so the longest
  // string is sent 56 more times before a shorter rest.
  Bytes pixels(static_cast<std::size_t>(width) * height, 3);
  std::vector<int> codes = lzw_encode(2, pixels, false);
  ASSERT_GT(*std::max_element(codes.begin(), codes.end()), 4090);
  // Puts known text in MessageBuffer, so that the message checked below must come from this
  // decode.
  format_message("-");
  Bytes file = concat({gif_head(0x81, test_palette(4)), gif_descriptor(width, height), gif_codes(2, codes)});
  Image* image = gif_decode_bytes(file);
  EXPECT_STREQ(MessageBuffer, "\nCorrupt GIF file (OutCount)!\n");
  EXPECT_EQ(std::count(image->pixels, image->pixels + pixels.size(), 3), static_cast<long>(pixels.size()));
  image_free(image);
}

TEST(GifLzw, CodesAfterTheEndCodeAreNotRead) {
  std::vector<int> codes = {4, 1, 2, 5, 3, 3, 3, 200};
  Image* image = gif_decode_bytes(with_head(concat({gif_descriptor(2, 2), gif_codes(2, codes)})));
  EXPECT_EQ(pixels_of(image), (Bytes{1, 2, 0, 0}));
  image_free(image);
}

// The two clear-code cases below decode the standard way. Taken literally,
// the loop would treat the first code of a stream without a leading clear,
// and a clear right after a clear, as ordinary codes: the first would add a
// dictionary entry with no previous string, the second would emit a pixel
// for the clear code, and both would put every later code one entry off.
TEST(GifLzw, AStreamWithoutALeadingClearStartsWithACharacter) {
  // 2, 3, then code 6 = "2 3" (the first entry is made by the second code).
  const std::vector<int> codes = {2, 3, 6, 5};
  Image* image = gif_decode_bytes(with_head(concat({gif_descriptor(4, 1), gif_codes(2, codes)})));
  EXPECT_EQ(pixels_of(image), (Bytes{2, 3, 2, 3}));
  image_free(image);
}

TEST(GifLzw, AClearRightAfterAClearEmitsNothing) {
  // 2, 3, "2 3"; two clears; then 1, 1, and code 6 = "1 1" in the new
  // dictionary; a clear just before the end.
  std::vector<int> codes = {4, 2, 3, 6, 4, 4, 1, 1, 6, 4, 5};
  // After 2, 3 and 6 the codes are 4 bits wide, so the first of the two clears takes 4 bits and
  // the second 3. The width has to fall back at the first clear, or the codes after it are
  // misread.
  Image* image = gif_decode_bytes(with_head(concat({gif_descriptor(8, 1), gif_codes(2, codes)})));
  EXPECT_EQ(pixels_of(image), (Bytes{2, 3, 2, 3, 1, 1, 1, 1}));
  image_free(image);
  // After the clears only code 6 may come next; code 7 is corrupt.
  codes = {4, 2, 3, 6, 4, 4, 1, 7, 4, 5};
  ChildOutcome bad = decode_in_child(with_head(concat({gif_descriptor(8, 1), gif_codes(2, codes)})));
  EXPECT_TRUE(bad.exited);
  EXPECT_EQ(bad.out, "corrupt GIF file (unblock)");
}

TEST(GifLzw, PixelsStayInsideThePalette) {
  // A 4-colour picture whose code data sends characters up to 255.
  Bytes sent = {0, 3, 4, 7, 200, 255};
  Bytes file = concat({gif_head(0x81, test_palette(4)), gif_descriptor(6, 1), gif_codes(8, lzw_encode(8, sent))});
  Image* image = gif_decode_bytes(file);
  for (int i = 0; i < 6; ++i) EXPECT_LT(image->pixels[i], 4) << i;
  // The low two bits are what remains: 4 is 100 in binary and gives 0, 7 gives 3, 200 gives 0 and
  // 255 gives 3.
  EXPECT_EQ(pixels_of(image), (Bytes{0, 3, 0, 3, 0, 3}));
  image_free(image);
}

// A pack whose GIF entries hold the given files (padded with zeros).
class GifPackTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so the pack is closed before the next test.
  void TearDown() override { pack_close(); }
  // Builds a pack of full size, with each file at the offset PackDirectory gives for its name. The
  // name must match exactly; one that is not in the directory is passed over. ASSERT_LE contains a
  // plain return, so this function has to return void.
  void write_pack(const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::vector<std::uint8_t> bytes(kPackTotalSize, 0);
    for (const auto& [name, file] : entries)
      for (const PackEntry& e : PackDirectory)
        if (name == e.name) {
          ASSERT_LE(file.size(), static_cast<std::size_t>(e.size)) << name;
          std::memcpy(bytes.data() + e.offset, file.data(), file.size());
        }
    std::string path = (dir_.path / "tulm.dat").string();
    // The stream is a temporary, flushed and closed at the end of this statement, before the pack
    // is opened from the same path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    pack_open_directory_at(path.c_str());
  }
  ScopedTempDir dir_{"tulm-gif"};
};

TEST_F(GifPackTest, LoadsByNameFromAnywhereInTheEntry) {
  Bytes pixels = ramp_pixels(40 * 30, 256);
  Bytes file = gif_simple(40, 30, pixels, 8, 0, gif_control(1, 17));
  write_pack({{"musky.gif", file}, {"t1.gif", gif_simple(2, 1, {1, 0}, 2)}});

  Image* image = load_image("MUSKY.GIF");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 30);
  EXPECT_EQ(image->transparent, 17);
  EXPECT_EQ(pixels_of(image), pixels);
  EXPECT_EQ(palette_of(image), test_palette(256));
  image_free(image);

  // gif_decode itself goes back to the entry's start.
  std::FILE* stream = pack_open("t1.gif", "rb");
  ASSERT_NE(stream, nullptr);
  // Moves past the signature and into the screen descriptor, so a decoder that read on from here
  // would not find the signature.
  for (int i = 0; i < 9; ++i) pack_getc(stream);
  image = gif_decode(stream);
  EXPECT_EQ(pixels_of(image), (Bytes{1, 0}));
  EXPECT_EQ(image->colour_count, 4);
  image_free(image);
}

TEST_F(GifPackTest, MissingNameReturnsNull) {
  write_pack({});
  // Cleared before each call, since the same text is expected twice and could be left over from
  // the first.
  MessageBuffer[0] = '\0';
  EXPECT_EQ(load_image("nothere.gif"), nullptr);
  EXPECT_STREQ(MessageBuffer, "file not found\n");
  const std::string overlong(300, 'x');
  MessageBuffer[0] = '\0';
  EXPECT_EQ(load_image(overlong.c_str()), nullptr);
  EXPECT_STREQ(MessageBuffer, "file not found\n");
}

TEST_F(GifPackTest, AnEntryThatIsNotAGifEndsTheProgram) {
  // With no files given, tulm.pal is an entry of zeros: the name is found, but the bytes do not
  // start with a signature.
  write_pack({});
  // ASSERT_EXIT runs the block in a child and matches the pattern against its standard error only,
  // so the text has to be moved there first.
  ASSERT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        load_image("tulm.pal");
      },
      ::testing::ExitedWithCode(1), "^not a GIF file$");
}

}  // namespace
