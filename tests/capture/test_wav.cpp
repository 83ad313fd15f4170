// The WAV writer: the header of the length written, sound kept only once
// and in place, gaps and the end filled with silence, sound past the end cut
// off, and the same bytes to the encoder's copy as to the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/wav.h"
#include "support/tempdir.h"

namespace {

struct WavFile {
  bool ok = false;
  int channels = 0, rate = 0, bits = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::vector<std::uint8_t> data;     // the data chunk's bytes
};

// Reads a canonical 44-byte-header PCM file, checking its lengths.
WavFile read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavFile w;
  if (b.size() < 44) return w;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
  };
  auto u16 = [&](std::size_t at) { return int(b[at] | b[at + 1] << 8); };
  if (std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data" || u32(16) != 16 || u16(20) != 1)
    return w;
  w.channels = u16(22);
  w.rate = static_cast<int>(u32(24));
  w.bits = u16(34);
  const std::uint32_t data = u32(40);
  if (u32(4) != 36 + data || b.size() != 44 + std::size_t{data} || u32(28) != u32(24) * 4 || u16(32) != 4) return w;
  w.data.assign(b.begin() + 44, b.end());
  for (std::size_t i = 0; i + 1 < w.data.size(); i += 2)
    w.samples.push_back(static_cast<std::int16_t>(w.data[i] | w.data[i + 1] << 8));
  w.ok = true;
  return w;
}

// Stereo frames with the sample number in the left and its negative in the
// right channel.
std::vector<std::int16_t> numbered(std::int64_t first, std::int64_t count) {
  std::vector<std::int16_t> s;
  for (std::int64_t n = first; n < first + count; ++n) {
    s.push_back(static_cast<std::int16_t>(n));
    s.push_back(static_cast<std::int16_t>(-n));
  }
  return s;
}

class WavTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{"tulm-wav"};
  std::string path() const { return (dir_.path / "sound.wav").string(); }
};

TEST_F(WavTest, SoundIsKeptOnceInPlaceWithSilenceInTheGaps) {
  WavWriter wav;
  std::string error;
  std::vector<std::uint8_t> copy;
  ASSERT_TRUE(wav_open(wav, path(), 100, error)) << error;
  wav_put(wav, numbered(90, 20).data(), 90, 20, &copy);    // 90..99 lie before the start
  wav_put(wav, numbered(105, 10).data(), 105, 10, &copy);  // 105..109 were written already
  wav_put(wav, numbered(120, 5).data(), 120, 5, &copy);    // 115..119: silence
  wav_put(wav, numbered(0, 4000).data(), 125, 4000, &copy);  // longer than one write
  wav_put(wav, nullptr, 4125, 5, &copy);                   // silence asked for
  EXPECT_EQ(wav.next, 4130);
  EXPECT_EQ(wav_close(wav, 4140, &copy), 4040);  // and silence up to the end
  EXPECT_TRUE(wav.error.empty()) << wav.error;

  const WavFile w = read_wav(path());
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, kCaptureSampleRate);
  EXPECT_EQ(w.bits, 16);
  std::vector<std::int16_t> want = numbered(100, 15);
  const std::vector<std::int16_t> silence(2 * 5, 0);
  want.insert(want.end(), silence.begin(), silence.end());
  const std::vector<std::int16_t> after_gap = numbered(120, 5);
  want.insert(want.end(), after_gap.begin(), after_gap.end());
  const std::vector<std::int16_t> tail = numbered(0, 4000);
  want.insert(want.end(), tail.begin(), tail.end());
  want.insert(want.end(), 2 * 15, 0);
  EXPECT_EQ(w.samples, want);
  EXPECT_EQ(copy, w.data);
}

TEST_F(WavTest, SoundPastTheEndIsCutOff) {
  for (const auto& [end, kept] : {std::pair{1500, 1500}, std::pair{0, 0}, std::pair{-5, 0}}) {
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav_open(wav, path(), 0, error)) << error;
    wav_put(wav, numbered(0, 2048).data(), 0, 2048, nullptr);
    EXPECT_EQ(wav_close(wav, end, nullptr), kept) << end;
    const WavFile w = read_wav(path());
    ASSERT_TRUE(w.ok) << end;
    EXPECT_EQ(w.samples, numbered(0, kept)) << end;
  }
}

TEST_F(WavTest, AFileThatCannotBeWrittenIsNamed) {
  std::filesystem::create_directory(dir_.path / "sound.wav");  // a folder in the way
  WavWriter wav;
  std::string error;
  EXPECT_FALSE(wav_open(wav, path(), 0, error));
  EXPECT_NE(error.find("cannot write " + path()), std::string::npos) << error;

  // Writes after a failed open do nothing, and closing it is a failure.
  wav_put(wav, numbered(0, 10).data(), 0, 10, nullptr);
  EXPECT_EQ(wav_close(wav, 10, nullptr), -1);
}

}  // namespace
