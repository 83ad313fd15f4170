// The sound device as the user sets it: the volume scales the samples the
// device gets (SDL's file-writing driver), muting opens no device, and a
// device that cannot be opened is reported in one line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/desktop.h"
#include "platform/music.h"
#include "support/env.h"
#include "support/files.h"
#include "support/poll.h"
#include "support/square_module.h"
#include "support/tempdir.h"

namespace {

// A loud module: a looped square wave, a note on every row.
std::vector<std::uint8_t> loud_module() {
  return square_module({.name = "device test", .note_every = 1, .volume = 64, .amplitude = 15000});
}

// The samples from the music's first sound on: a paused device may write
// silence before playback starts, as much as the moment decides.
std::vector<std::int16_t> from_first_sound(const std::vector<std::int16_t>& s) {
  auto first = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; });
  // Whole stereo frames.
  const std::size_t at = static_cast<std::size_t>(first - s.begin()) & ~std::size_t{1};
  return std::vector<std::int16_t>(s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), s.end());
}

// Half a second of 44100 Hz stereo.
constexpr std::size_t kHalfSecond = 44100;

class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = env_save({"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "AUDIODEV"});
    dir_ = tempdir_make("tulm-device");
    module_ = (dir_.path / "tulm.xm").string();
    ASSERT_TRUE(file_write(module_, loud_module()));
  }
  void TearDown() override {
    music_stop();
    SoundConfig = SoundSettings{};
    env_restore(saved_);
    tempdir_remove(dir_);
  }

  // Plays the module on the file-writing driver until `enough(samples,
  // position)` holds for what the device got and the music's position;
  // returns what the device got. The deadline only ends a test that failed.
  template <typename Enough>
  std::vector<std::int16_t> play_to_file(const char* name, int volume, bool mute, Enough enough) {
    const std::filesystem::path out = dir_.path / name;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    SoundConfig.volume = volume;
    SoundConfig.mute = mute;
    music_load(module_.c_str());
    music_start();
    std::vector<std::int16_t> got;
    const bool done = poll_until(
        [&] {
          got = file_samples16(out);
          return enough(got, music_position());
        },
        60.0, std::chrono::milliseconds(20));
    EXPECT_TRUE(done) << name << ": the device got " << got.size() << " samples, the music is at "
                      << music_position();
    music_stop();
    return file_samples16(out);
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
    return file_text(path);
  }

  std::vector<SavedEnv> saved_;
  TempDir dir_;
  std::string module_;
};

TEST_F(SoundDevice, VolumeScalesTheSamplesTheDeviceGets) {
  auto half_a_second_of_music = [](const std::vector<std::int16_t>& s, int) {
    return from_first_sound(s).size() >= kHalfSecond;
  };
  const std::vector<std::int16_t> full = from_first_sound(play_to_file("full.raw", 100, false, half_a_second_of_music));
  const std::vector<std::int16_t> half = from_first_sound(play_to_file("half.raw", 50, false, half_a_second_of_music));
  // At volume 0 the device still gets the stream: half a second of it, and
  // two rows (0.24 s) of the music rendered into it.
  const std::vector<std::int16_t> none = play_to_file("none.raw", 0, false, [](const std::vector<std::int16_t>& s, int p) {
    return s.size() >= kHalfSecond && p >= 2;
  });
  // Half a second of the music's start, sample by sample.
  const std::size_t n = kHalfSecond;
  ASSERT_GE(full.size(), n);
  ASSERT_GE(half.size(), n);
  long loud = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(half[i], full[i] / 2) << "sample " << i;
    loud += std::abs(full[i]) > 1000;
  }
  EXPECT_GT(loud, static_cast<long>(n / 4)) << "the module is hardly audible";
  ASSERT_GE(none.size(), n) << "a device at volume 0 still gets the stream";
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int16_t v) { return v == 0; }));
}

// A device opens (and the file-writing driver makes its file) before the
// music starts; so once the music has moved, a muted run that made no file
// opened no device.
TEST_F(SoundDevice, MutedNoDeviceOpensAndTheMusicStillRuns) {
  const std::string said = stderr_of([&] {
    play_to_file("muted.raw", 100, true, [](const std::vector<std::int16_t>&, int position) { return position > 0; });
  });
  EXPECT_FALSE(std::filesystem::exists(dir_.path / "muted.raw")) << "a device was opened";
  EXPECT_EQ(said, "") << "muting is no failure to report";
}

TEST_F(SoundDevice, NoDeviceIsSaidInOneLine) {
  const struct {
    const char* driver;
    const char* device;
  } cases[] = {{"tulm-no-such-driver", nullptr}, {"alsa", "tulm-no-such-device"}};
  for (const auto& c : cases) {
    const SavedEnv audiodev = env_save("AUDIODEV");
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    if (c.device != nullptr) setenv("AUDIODEV", c.device, 1);
    const std::string said = stderr_of([] {
      music_load(nullptr);
      music_stop();
    });
    env_restore(audiodev);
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
