// The music layer without a sound card: the 70 Hz tick, the play position at
// the module's tempo, the sound that reaches a device (SDL's file-writing
// driver), the stop paths and the error exit on a bad module.
//
// These run on real time. Each check is either what the design guarantees
// whatever the machine's load (read against the clock after the fact), or a
// real-time figure with its allowance stated and generous; waits for the
// music to get somewhere have a deadline only so that a fault cannot hang the
// run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/messages.h"
#include "platform/music.h"
#include "support/square_instrument.h"
#include "support/tempdir.h"
#include "xm_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A small module: one looped square-wave instrument, `positions` patterns of
// `rows` rows each with a note every four rows, played in order.
std::vector<std::uint8_t> make_module(int tempo, int bpm, int rows, int positions) {
  XmModule m;
  m.name = "music layer test";
  m.tracker = "tulm tests";
  m.channels = 2;
  m.tempo = tempo;
  m.bpm = bpm;
  m.instruments.push_back(square_instrument(12000, 12));
  for (int p = 0; p < positions; ++p) {
    XmPattern pat = xm_pattern_make(rows, m.channels);
    for (int r = 0; r < rows; r += 4) {
      XmCell& c = xm_cell(pat, r, 0);
      c.note = xm_note(4, (p * 3 + r) % 12);
      c.instrument = 1;
      c.volume = xm_volume(48);
    }
    m.patterns.push_back(pat);
    m.orders.push_back(static_cast<std::uint8_t>(p));
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!xm_write(m, &bytes, &error)) ADD_FAILURE() << error;
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds since the 70 Hz timer started.
double seconds_since_timer_start() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  return static_cast<double>(now - timer_start_ns()) / 1e9;
}

// Ticks due by now: tick n is due n/70 s after the timer started, and none is
// delivered before it is due.
int ticks_due() { return static_cast<int>(std::floor(seconds_since_timer_start() * kTimerRateHz)); }

// Rows of `rows_per_pattern` played at position p (position * 100 + row).
int rows_played(int p, int rows_per_pattern) { return (p / 100) * rows_per_pattern + p % 100; }

