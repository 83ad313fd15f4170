// The pack's fixed directory and the file access every loader reads
// through, on a pack of known bytes; the cut-short and missing pack's error
// exits; the zero-filled allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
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

// ---- Loose files --------------------------------------------------------

// Byte p of a loose file: differs from every pack entry's pattern.
std::uint8_t loose_pattern(int p) { return static_cast<std::uint8_t>(p * 7 + 200); }

std::vector<std::uint8_t> loose_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t p = 0; p < n; ++p) b[p] = loose_pattern(static_cast<int>(p));
  return b;
}

// Open file descriptors of this process.
int open_fds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A data folder <dir>/data holding the test pack and, beside it, loose files.
class LooseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(data_);
    std::vector<std::uint8_t> bytes(kPackTotalSize);
    for (int e = 0; e < kPackEntryCount; ++e)
      for (int p = 0; p < PackDirectory[e].size; ++p) bytes[PackDirectory[e].offset + p] = pattern(e, p);
    ASSERT_TRUE(file_write((data_ / "tulm.dat").string(), bytes));
  }
  void TearDown() override { pack_close(); }
  void put(const std::string& name, std::size_t n) { ASSERT_TRUE(file_write((data_ / name).string(), loose_bytes(n))); }
  // Reads the current entry with pack_getc to its end.
  static std::vector<std::uint8_t> read_all_bytes(std::FILE* s) {
    std::vector<std::uint8_t> out;
    for (int c; (c = pack_getc(s)) != -1;) out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }
  ScopedTempDir dir_{"tulm-loose"};
  std::filesystem::path data_ = dir_.path / "data";
};

TEST_F(LooseTest, ALooseFileIsReadInPlaceOfItsSlotAtAnySizeUnderTheEntryRules) {
  const std::size_t big = 3 * static_cast<std::size_t>(PackDirectory[2].size) + 17;  // far beyond the slot
  put("tulm.3ds", big);
  pack_open_folder(data_.c_str());
  std::FILE* s = pack_open("TULM.3DS", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CurrentEntry, pack_entry_index("tulm.3ds"));
  EXPECT_TRUE(pack_entry_loose());
  EXPECT_EQ(pack_entry_size(), static_cast<long long>(big));
  pack_seek(s, 0, 2);
  EXPECT_EQ(pack_tell(s), static_cast<long>(big));
  pack_seek(s, -5, 2);
  EXPECT_EQ(pack_getc(s), loose_pattern(static_cast<int>(big - 5)));
  pack_seek(s, 0, 0);
  EXPECT_EQ(read_all_bytes(s), loose_bytes(big));
  EXPECT_EQ(pack_getc(s), -1);
  // Block reads stop at the file's end as at an entry's.
  std::vector<std::uint8_t> buffer(big + 100, 0xEE);
  pack_seek(s, 10, 0);
  EXPECT_EQ(pack_read(buffer.data(), buffer.size(), s), big - 10);
  EXPECT_EQ(buffer[0], loose_pattern(10));
  EXPECT_EQ(buffer[big - 10], 0xEE);
  EXPECT_EQ(pack_write(buffer.data(), 10, s), 0u);
  EXPECT_EQ(file_bytes(data_ / "tulm.3ds"), loose_bytes(big)) << "a loose file was written to";

  // The other entries still come from the pack.
  const int pal = pack_entry_index("tulm.pal");
  s = pack_open("tulm.pal", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(pack_entry_loose());
  EXPECT_EQ(pack_entry_size(), PackDirectory[pal].size);
  EXPECT_EQ(pack_getc(s), pattern(pal, 0));
}

TEST_F(LooseTest, NamesTheDirectoryLacksAreFoundExactFirstThenIgnoringCase) {
  put("wood.gif", 40);
  put("Grass.GIF", 30);
  put("grass.gif", 20);
  put("GRASS.gif", 10);
  pack_open_folder(data_.c_str());
  const struct {
    const char* asked;
    long long size;  // of the file that answers
  } cases[] = {{"wood.gif", 40}, {"WOOD.GIF", 40}, {"grass.gif", 20}, {"Grass.GIF", 30},
               // No exact match: the first in byte order of those that match.
               {"gRASS.gif", 10}};
  for (const auto& c : cases) {
    ASSERT_NE(pack_open(c.asked, "rb"), nullptr) << c.asked;
    EXPECT_EQ(CurrentEntry, kLooseEntry) << c.asked;
    EXPECT_EQ(pack_entry_size(), c.size) << c.asked;
  }
  EXPECT_EQ(pack_loose_path(data_.c_str(), "gRASS.gif"), (data_ / "GRASS.gif").string());
}

TEST_F(LooseTest, OnlyPlainNamesInTheChosenFolderAreRead) {
  // Files that a name with a folder in it would reach: beside the data
  // folder, in a folder inside it, and the data folder itself.
  ASSERT_TRUE(file_write((dir_.path / "outside.gif").string(), loose_bytes(10)));
  std::filesystem::create_directory(data_ / "sub");
  ASSERT_TRUE(file_write((data_ / "sub" / "inside.gif").string(), loose_bytes(10)));
  const std::string absolute = (dir_.path / "outside.gif").string();
  const char* refused[] = {"../outside.gif", "sub/inside.gif", "sub\\inside.gif", "..", ".", "", absolute.c_str(),
                           "./sub/inside.gif"};
  pack_open_folder(data_.c_str());
  for (const char* name : refused) {
    EXPECT_FALSE(pack_plain_name(name)) << name;
    EXPECT_EQ(pack_loose_path(data_.c_str(), name), "") << name;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pack_open(name, "rb"), nullptr) << name;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is not in database"), std::string::npos) << name;
    EXPECT_EQ(CurrentEntry, -1) << name;
  }
  for (const char* name : {"a..b.gif", "tulm.3ds", "-x"}) EXPECT_TRUE(pack_plain_name(name)) << name;
}

