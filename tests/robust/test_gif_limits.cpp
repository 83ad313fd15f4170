// The GIF decoder refuses pictures larger than 64 Mi pixels: the image
// descriptor alone can ask for 65535 x 65535 (4 Gi bytes), which a file of a
// few dozen bytes must not make the program allocate. Found by fuzzing.
#include <gtest/gtest.h>

#include "image/gif_build.h"
#include "image/isolate.h"

namespace {

// A file whose code data is only a clear code and the end code.
Bytes blank_picture(int width, int height) {
  Bytes file = gif_head(0x80, test_palette(2));
  put_all(file, gif_descriptor(width, height));
  put_all(file, gif_codes(2, {4, 5}));
  return file;
}

struct SizeCase {
  int width, height;
  bool accepted;
};

TEST(GifLimits, PicturesOverTheLimitAreRefusedBeforeAllocating) {
  const SizeCase cases[] = {
      {8192, 8192, true},     // exactly 64 Mi pixels
      {65535, 1024, true},    // wide and thin, just under
      {65535, 1025, false},   // just over
      {8193, 8192, false},
      {65535, 65535, false},  // what the fuzzer found: 4 Gi from a small file
  };
  for (const SizeCase& c : cases) {
    const ChildOutcome o = decode_in_child(blank_picture(c.width, c.height), 60);
    ASSERT_TRUE(o.exited) << c.width << "x" << c.height << " ended by signal " << o.status;
    if (c.accepted) {
      EXPECT_EQ(o.status, 0) << c.width << "x" << c.height << ": " << o.out;
      EXPECT_EQ(o.out, "decoded " + std::to_string(c.width) + "x" + std::to_string(c.height));
    } else {
      EXPECT_EQ(o.status, 1) << c.width << "x" << c.height << ": " << o.out;
      EXPECT_EQ(o.out, "corrupt GIF file (bad image descriptor)") << c.width << "x" << c.height;
    }
  }
}

}  // namespace