// Waits until `done` holds; false when `seconds` passed first.
template <typename F>
bool wait_until(F done, double seconds = 20.0) {
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The settings SDL reads to choose its device: every test sets its own, and
// they are put back as they were afterwards, as is the music volume.
constexpr const char* kAudioSettings[] = {"SDL_AUDIODRIVER", "AUDIODEV", "SDL_DISKAUDIOFILE"};

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kAudioSettings) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    module_path = dir.path / "tulm.xm";
  }
  void TearDown() override {
    music_stop();
    music_set_volume(64);  // the layer's own start value, for the tests that follow
    for (const Saved& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
  ScopedTempDir dir{"tulm-music"};
  std::filesystem::path module_path;
};

// Two ways of having no device: a driver whose device does not open, and no
// usable driver at all. Both must fall back to the silent device.
struct NoDevice {
  const char* name;
  const char* driver;
  const char* device;
};
void PrintTo(const NoDevice& d, std::ostream* os) { *os << d.name; }

class SilentDeviceTest : public MusicTest, public ::testing::WithParamInterface<NoDevice> {};

// The silent device renders one buffer, then sleeps until the next is due:
// what it has rendered is never more than that buffer (plus the one player
// tick libxmp renders whole) ahead of real time. That bound is exact. Behind
// real time it is only as late as the scheduler wakes it, and it catches up
// at once; the allowance for that lag, 0.3 s (three rows, thirteen buffers),
// is generous. The timer is bounded the same way: never a tick before it is
// due, and late by no more than the same allowance.
TEST_P(SilentDeviceTest, TicksAtSeventyHertzAndThePositionFollowsTheTempo) {
  setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
  if (GetParam().device) setenv("AUDIODEV", GetParam().device, 1);
  // Tempo 6 at 150 BPM: a row lasts 6 * 2.5 / 150 = 0.1 s, a player tick
  // 0.0167 s; 16-row patterns.
  constexpr int kRows = 16;
  constexpr double kRowSeconds = 6 * 2.5 / 150;
  constexpr double kAhead = static_cast<double>(kMusicDeviceFrames) / kMusicSampleRate + 2.5 / 150;
  constexpr double kLagAllowance = 0.3;
  write_file(module_path, make_module(6, 150, kRows, 8));
  music_load(module_path.c_str());
  const Clock::time_point before_start = Clock::now();  // playback starts after this
  music_start();
  TickCount.store(0);
  const int ticks_at_zero = ticks_due();

  for (int step = 1; step <= 6; ++step) {
    // Half-way through a row, though the bounds hold wherever the read lands.
    std::this_thread::sleep_until(before_start + std::chrono::milliseconds(500 * step - 50));
    const double t0 = seconds_since(before_start);
    const int p = music_position();
    const double t1 = seconds_since(before_start);
    const int rows = rows_played(p, kRows);
    EXPECT_LE(rows, static_cast<int>(std::floor((t1 + kAhead) / kRowSeconds)))
        << "position " << p << " is ahead of the clock at " << t1 << " s";
    EXPECT_GE(rows, static_cast<int>(std::floor((t0 - kLagAllowance) / kRowSeconds)))
        << "position " << p << " lags more than " << kLagAllowance << " s at " << t0 << " s";
  }
  const int due_before = ticks_due();
  const int ticks = TickCount.load();
  const int due_after = ticks_due();
  EXPECT_LE(ticks, due_after - ticks_at_zero) << "a tick came before it was due";
  EXPECT_GE(ticks, due_before - ticks_at_zero - static_cast<int>(kLagAllowance * kTimerRateHz))
      << ticks << " ticks of " << due_before - ticks_at_zero << " due";
}

INSTANTIATE_TEST_SUITE_P(NoSoundCard, SilentDeviceTest,
                         ::testing::Values(NoDevice{"DeviceDoesNotOpen", "alsa", "tulm-no-such-device"},
                                           NoDevice{"NoDriver", "tulm-no-such-driver", nullptr}),
                         [](const ::testing::TestParamInfo<NoDevice>& info) { return std::string(info.param.name); });

TEST_F(MusicTest, TheDeviceGetsWhatThePlayerRendersAndVolumeZeroIsSilent) {
  const std::filesystem::path out = dir.path / "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  const std::vector<std::uint8_t> module = make_module(6, 150, 16, 8);
  write_file(module_path, module);

  music_load(module_path.c_str());
  music_start();
  // The position is that of the sound the device has taken: row 6 means at
  // least 0.6 s (25 buffers) rendered before the volume change, and 6 rows
  // more at least 0.6 s after it.
  ASSERT_TRUE(wait_until([] { return rows_played(music_position(), 16) >= 6; })) << "the music does not move";
  music_set_volume(0);
  const int at_change = rows_played(music_position(), 16);
  ASSERT_TRUE(wait_until([&] { return rows_played(music_position(), 16) >= at_change + 6; }))
      << "the music stopped moving";
  music_stop();

  const std::vector<std::int16_t> written = read_samples(out);
  // Before playback starts the open device writes whole buffers of silence.
  constexpr std::size_t kBuffer = 2 * kMusicDeviceFrames;
  std::size_t first = 0;
  while (first + kBuffer <= written.size() &&
         std::all_of(written.begin() + first, written.begin() + first + kBuffer, [](std::int16_t v) { return v == 0; }))
    first += kBuffer;
  ASSERT_LT(first + 20 * kBuffer, written.size()) << "the device file holds too little sound";

  // The same module rendered offline by the player library itself.
  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())), 0);
  ASSERT_EQ(xmp_start_player(ctx, 44100, 0), 0);
  std::vector<std::int16_t> reference(20 * kBuffer);
  ASSERT_EQ(xmp_play_buffer(ctx, reference.data(), static_cast<int>(reference.size() * 2), 0), 0);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);

  // 20 buffers (0.46 s) are played before the volume goes to 0.
  double energy = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    energy += static_cast<double>(written[first + i]) * written[first + i];
    if (written[first + i] != reference[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "the device's sound differs from the offline render";
  EXPECT_GT(std::sqrt(energy / reference.size()), 500.0) << "the device got silence";

  // The last 0.2 s, at least 0.4 s after the volume went to 0, are silent.
  const std::size_t tail = 2 * 44100 / 5;
  ASSERT_GT(written.size(), first + reference.size() + tail);
  EXPECT_TRUE(std::all_of(written.end() - tail, written.end(), [](std::int16_t v) { return v == 0; }));
}

TEST_F(MusicTest, PositionIsZeroAtTheStart) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  write_file(module_path, make_module(6, 125, 64, 2));
  music_load(module_path.c_str());
  EXPECT_EQ(music_position(), 0);
  music_start();
  EXPECT_EQ(music_position(), 0);
  // Once it has played a while, it has moved (rows last 0.12 s).
  EXPECT_TRUE(wait_until([] { return music_position() >= 2; })) << "the position stays at " << music_position();
}

