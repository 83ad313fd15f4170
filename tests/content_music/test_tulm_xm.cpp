// The show's music as the build makes it: the same bytes on every run, a
// file whose every size field agrees, that libxmp and openmpt123 play without
// complaint, whose position passes the show's end test (position * 100 + row
// > 600) between 45 and 60 s, that goes on playing after it, and whose levels
// are neither clipped nor too quiet.
#include <gtest/gtest.h>
#include <xmp.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "xm_walk.h"

namespace {

constexpr int kRate = 44100;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
  std::string output;  // standard output and standard error together
  int status = -1;
};

RunResult run(const std::string& command) {
  RunResult r;
  std::FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) r.output.append(chunk.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool have_tool(const char* name) { return run(std::string("command -v ") + name).status == 0; }

const std::filesystem::path kModule = TULM_DATA_DIR "/tulm.xm";

// The module rendered by libxmp, frame by frame, as the show's player does,
// with the time at which its position first passes 600.
struct Render {
  std::vector<std::int16_t> samples;  // interleaved stereo
  double end_test_seconds = -1;
  int position_at_end = -1;
  bool frame_failed = false;
};

Render render_libxmp(double seconds) {
  Render r;
  const std::vector<std::uint8_t> bytes = read_bytes(kModule);
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0 ||
      xmp_start_player(ctx, kRate, 0) != 0) {
    r.frame_failed = true;
    xmp_free_context(ctx);
    return r;
  }
  const std::size_t wanted = static_cast<std::size_t>(seconds * kRate) * 2;
  while (r.samples.size() < wanted) {
    if (xmp_play_frame(ctx) != 0) {
      r.frame_failed = true;
      break;
    }
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    if (r.end_test_seconds < 0 && fi.pos * 100 + fi.row > 600)
      r.end_test_seconds = static_cast<double>(r.samples.size() / 2) / kRate;
    const std::int16_t* b = static_cast<const std::int16_t*>(fi.buffer);
    r.samples.insert(r.samples.end(), b, b + fi.buffer_size / 2);
    r.position_at_end = fi.pos;
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return r;
}

// RMS and peak (0..1 of full scale) over [from, to) seconds.
struct Level {
  double rms_db = -200;
  double peak = 0;
};
Level level(const std::vector<std::int16_t>& s, double from, double to) {
  const std::size_t a = std::min(s.size(), static_cast<std::size_t>(from * kRate) * 2);
  const std::size_t b = std::min(s.size(), static_cast<std::size_t>(to * kRate) * 2);
  double energy = 0;
  int peak = 0;
  for (std::size_t i = a; i < b; ++i) {
    energy += static_cast<double>(s[i]) * s[i];
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  Level l;
  if (b > a && energy > 0) l.rms_db = 10 * std::log10(energy / static_cast<double>(b - a) / (32768.0 * 32768.0));
  l.peak = peak / 32768.0;
  return l;
}

void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& s) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(data);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(data));
}

// A number from sox's "stat" report, e.g. "Maximum amplitude:     0.79".
double sox_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  return std::atof(report.c_str() + report.find(':', at) + 1);
}

TEST(ShowMusicTest, TheGeneratorWritesTheSameBytesOnEveryRun) {
  ScopedTempDir dir("tulm-xm-gen");
  const std::filesystem::path a = dir.path / "a.xm", b = dir.path / "b.xm";
  ASSERT_EQ(run(std::string("'") + MAKE_TULM_XM + "' '" + a.string() + "'").status, 0);
  ASSERT_EQ(run(std::string("'") + MAKE_TULM_XM + "' '" + b.string() + "'").status, 0);
  const std::vector<std::uint8_t> first = read_bytes(a);
  ASSERT_GT(first.size(), 10000u);
  EXPECT_TRUE(first == read_bytes(b));
  EXPECT_TRUE(first == read_bytes(kModule)) << "the build's tulm.xm is not what the generator writes";
}

TEST(ShowMusicTest, EverySizeFieldAgreesAndTheSongHasItsShape) {
  const WalkedModule w = xm_walk(read_bytes(kModule));
  ASSERT_EQ(w.error, "");
  EXPECT_GE(w.song_length, 9);
  EXPECT_GT(w.restart, 0) << "the loop should skip the intro";
  EXPECT_LT(w.restart, w.song_length);
  EXPECT_GE(w.instrument_count, 5);
  for (int o : w.orders) EXPECT_LT(o, w.pattern_count);
  for (const std::vector<WalkedSample>& samples : w.samples) {
    ASSERT_EQ(samples.size(), 1u);
    const std::vector<int>& v = samples[0].values;
    ASSERT_FALSE(v.empty());
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 8000) << "a sample that is nearly silent";
  }
  // Every slot names an instrument that exists and a note in range.
  for (const std::vector<std::uint8_t>& cells : w.cells)
    for (std::size_t i = 0; i < cells.size(); i += 5) {
      ASSERT_LE(cells[i], 97);
      ASSERT_LE(cells[i + 1], w.instrument_count);
    }
}

