// The music layer without a sound card: the 70 Hz tick, the play position at
// the module's tempo, the sound that reaches a device (SDL's file-writing
// driver), the stop paths and the error exit on a bad module.
//
// These run on real time, on a machine that may be busy. Each check is what
// the design guarantees whatever the load: a bound read against the clock
// after the fact (nothing comes before it is due), an order (the position
// never goes back), or a place the music reaches in the end, waited for with
// a deadline that only keeps a fault from hanging the run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/messages.h"
#include "platform/music.h"
#include "support/env.h"
#include "support/files.h"
#include "support/poll.h"
#include "support/square_module.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// `patterns` patterns of `rows` rows, a note every four rows.
std::vector<std::uint8_t> make_module(int tempo, int bpm, int rows, int patterns) {
  return square_module({.name = "music layer test",
                        .tempo = tempo,
                        .bpm = bpm,
                        .patterns = patterns,
                        .rows = rows,
                        .pattern_step = 3,
                        .note_step = 4});
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Ticks due by now. The timer delivers tick n once n * 10^9 / 70 ns (rounded
// down) have passed since timer_start_ns(), on the same steady clock, and
// never sooner; counted in whole nanoseconds, as the timer counts.
int ticks_due() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  const std::int64_t passed = now - timer_start_ns();
  if (passed < 0) return 0;
  return static_cast<int>(((passed + 1) * kTimerRateHz - 1) / 1'000'000'000LL);
}

// Rows of `rows_per_pattern` played at position p (position * 100 + row).
int rows_played(int p, int rows_per_pattern) { return (p / 100) * rows_per_pattern + p % 100; }

// The settings SDL reads to choose its device: every test sets its own, and
// they are put back as they were afterwards, as is the music volume.
class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = env_save({"SDL_AUDIODRIVER", "AUDIODEV", "SDL_DISKAUDIOFILE"});
    module_path = dir.path / "tulm.xm";
  }
  void TearDown() override {
    music_stop();
    music_set_volume(64);  // the layer's own start value, for the tests that follow
    env_restore(saved_);
  }
  std::vector<SavedEnv> saved_;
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
// tick libxmp renders whole) ahead of real time. Behind real time it is as
// late as the scheduler wakes it, which is no fault: it then catches up. So
// the position is bounded by the clock from above, never goes back, and gets
// anywhere in the end; the timer's count likewise never runs ahead of the
// ticks due.
TEST_P(SilentDeviceTest, TicksAtSeventyHertzAndThePositionFollowsTheTempo) {
  setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
  if (GetParam().device) setenv("AUDIODEV", GetParam().device, 1);
  // Tempo 6 at 150 BPM: a row lasts 6 * 2.5 / 150 = 0.1 s, a player tick
  // 0.0167 s; eight patterns of 16 rows, 12.8 s before the module repeats.
  constexpr int kRows = 16;
  constexpr double kRowSeconds = 6 * 2.5 / 150;
  constexpr double kAhead = static_cast<double>(kMusicDeviceFrames) / kMusicSampleRate + 2.5 / 150;
  constexpr int kWatchedRows = 3 * kRows;  // well before the repeat
  ASSERT_TRUE(file_write(module_path, make_module(6, 150, kRows, 8)));
  music_load(module_path.c_str());
  EXPECT_EQ(music_position(), 0) << "loaded, not started";
  TickCount.store(0);  // the timer is not running: every tick counted from here is one it delivered
  const Clock::time_point before_start = Clock::now();  // playback starts after this
  music_start();

  std::string fault;
  int last = 0, reads = 0;
  auto check = [&] {
    const int ticks = TickCount.load();
    const int due = ticks_due();
    if (ticks > due && fault.empty())
      fault = std::to_string(ticks) + " ticks counted of " + std::to_string(due) + " due";
    const int p = music_position();
    const double t = seconds_since(before_start);
    const int rows = rows_played(p, kRows);
    ++reads;
    if (rows > static_cast<int>(std::floor((t + kAhead) / kRowSeconds)) && fault.empty())
      fault = "position " + std::to_string(p) + " is ahead of the clock at " + std::to_string(t) + " s";
    if (rows < last && fault.empty())
      fault = "position " + std::to_string(p) + " after " + std::to_string(last) + " rows: it went back";
    last = std::max(last, rows);
    return rows >= kWatchedRows;
  };
  check();  // at once after the start, where the bound allows row 0 only
  EXPECT_TRUE(poll_until(check, 60.0)) << "the position stays at " << music_position();
  EXPECT_EQ(fault, "") << "after " << reads << " reads";
  EXPECT_TRUE(poll_until([] { return TickCount.load() >= 2 * kTimerRateHz; }, 60.0))
      << "the timer stays at " << TickCount.load() << " ticks";
  EXPECT_LE(TickCount.load(), ticks_due());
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
  ASSERT_TRUE(file_write(module_path, module));

  music_load(module_path.c_str());
  music_start();
  // The position is that of the sound the device has taken: row 6 means at
  // least 0.6 s (25 buffers) rendered before the volume change, and 6 rows
  // more at least 0.6 s after it.
  ASSERT_TRUE(poll_until([] { return rows_played(music_position(), 16) >= 6; })) << "the music does not move";
  music_set_volume(0);
  const int at_change = rows_played(music_position(), 16);
  ASSERT_TRUE(poll_until([&] { return rows_played(music_position(), 16) >= at_change + 6; }))
      << "the music stopped moving";
  music_stop();

  const std::vector<std::int16_t> written = file_samples16(out);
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

// On a device that opens (SDL's dummy driver, which keeps its own time), the
// position is 0 until playback starts, and then moves on from there without
// ever going back.
TEST_F(MusicTest, PositionIsZeroAtTheStartAndMovesOn) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(file_write(module_path, make_module(6, 125, 64, 2)));
  music_load(module_path.c_str());
  EXPECT_EQ(music_position(), 0);
  music_start();
  int last = 0;
  bool back = false;
  EXPECT_TRUE(poll_until([&] {
    const int p = music_position();
    back |= p < last;
    last = std::max(last, p);
    return p >= 2;
  })) << "the position stays at " << music_position();
  EXPECT_FALSE(back) << "the position went back";
}

// timer_stop returns only once the timer thread has ended, so not one tick
// may follow music_stop: a short look catches one that does.
TEST_F(MusicTest, StopWithoutAModuleStopsTheTimer) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  music_load(nullptr);
  music_start();
  TickCount.store(0);
  EXPECT_TRUE(poll_until([] { return TickCount.load() >= 5; })) << "the timer does not run";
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
  // ends only at a tick delivered after it began, so after wait k at least k
  // ticks have been delivered, and tick k is not delivered before it is due.
  // That holds however late the waits or the ticks come.
  for (int k = 1; k <= 71; ++k) {
    TickCount.store(0);
    wait_for_tick();
    ASSERT_NE(TickCount.load(), 0);
    ASSERT_GE(ticks_due(), k) << "wait " << k << " returned before its tick";
  }
}