TEST_F(MusicTest, StopWithoutAModuleStopsTheTimer) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  music_load(nullptr);
  music_start();
  TickCount.store(0);
  EXPECT_TRUE(wait_until([] { return TickCount.load() >= 5; })) << "the timer does not run";
  EXPECT_EQ(music_position(), 0);
  music_stop();
  const int after_stop = TickCount.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(TickCount.load(), after_stop) << "ticks went on after music_stop";
  // Nothing can end a wait now; it must not block.
  TickCount.store(0);
  wait_for_tick();
  music_stop();  // a second stop is harmless
}

TEST_F(MusicTest, EachWaitEndsAtTheNextTick) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  music_load(nullptr);
  music_start();
  // 71 waits, each started by zeroing the count as the frame step does. Each
  // ends only at a tick delivered after it began, and no tick comes before it
  // is due: after wait k at least k ticks are due. That holds on any machine.
  for (int k = 1; k <= 71; ++k) {
    TickCount.store(0);
    wait_for_tick();
    ASSERT_NE(TickCount.load(), 0);
    ASSERT_GE(ticks_due(), k) << "wait " << k << " returned before its tick";
  }
  // A wait that slept through its tick would cost 1/70 s more each time, 70
  // such a whole second; on time the waits end at 71/70 s. The allowance of
  // 0.5 s is for a loaded machine.
  EXPECT_LT(seconds_since_timer_start(), 71.0 / 70 + 0.5);
}

// The error exit: the marked line naming the module and the reason, status 1.
struct BadModule {
  const char* what;
  std::vector<std::uint8_t> bytes;  // empty `what` "missing": no file at all
  const char* reason;
};

std::vector<std::uint8_t> text_bytes(const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); }

std::vector<BadModule> bad_modules() {
  std::vector<std::uint8_t> good = make_module(6, 125, 16, 2);
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + 100);
  std::vector<std::uint8_t> huge_header = good;
  huge_header[60] = 0xFF;
  huge_header[61] = 0xFF;
  huge_header[62] = 0xFF;
  huge_header[63] = 0x7F;
  std::vector<std::uint8_t> lower_case = good;
  lower_case[9] = 'm';  // "Extended module: " is not the XM signature
  return {
      {"missing", {}, "No such file or directory"},
      {"empty", text_bytes(""), "not an XM module"},
      {"text", text_bytes("this is not music\n"), "not an XM module"},
      {"wrong signature", lower_case, "not an XM module"},
      {"cut after the header", cut, ""},
      {"header size past the end", huge_header, ""},
  };
}

// The music layer runs threads, so the death tests start their child afresh
// ("threadsafe"); the style is put back for the tests that follow.
class MusicErrorDeathTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    saved_style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    GTEST_FLAG_SET(death_test_style, saved_style_);
    MusicTest::TearDown();
  }
  std::string saved_style_;
};

TEST_F(MusicErrorDeathTest, ABadModuleTakesTheErrorExit) {
  for (const BadModule& bad : bad_modules()) {
    SCOPED_TRACE(bad.what);
    std::filesystem::remove(module_path);
    if (std::string(bad.what) != "missing") write_file(module_path, bad.bytes);
    const std::string expected = std::string(" ") + kConsoleMarker + " MIDAS error: ";
    EXPECT_EXIT(
        {
          setenv("SDL_AUDIODRIVER", "dummy", 1);
          dup2(2, 1);  // the line goes to standard output; the check reads standard error
          music_load(module_path.c_str());
          std::printf("loaded\n");
          std::fflush(stdout);
          std::exit(7);
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(::testing::HasSubstr(expected), ::testing::HasSubstr(std::string("tulm.xm: ") + bad.reason),
                         ::testing::Not(::testing::HasSubstr("loaded"))));
  }
}

// Runs after the music layer's own exit handler (handlers run in reverse
// order of registration): ticks counted now mean the timer survived.
void report_ticks_at_exit() {
  TickCount.store(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::printf("ticks after exit: %d\n", TickCount.load());
  std::fflush(stdout);
}

TEST_F(MusicErrorDeathTest, FatalErrorAfterTheStartStopsTheTimerFirst) {
  write_file(module_path, make_module(6, 125, 16, 2));
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dup2(2, 1);
        std::atexit(report_ticks_at_exit);
        music_load(module_path.c_str());
        music_start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fatal_error("Something in the data is wrong.\n");
      },
      // The status is fatal_error's own business; the order of the way out is ours.
      [](int status) { return WIFEXITED(status); },
      ::testing::AllOf(::testing::HasSubstr("Something in the data is wrong."),
                       ::testing::HasSubstr("ticks after exit: 0")));
}

}  // namespace