TEST(ShowMusicTest, LibxmpPlaysItPastTheEndTestBetween45And60Seconds) {
  // 80 s: past the song's end (72 s), into the loop from the restart position.
  const Render r = render_libxmp(80);
  ASSERT_FALSE(r.frame_failed);
  EXPECT_GE(r.end_test_seconds, 45.0);
  EXPECT_LE(r.end_test_seconds, 60.0);
  const WalkedModule w = xm_walk(read_bytes(kModule));
  EXPECT_GE(r.position_at_end, w.restart) << "the song did not loop to its restart position";
  EXPECT_LT(r.position_at_end, w.song_length);

  // Music under the closing fade and the end picture (about 10 s), and on
  // through the loop.
  EXPECT_GT(level(r.samples, r.end_test_seconds, r.end_test_seconds + 10).rms_db, -24.0);
  EXPECT_GT(level(r.samples, 72.5, 80).rms_db, -24.0);
}

TEST(ShowMusicTest, LevelsAreNeitherClippedNorTooQuiet) {
  const Render r = render_libxmp(72);
  ASSERT_FALSE(r.frame_failed);
  const Level all = level(r.samples, 0, 72);
  EXPECT_LT(all.peak, 0.97) << "close to clipping";
  EXPECT_GT(all.peak, 0.3);
  EXPECT_GT(all.rms_db, -22.0);
  EXPECT_LT(all.rms_db, -9.0);
  // No stretch of four seconds is silent.
  for (double t = 0; t + 4 <= 72; t += 4) EXPECT_GT(level(r.samples, t, t + 4).rms_db, -35.0) << "at " << t << " s";

  // The same measured by sox on a WAV file, as one would by hand.
  if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempDir dir("tulm-xm-sox");
  const std::filesystem::path wav = dir.path / "tulm.wav";
  write_wav(wav, r.samples);
  const RunResult stat = run("sox '" + wav.string() + "' -n stat");
  ASSERT_EQ(stat.status, 0) << stat.output;
  const double max_amp = sox_value(stat.output, "Maximum amplitude");
  const double min_amp = sox_value(stat.output, "Minimum amplitude");
  const double rms = sox_value(stat.output, "RMS     amplitude");
  EXPECT_LT(max_amp, 0.97) << stat.output;
  EXPECT_GT(min_amp, -0.97) << stat.output;
  EXPECT_GT(20 * std::log10(rms), -22.0) << stat.output;
}

// Past the intro, while the show plays (16 s to the end test), the whole
// 8-second sections differ in loudness: the quietest and the loudest lie at
// least 3 dB apart. The climax is the last section before the end test.
TEST(ShowMusicTest, LoudnessFollowsTheSectionsBeforeTheEndTest) {
  const Render r = render_libxmp(60);
  ASSERT_FALSE(r.frame_failed);
  ASSERT_GT(r.end_test_seconds, 16.0);
  std::vector<double> sections;
  for (double t = 16; t + 8 <= r.end_test_seconds + 0.5; t += 8) sections.push_back(level(r.samples, t, t + 8).rms_db);
  ASSERT_GE(sections.size(), 4u);
  const auto [quietest, loudest] = std::minmax_element(sections.begin(), sections.end());
  EXPECT_GE(*loudest - *quietest, 3.0) << "sections from 16 s all within " << *loudest - *quietest << " dB";
  EXPECT_EQ(loudest - sections.begin(), static_cast<long>(sections.size()) - 1) << "the climax is not the loudest";
  // What the closing fade takes down starts softer than the climax.
  EXPECT_LT(level(r.samples, r.end_test_seconds, r.end_test_seconds + 8).rms_db, *loudest - 3.0);
}

TEST(ShowMusicTest, OpenmptReadsAndRendersItWithoutWarnings) {
  if (!have_tool("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
  ScopedTempDir dir("tulm-xm-mpt");
  const std::filesystem::path copy = dir.path / "tulm.xm";
  std::filesystem::copy_file(kModule, copy);

  const RunResult info = run("openmpt123 --info '" + copy.string() + "'");
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(lower(info.output).find("warning"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Type.......: xm"), std::string::npos) << info.output;
  // 9 positions of 64 rows at 0.125 s: the song lasts 72 s in this player too.
  EXPECT_NE(info.output.find("Duration...: 01:12"), std::string::npos) << info.output;

  const RunResult render =
      run("openmpt123 --quiet --render --samplerate 44100 --no-float --force '" + copy.string() + "'");
  ASSERT_EQ(render.status, 0) << render.output;
  EXPECT_EQ(lower(render.output).find("warning"), std::string::npos) << render.output;
  const std::filesystem::path wav = dir.path / "tulm.xm.wav";
  ASSERT_TRUE(std::filesystem::exists(wav));
  // 72 s of 16-bit stereo at 44100 Hz.
  EXPECT_GT(std::filesystem::file_size(wav), 72u * kRate * 4);
}

}  // namespace