// A pause stops the ticks and the position where they stand (a look of
// 150 ms, ten ticks' time, catches one that comes); after the resume the
// timer goes on from the tick it stopped at, its start moved on by the
// pause, so the ticks counted never run ahead of those due on the moved
// clock (none doubled), and reach them (none lost). A restart plays the
// module from its start again.
TEST_F(MusicTest, PauseHoldsTicksAndPositionAndResumeGoesOn) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(file_write(module_path, make_module(6, 150, 16, 8)));
  music_load(module_path.c_str());
  TickCount.store(0);
  music_start();
  ASSERT_TRUE(poll_until([] { return music_position() >= 3 && TickCount.load() >= 10; })) << "the music does not play";
  const std::int64_t start_before = timer_start_ns();
  music_pause();
  music_pause();  // a second pause changes nothing
  const int ticks = TickCount.load();
  const int position = music_position();
  const Clock::time_point paused = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(TickCount.load(), ticks) << "ticks came while paused";
  EXPECT_EQ(music_position(), position) << "the music went on while paused";
  TickCount.store(0);
  wait_for_tick();  // nothing can end it while paused: it must not block
  TickCount.store(ticks);
  const double held = seconds_since(paused);
  music_resume();
  music_resume();  // a second resume changes nothing
  // The start moved on by at least the time held, less the tick or so that
  // the timer thread took to stop.
  EXPECT_GE(timer_start_ns() - start_before, static_cast<std::int64_t>((held - 0.03) * 1e9));
  std::string fault;
  const bool reached = poll_until([&] {
    const int n = TickCount.load(), due = ticks_due();
    if (n > due && fault.empty()) fault = std::to_string(n) + " ticks counted with " + std::to_string(due) + " due";
    return n >= ticks + 20 && n >= ticks_due() - 1;
  });
  EXPECT_TRUE(reached) << TickCount.load() << " ticks, " << ticks_due() << " due";
  EXPECT_EQ(fault, "");
  EXPECT_TRUE(poll_until([&] { return music_position() > position; })) << "the music did not go on";

  const int before_restart = music_position();
  ASSERT_GT(before_restart, 0);
  music_restart();
  EXPECT_TRUE(poll_until([&] { return music_position() < before_restart && music_position() >= 1; }))
      << "the music did not start again from its beginning: " << music_position();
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
    if (std::string(bad.what) != "missing") {
      ASSERT_TRUE(file_write(module_path, bad.bytes));
    }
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
  ASSERT_TRUE(file_write(module_path, make_module(6, 125, 16, 2)));
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dup2(2, 1);
        std::atexit(report_ticks_at_exit);
        music_load(module_path.c_str());
        music_start();
        // The timer runs, so that its stop is what the check below sees.
        if (!poll_until([] { return TickCount.load() > 0; })) std::exit(8);
        fatal_error("Something in the data is wrong.\n");
      },
      // The status is fatal_error's own business; the order of the way out is ours.
      [](int status) { return WIFEXITED(status); },
      ::testing::AllOf(::testing::HasSubstr("Something in the data is wrong."),
                       ::testing::HasSubstr("ticks after exit: 0")));
}

}  // namespace
