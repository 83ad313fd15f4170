#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "base/memory.h"
#include "pack/pack.h"
#include "support/tempdir.h"

namespace {

// Byte p of entry e in the test pack.
std::uint8_t pattern(int e, int p) { return static_cast<std::uint8_t>(e * 37 + p * 11 + 5); }

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::uint8_t> bytes(kPackTotalSize);
    for (int e = 0; e < kPackEntryCount; ++e)
      for (int p = 0; p < PackDirectory[e].size; ++p) bytes[PackDirectory[e].offset + p] = pattern(e, p);
    path_ = (dir_.path / "tulm.dat").string();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    pack_open_directory_at(path_.c_str());
  }
  void TearDown() override {
    pack_close();
  }
  ScopedTempDir dir_{"tulm-pack"};
  std::string path_;
};

TEST(PackDirectoryTest, EntriesLieBackToBackAndCoverThePack) {
  std::int32_t at = 0;
  for (const PackEntry& e : PackDirectory) {
    EXPECT_EQ(e.offset, at) << e.name;
    at += e.size;
  }
  EXPECT_EQ(at, kPackTotalSize);
}

TEST_F(PackTest, LookupIgnoresAsciiCase) {
  const char* names[] = {"tulm.3ds", "TULM.3DS", "Tulm.3dS", "T1.GIF", "tulm_LI1.gif"};
  const int expected[] = {2, 2, 2, 6, 10};
  for (int i = 0; i < 5; ++i) {
    std::FILE* s = pack_open(names[i], "rb");
    ASSERT_NE(s, nullptr) << names[i];
    EXPECT_EQ(CurrentEntry, expected[i]) << names[i];
    EXPECT_EQ(pack_getc(s), pattern(expected[i], 0)) << names[i];
  }
}

TEST_F(PackTest, SizeThroughSeekToEndAndTell) {
  for (int e = 0; e < kPackEntryCount; ++e) {
    std::FILE* s = pack_open(PackDirectory[e].name, "rb");
    ASSERT_NE(s, nullptr);
    pack_seek(s, 0, 2);
    EXPECT_EQ(pack_tell(s), PackDirectory[e].size) << PackDirectory[e].name;
    pack_seek(s, 0, 0);
    EXPECT_EQ(pack_tell(s), 0);
    pack_seek(s, 10, 1);
    EXPECT_EQ(pack_tell(s), 10);
    EXPECT_EQ(pack_getc(s), pattern(e, 10));
    pack_seek(s, 99, 7);  // unknown whence: nothing moves
    EXPECT_EQ(pack_tell(s), 11);
  }
}

TEST_F(PackTest, ByteReadsDeliverTheEntryAndNoMore) {
  // The first and the last entry, and one in the middle: the byte after an
  // entry belongs to the next one (or lies past the file) and is never seen.
  for (int e : {0, 4, kPackEntryCount - 1}) {
    std::FILE* s = pack_open(PackDirectory[e].name, "rb");
    ASSERT_NE(s, nullptr);
    int count = 0;
    bool same = true;
    for (int c; (c = pack_getc(s)) != -1; ++count) same = same && c == pattern(e, count);
    EXPECT_EQ(count, PackDirectory[e].size) << PackDirectory[e].name;
    EXPECT_TRUE(same);
    EXPECT_EQ(pack_getc(s), -1);
  }
}

TEST_F(PackTest, BlockReadsAreBoundedToTheEntry) {
  std::FILE* s = pack_open("musky.gif", "rb");
  ASSERT_NE(s, nullptr);
  const int size = PackDirectory[4].size;
  std::vector<std::uint8_t> buffer(size + 100, 0xEE);
  pack_seek(s, size - 10, 0);
  EXPECT_EQ(pack_read(buffer.data(), 50, s), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], pattern(4, size - 10 + i));
  EXPECT_EQ(buffer[10], 0xEE);
  EXPECT_EQ(pack_read(buffer.data(), 50, s), 0u);

  pack_seek(s, 0, 0);
  EXPECT_EQ(pack_read(buffer.data(), buffer.size(), s), static_cast<std::size_t>(size));
  // Writes store nothing.
  EXPECT_EQ(pack_write(buffer.data(), 10, s), 0u);
}

TEST_F(PackTest, MissPrintsItsMessageAndYieldsNone) {
  ASSERT_NE(pack_open("osk.gif", "rb"), nullptr);
  ASSERT_EQ(CurrentEntry, 5);
  testing::internal::CaptureStdout();
  std::FILE* s = pack_open("nothere.gif", "rb");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CurrentEntry, -1);
  EXPECT_EQ(out, " \xE2\x96\xBA file nothere.gif is not in database ! \n");
  // With no entry open, reads deliver nothing.
  EXPECT_EQ(pack_getc(PackStream), -1);
  std::uint8_t b;
  EXPECT_EQ(pack_read(&b, 1, PackStream), 0u);
}

TEST_F(PackTest, LookupsAfterCloseFindNothing) {
  pack_close();
  testing::internal::CaptureStdout();
  EXPECT_EQ(pack_open("tulm.pal", "rb"), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(CurrentEntry, -1);
}

TEST(PackShortFileTest, APackCutShortEndsWithAMessageSayingSo) {
  ScopedTempDir dir("tulm-pack-short");
  std::string path = (dir.path / "tulm.dat").string();
  for (std::size_t size : {std::size_t{0}, std::size_t{33536 + 100}, std::size_t{kPackTotalSize - 1}}) {
    std::vector<std::uint8_t> bytes(size, 0x42);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string expected = "damaged: it holds " + std::to_string(size) + " bytes of the 383909";
    EXPECT_EXIT(
        {
          dup2(2, 1);
          pack_open_directory_at(path.c_str());
        },
        ::testing::ExitedWithCode(1), expected);
  }
  // A longer file is fine: the entries cover its first 383909 bytes.
  std::vector<std::uint8_t> longer(kPackTotalSize + 10, 0x42);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(longer.data()), longer.size());
  pack_open_directory_at(path.c_str());
  std::FILE* s = pack_open("tulm_li1.gif", "rb");
  ASSERT_NE(s, nullptr);
  pack_seek(s, 0, 2);
  EXPECT_EQ(pack_tell(s), 14408);
  pack_close();
}

TEST(PackMissingTest, MissingPackEndsWithAMessageNamingTheFile) {
  // The message goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pack_open_directory_at("/nonexistent/tulm.dat");
      },
      ::testing::ExitedWithCode(1), "/nonexistent/tulm.dat");
}

TEST(MemoryTest, AllocationsAreZeroFilledAndUsable) {
  auto* p = static_cast<std::uint8_t*>(mem_alloc_tagged(4096, "temp"));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  p[4095] = 1;
  mem_free(p);
  EXPECT_NE(mem_alloc(0), nullptr);
}

}  // namespace