TEST_F(LooseTest, WhatIsNotARegularFileIsNoLooseEntry) {
  // A folder and a FIFO under entry names: the pack's slots answer, and
  // opening the FIFO never waits for a writer.
  std::filesystem::create_directory(data_ / "t1.gif");
  ASSERT_EQ(mkfifo((data_ / "t2.gif").c_str(), 0600), 0);
  pack_open_folder(data_.c_str());
  for (const char* name : {"t1.gif", "t2.gif"}) {
    const int e = pack_entry_index(name);
    std::FILE* s = pack_open(name, "rb");
    ASSERT_NE(s, nullptr) << name;
    EXPECT_FALSE(pack_entry_loose()) << name;
    EXPECT_EQ(CurrentEntry, e) << name;
    EXPECT_EQ(pack_getc(s), pattern(e, 0)) << name;
  }
}

TEST_F(LooseTest, APackOpenedByItsPathTakesNoLooseFilesAndLooseFilesAreClosed) {
  put("tulm.3ds", 100);
  pack_open_directory_at((data_ / "tulm.dat").c_str());
  ASSERT_NE(pack_open("tulm.3ds", "rb"), nullptr);
  EXPECT_FALSE(pack_entry_loose());
  EXPECT_EQ(pack_entry_size(), PackDirectory[2].size);
  pack_close();

  // One loose file open at a time, whatever the number of lookups; none
  // after pack_close.
  pack_open_folder(data_.c_str());
  const int before = open_fds();
  for (int i = 0; i < 50; ++i) {
    ASSERT_NE(pack_open("tulm.3ds", "rb"), nullptr);
    EXPECT_TRUE(pack_entry_loose());
  }
  EXPECT_LE(open_fds(), before + 1);
  pack_close();
  EXPECT_LE(open_fds(), before - 1) << "the pack or the loose file stayed open";
  EXPECT_EQ(pack_entry_size(), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pack_open("tulm.3ds", "rb"), nullptr);
  testing::internal::GetCapturedStdout();
}

TEST(LooseFolderTest, AFolderWithoutThePackNeedsALooseScene) {
  ScopedTempDir dir("tulm-loose-only");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pack_open_folder(dir.path.c_str());
      },
      ::testing::ExitedWithCode(1), "Can't open the data file .*tulm.dat");
  ASSERT_TRUE(file_write((dir.path / "TULM.3DS").string(), loose_bytes(9000)));
  pack_open_folder(dir.path.c_str());
  EXPECT_EQ(PackStream, nullptr);
  std::FILE* s = pack_open("tulm.3ds", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pack_entry_size(), 9000);
  EXPECT_EQ(pack_getc(s), loose_pattern(0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(pack_open("tulm.pal", "rb"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \xE2\x96\xBA file tulm.pal is not in database ! \n");
  pack_close();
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
