// The sound device as the user sets it: the volume scales the samples the
// device gets (SDL's file-writing driver), muting opens no device, and a
// device that cannot be opened is reported in one line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/desktop.h"
#include "platform/music.h"
#include "support/square_instrument.h"
#include "support/tempdir.h"
#include "xm_writer.h"

namespace {

// A loud module: a looped square wave, a note on every row.
std::vector<std::uint8_t> square_module() {
  XmModule m;
  m.name = "device test";
  m.tracker = "tulm tests";
  m.channels = 2;
  m.tempo = 6;
  m.bpm = 125;
  m.instruments.push_back(square_instrument(15000, 12));
  XmPattern pat = xm_pattern_make(16, m.channels);
  for (int r = 0; r < 16; ++r) {
    XmCell& c = xm_cell(pat, r, 0);
    c.note = xm_note(4, r % 12);
    c.instrument = 1;
    c.volume = xm_volume(64);
  }
  m.patterns.push_back(pat);
  m.orders.push_back(0);
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!xm_write(m, &bytes, &error)) ADD_FAILURE() << error;
  return bytes;
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(raw.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

// The samples from the music's first sound on: a paused device may write
// silence before playback starts, as much as the moment decides.
std::vector<std::int16_t> from_first_sound(const std::vector<std::int16_t>& s) {
  auto first = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; });
  // Whole stereo frames.
  const std::size_t at = static_cast<std::size_t>(first - s.begin()) & ~std::size_t{1};
  return std::vector<std::int16_t>(s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), s.end());
}

class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempdir_make("tulm-device");
    module_ = (dir_.path / "tulm.xm").string();
    const std::vector<std::uint8_t> bytes = square_module();
    std::ofstream(module_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    music_stop();
    SoundConfig = SoundSettings{};
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    tempdir_remove(dir_);
  }

  // Plays the module for `seconds` on the file-writing driver; returns what
  // the device got.
  std::vector<std::int16_t> play_to_file(const char* name, int volume, bool mute, double seconds) {
    const std::filesystem::path out = dir_.path / name;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    SoundConfig.volume = volume;
    SoundConfig.mute = mute;
    music_load(module_.c_str());
    music_start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    positions_.push_back(music_position());
    music_stop();
    return read_samples(out);
  }

  // Standard error while `run` runs.
  template <typename Run>
  std::string stderr_of(Run run) {
    const std::filesystem::path path = dir_.path / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempDir dir_;
  std::string module_;
  std::vector<int> positions_;
};

TEST_F(SoundDevice, VolumeScalesTheSamplesTheDeviceGets) {
  const std::vector<std::int16_t> full = from_first_sound(play_to_file("full.raw", 100, false, 1.0));
  const std::vector<std::int16_t> half = from_first_sound(play_to_file("half.raw", 50, false, 1.0));
  const std::vector<std::int16_t> none = play_to_file("none.raw", 0, false, 0.5);
  // Half a second of the music's start, sample by sample.
  const std::size_t n = 44100;
  ASSERT_GE(full.size(), n);
  ASSERT_GE(half.size(), n);
  long loud = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(half[i], full[i] / 2) << "sample " << i;
    loud += std::abs(full[i]) > 1000;
  }
  EXPECT_GT(loud, static_cast<long>(n / 4)) << "the module is hardly audible";
  ASSERT_FALSE(none.empty()) << "a device at volume 0 still gets the stream";
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int16_t v) { return v == 0; }));
}

TEST_F(SoundDevice, MutedNoDeviceOpensAndTheMusicStillRuns) {
  const std::string said = stderr_of([&] { play_to_file("muted.raw", 100, true, 1.0); });
  EXPECT_FALSE(std::filesystem::exists(dir_.path / "muted.raw")) << "a device was opened";
  EXPECT_EQ(said, "") << "muting is no failure to report";
  ASSERT_EQ(positions_.size(), 1u);
  EXPECT_GT(positions_[0], 0) << "the music's position stood still";
}

TEST_F(SoundDevice, NoDeviceIsSaidInOneLine) {
  const struct {
    const char* driver;
    const char* device;
  } cases[] = {{"tulm-no-such-driver", nullptr}, {"alsa", "tulm-no-such-device"}};
  for (const auto& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    if (c.device != nullptr) setenv("AUDIODEV", c.device, 1);
    const std::string said = stderr_of([] {
      music_load(nullptr);
      music_stop();
    });
    unsetenv("AUDIODEV");
    EXPECT_TRUE(said.starts_with("tulm: no sound device (")) << c.driver << ": " << said;
    EXPECT_TRUE(said.ends_with("; the show plays without sound\n")) << c.driver << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.driver << ": " << said;
  }
  // A device that opens says nothing.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(stderr_of([] {
              music_load(nullptr);
              music_stop();
            }),
            "");
}

}  // namespace
