// The pack's fixed directory and the file access every loader reads
// through, on a pack of known bytes; the cut-short and missing pack's error
// exits; the zero-filled allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/memory.h"
#include "pack/pack.h"
#include "support/files.h"
#include "support/pack_entries.h"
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
    ASSERT_TRUE(file_write(path_, bytes));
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
  const struct {
    const char* asked;
    const char* entry;  // as the directory names it
  } cases[] = {{"tulm.3ds", "tulm.3ds"}, {"TULM.3DS", "tulm.3ds"}, {"Tulm.3dS", "tulm.3ds"},
               {"T1.GIF", "t1.gif"},     {"tulm_LI1.gif", "tulm_li1.gif"}};
  for (const auto& c : cases) {
    const int e = pack_entry_index(c.entry);
    ASSERT_GE(e, 0) << c.entry;
    std::FILE* s = pack_open(c.asked, "rb");
    ASSERT_NE(s, nullptr) << c.asked;
    EXPECT_EQ(CurrentEntry, e) << c.asked;
    EXPECT_EQ(pack_getc(s), pattern(e, 0)) << c.asked;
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
  const int e = pack_entry_index("musky.gif");
  ASSERT_GE(e, 0);
  std::FILE* s = pack_open("musky.gif", "rb");
  ASSERT_NE(s, nullptr);
  const int size = PackDirectory[e].size;
  std::vector<std::uint8_t> buffer(size + 100, 0xEE);
  pack_seek(s, size - 10, 0);
  EXPECT_EQ(pack_read(buffer.data(), 50, s), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], pattern(e, size - 10 + i));
  EXPECT_EQ(buffer[10], 0xEE);
  EXPECT_EQ(pack_read(buffer.data(), 50, s), 0u);

  pack_seek(s, 0, 0);
  EXPECT_EQ(pack_read(buffer.data(), buffer.size(), s), static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) ASSERT_EQ(buffer[i], pattern(e, i)) << "byte " << i;
}

// The pack is read-only: a write takes no bytes, leaves the position where it
// was, and the entry and the file keep their bytes.
TEST_F(PackTest, WritesStoreNothing) {
  const std::vector<std::uint8_t> before = file_bytes(path_);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kPackTotalSize));
  for (int e : {0, pack_entry_index("osk.gif"), kPackEntryCount - 1}) {
    SCOPED_TRACE(PackDirectory[e].name);
    std::FILE* s = pack_open(PackDirectory[e].name, "rb");
    ASSERT_NE(s, nullptr);
    pack_seek(s, 5, 0);
    const std::vector<std::uint8_t> other(64, static_cast<std::uint8_t>(~pattern(e, 5)));
    EXPECT_EQ(pack_write(other.data(), other.size(), s), 0u);
    EXPECT_EQ(pack_tell(s), 5);
    std::uint8_t back[64];
    pack_seek(s, 5, 0);
    ASSERT_EQ(pack_read(back, sizeof back, s), sizeof back);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(back[i], pattern(e, 5 + i)) << "byte " << 5 + i;
  }
  pack_close();
  EXPECT_EQ(file_bytes(path_), before) << "the pack file changed";
}

TEST_F(PackTest, MissPrintsItsMessageAndYieldsNone) {
  ASSERT_NE(pack_open("osk.gif", "rb"), nullptr);
  ASSERT_EQ(CurrentEntry, pack_entry_index("osk.gif"));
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
  ASSERT_NE(pack_open("tulm.tab", "rb"), nullptr);
  ASSERT_EQ(CurrentEntry, pack_entry_index("tulm.tab"));
  pack_close();
  EXPECT_EQ(CurrentEntry, -1);
  EXPECT_EQ(PackStream, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pack_open("tulm.pal", "rb"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \xE2\x96\xBA file tulm.pal is not in database ! \n");
  EXPECT_EQ(CurrentEntry, -1);
}

TEST(PackShortFileTest, APackCutShortEndsWithAMessageSayingSo) {
  ScopedTempDir dir("tulm-pack-short");
  std::string path = (dir.path / "tulm.dat").string();
  // Nothing at all, a pack that ends inside the scene, one a byte short.
  const int scene = pack_entry_index("tulm.3ds");
  ASSERT_GE(scene, 0);
  for (std::size_t size : {std::size_t{0}, static_cast<std::size_t>(PackDirectory[scene].offset + 100),
                           static_cast<std::size_t>(kPackTotalSize - 1)}) {
    ASSERT_TRUE(file_write(path, std::vector<std::uint8_t>(size, 0x42)));
    const std::string expected =
        "damaged: it holds " + std::to_string(size) + " bytes of the " + std::to_string(kPackTotalSize);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          pack_open_directory_at(path.c_str());
        },
        ::testing::ExitedWithCode(1), expected);
  }
  // A longer file is fine: the entries cover its first kPackTotalSize bytes,
  // and the last entry ends where they do, not at the file's end.
  ASSERT_TRUE(file_write(path, std::vector<std::uint8_t>(kPackTotalSize + 10, 0x42)));
  pack_open_directory_at(path.c_str());
  const PackEntry& last = PackDirectory[kPackEntryCount - 1];
  std::FILE* s = pack_open(last.name, "rb");
  ASSERT_NE(s, nullptr);
  pack_seek(s, 0, 2);
  EXPECT_EQ(pack_tell(s), last.size);
  pack_seek(s, -1, 2);
  EXPECT_EQ(pack_getc(s), 0x42);
  EXPECT_EQ(pack_getc(s), -1) << "read past the entry into the file's extra bytes";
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
