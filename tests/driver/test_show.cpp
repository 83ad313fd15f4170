// The whole show as a user sees it: the built program in the data folder the
// build made, on a private X server, with SDL writing the sound to a file.
// The screen is read back from the X server and compared with the pictures
// of the pack; keys are pressed through the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "image/image.h"
#include "pack/pack.h"
#include "support/files.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/xscreen.h"
#include "support/xvfb.h"
#include <xmp.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The pictures as the show must put them on the screen, as 0xRRGGBB.
struct Expected {
  std::vector<std::uint32_t> background;     // 640x480
  std::vector<std::uint32_t> foreground;     // 640x480, 0xFF000000 where the window is open
  std::vector<std::vector<std::uint32_t>> sprite_frames;  // 6 x 50x120
  std::vector<std::uint32_t> end_picture;    // 640x480 at full brightness
};

std::uint32_t shown(const std::uint8_t* palette, int index, int d) {
  auto c = [&](int k) { return xscreen_expand6(std::max(0, palette[3 * index + k] / 4 + d)); };
  return c(0) << 16 | c(1) << 8 | c(2);
}

// Builds what the screen must show from the pack itself, with the project's
// own decoder and remapping (the show's fade-in stops one step below full
// brightness: d = -1).
bool load_expected(Expected& e) {
  pack_open_directory_at(TULM_DATA_DIR "/tulm.dat");
  std::FILE* s = pack_open("tulm.pal", "rb");
  std::uint8_t palette[768];
  if (s == nullptr || pack_read(palette, 768, s) != 768) return false;
  Image* bg = load_image("tulm1.gif");
  Image* fg = load_image("tulm2.gif");
  Image* sprite = load_image("musky.gif");
  Image* end = load_image("osk.gif");
  pack_close();
  if (!bg || !fg || !sprite || !end) return false;
  remap_image(bg, palette);
  remap_image(fg, palette);
  remap_image(sprite, palette);
  e.background.resize(640 * 480);
  e.foreground.resize(640 * 480);
  for (int i = 0; i < 640 * 480; ++i) {
    e.background[i] = shown(palette, bg->pixels[i], -1);
    e.foreground[i] = (i / 640 < fg->height && fg->pixels[i] != 0) ? shown(palette, fg->pixels[i], -1) : 0xFF000000;
  }
  for (int f = 0; f < 6; ++f) {
    std::vector<std::uint32_t> frame(50 * 120);
    for (int i = 0; i < 50 * 120; ++i) frame[i] = shown(palette, sprite->pixels[f * 6000 + i], -1);
    e.sprite_frames.push_back(frame);
  }
  std::uint8_t end_palette[768];
  picture_palette(end, end_palette);
  e.end_picture.resize(640 * 480);
  for (int i = 0; i < 640 * 480; ++i) e.end_picture[i] = shown(end_palette, end->pixels[i], 0);
  return true;
}

bool in_window(int x, int y) { return x <= 514 && y >= 240 && y <= 429; }
bool in_sprite(int x, int y) { return x >= 300 && x <= 349 && y >= 40 && y <= 159; }
bool in_figure(int x, int y) { return x >= 420 && x <= 519 && y >= 330 && y <= 449; }

// Share of the pixels selected by `where` on which two pictures agree.
template <typename Where>
double agreement(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, Where where) {
  long same = 0, all = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!where(x, y)) continue;
      ++all;
      same += xscreen_near(a[y * 640 + x], b[y * 640 + x]);
    }
  return all ? static_cast<double>(same) / all : 0.0;
}

// Pixels of a region that differ between two shots.
template <typename Where>
long differing(const ScreenShot& a, const ScreenShot& b, Where where) {
  long n = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (where(x, y) && a[y * 640 + x] != b[y * 640 + x]) ++n;
  return n;
}

// The sprite frame (0..5) that the shot shows, or -1.
int sprite_frame(const Expected& e, const ScreenShot& shot) {
  for (int f = 0; f < 6; ++f) {
    bool all = true;
    for (int y = 0; y < 120 && all; ++y)
      for (int x = 0; x < 50 && all; ++x)
        all = xscreen_near(shot[(40 + y) * 640 + 300 + x], e.sprite_frames[f][y * 50 + x]);
    if (all) return f;
  }
  return -1;
}

// The show's first light: a picture (many colours) rather than the plain
// screen the window shows before the program's first frame.
bool first_light(const ScreenShot& shot) {
  std::vector<std::uint32_t> seen;
  for (std::size_t i = 0; i < shot.size() && seen.size() < 16; i += 97)
    if (std::find(seen.begin(), seen.end(), shot[i]) == seen.end()) seen.push_back(shot[i]);
  return seen.size() >= 16;
}

double mean_level(const ScreenShot& shot) {
  double sum = 0;
  for (std::uint32_t p : shot) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
  return sum / (3.0 * shot.size());
}

// Root-mean-square level of 16-bit stereo samples from `from` to `to` seconds.
double audio_rms(const std::vector<std::int16_t>& samples, double from, double to) {
  std::size_t a = static_cast<std::size_t>(from * 44100) * 2, b = static_cast<std::size_t>(to * 44100) * 2;
  b = std::min(b, samples.size());
  if (a >= b) return 0.0;
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_start(server_)) GTEST_SKIP() << "Xvfb is not available";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(load_expected(expected_)) << "the generated pack could not be read";
    dir_ = tempdir_make("tulm-show");
    audio_ = (dir_.path / "audio.raw").string();
    log_ = (dir_.path / "log.txt").string();
    shots_ = std::getenv("TULM_SHOTS_DIR") ? std::getenv("TULM_SHOTS_DIR") : "";
  }
  void TearDown() override {
    if (child_.pid > 0) process_wait(child_, 0);
    if (display_ != nullptr) XCloseDisplay(display_);
    xvfb_stop(server_);
    tempdir_remove(dir_);
  }

  void start(const std::vector<std::string>& args = {}) {
    child_ = process_start(TULM_DATA_DIR "/tulm", TULM_DATA_DIR,
                           {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio_}}, log_, args);
    ASSERT_GT(child_.pid, 0);
  }
  // Stereo frames SDL has written to the sound file so far.
  std::size_t audio_frames() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(audio_, ec);
    return ec ? 0 : static_cast<std::size_t>(size / 4);
  }
  // Waits for the composed show (the fade-in over), then for its scene to
  // move; returns the moved shot, or an empty one.
  ScreenShot wait_for_moving_show() {
    ScreenShot a = wait_for([&](const ScreenShot& s) { return composed(s); }, 60);
    if (a.empty()) return a;
    return wait_for([&](const ScreenShot& s) { return composed(s) && differing(a, s, scene_open_) > 200; }, kGenerous_);
  }
  bool composed(const ScreenShot& s) {
    return agreement(s, expected_.background, [](int x, int y) { return !in_window(x, y) && !in_sprite(x, y); }) > 0.999;
  }
  std::function<bool(int, int)> scene_open_ = [this](int x, int y) {
    return in_window(x, y) && expected_.foreground[y * 640 + x] == 0xFF000000u;
  };
  static constexpr double kGenerous_ = 20.0;
  ScreenShot shot() { return xscreen_read(display_); }
  void key(const char* name) {
    std::string command = "xdotool key " + std::string(name);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Waits until a shot passes `test`; returns it, or an empty shot when
  // `seconds` passed first or the program ended.
  template <typename Test>
  ScreenShot wait_for(Test test, double seconds) {
    ScreenShot found;
    poll_until(
        [&] {
          ScreenShot s = shot();
          if (!s.empty() && test(s)) found = std::move(s);
          return !found.empty() || process_ended(child_);
        },
        seconds, std::chrono::milliseconds(20));
    return found;
  }
  bool is_end_picture(const ScreenShot& s) {
    return agreement(s, expected_.end_picture, [](int, int) { return true; }) > 0.995;
  }
  void save(const ScreenShot& s, const char* name) {
    if (shots_.empty() || s.empty()) return;
    std::string path = shots_ + "/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n640 480\n255\n";
    for (std::uint32_t p : s) out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
  }
  std::string log_text() { return file_text(log_); }

  XvfbServer server_;
  Display* display_ = nullptr;
  Expected expected_;
  TempDir dir_;
  std::string audio_, log_, shots_;
  ChildProcess child_;
};

// The shown picture outside the window and the sprite is the background, the
// sprite is one of its frames, and the foreground covers the window's frame.
void expect_composition(const Expected& e, const ScreenShot& s) {
  EXPECT_GT(agreement(s, e.background, [](int x, int y) { return !in_window(x, y) && !in_sprite(x, y); }), 0.999);
  EXPECT_GT(agreement(s, e.foreground, [&](int x, int y) { return in_window(x, y) && e.foreground[y * 640 + x] != 0xFF000000u; }), 0.999);
  EXPECT_GE(sprite_frame(e, s), 0);
}

// Where a step below waits for something to happen, it polls with a
// generous limit: the limits are what a loaded machine may need, never what
// the design takes (given beside each).
constexpr double kGenerous = 20.0;

TEST_F(ShowTest, KeysSetTheSpeedAndEscapeEndsWithTheEndPicture) {
  start();
  // The fade-in: from the first light on, every shot is at least as bright
  // as the one before, until the pictures show at the show's level (63
  // frames, about 0.9 s by design).
  ScreenShot first = wait_for(first_light, 60);
  ASSERT_FALSE(first.empty()) << log_text();
  std::vector<double> levels{mean_level(first)};
  ScreenShot a;
  auto composed = [&](const ScreenShot& s) {
    return agreement(s, expected_.background, [](int x, int y) { return !in_window(x, y) && !in_sprite(x, y); }) > 0.999;
  };
  poll_until(
      [&] {
        ScreenShot s = shot();
        if (s.empty()) return process_ended(child_);
        if (levels.size() == 2) save(s, "fade-in");
        levels.push_back(mean_level(s));
        if (composed(s)) a = std::move(s);
        return !a.empty() || process_ended(child_);
      },
      kGenerous, std::chrono::milliseconds(0));
  ASSERT_FALSE(a.empty()) << "the fade-in never reached the pictures' level";
  for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i] + 0.5, levels[i - 1]) << "shot " << i;
  // Shots are a few tens of ms apart, the fade lasts 0.9 s: it is seen.
  EXPECT_LT(levels.front(), levels.back());
  save(a, "show");
  expect_composition(expected_, a);
  // The window shows the scene: somewhere in it the background is covered.
  auto scene_open = [&](int x, int y) { return in_window(x, y) && expected_.foreground[y * 640 + x] == 0xFF000000u; };
  EXPECT_LT(agreement(a, expected_.background, scene_open), 0.98);

  // The camera flies and the sprite animates.
  ScreenShot b = wait_for([&](const ScreenShot& s) { return differing(a, s, scene_open) > 200; }, kGenerous);
  ASSERT_FALSE(b.empty()) << "the scene did not move";
  expect_composition(expected_, b);

  // Enter stops the camera (speed 0: every frame renders the same moment of
  // the scene) while the sprite goes on (its frame changes every four ticks)
  // and so does the music. A shot that merely equals the one before proves
  // nothing: the frame may not have been drawn again yet. So the stop is a
  // stretch of shots over at least half a second (35 ticks) in which the
  // show demonstrably kept drawing, the sprite showing three frames or more,
  // and the scene stayed the same in every shot; before Enter the scene
  // moved (b). Shots are taken until such a stretch is seen.
  key("Return");
  constexpr double kStill = 0.5;
  ScreenShot c;                   // the stretch's first shot
  Clock::time_point c_taken;      // when it had been taken
  std::set<int> sprite_frames;    // the frames the sprite showed in the stretch
  int stretch_shots = 0;
  const bool stopped = poll_until(
      [&] {
        const Clock::time_point before = Clock::now();
        ScreenShot s = shot();
        if (s.empty() || process_ended(child_)) return process_ended(child_);
        const int f = sprite_frame(expected_, s);
        if (c.empty() || differing(c, s, scene_open) != 0) {
          c = std::move(s);
          c_taken = Clock::now();
          sprite_frames.clear();
          stretch_shots = 1;
          if (f >= 0) sprite_frames.insert(f);
          return false;
        }
        ++stretch_shots;
        if (f >= 0) sprite_frames.insert(f);
        return stretch_shots >= 5 && sprite_frames.size() >= 3 && seconds_between(c_taken, before) >= kStill;
      },
      kGenerous, std::chrono::milliseconds(40));
  ASSERT_TRUE(stopped && !c.empty()) << "the scene never held still for " << kStill
                                     << " s while the sprite went on (last stretch: " << stretch_shots
                                     << " shots, " << sprite_frames.size() << " sprite frames)";
  expect_composition(expected_, c);

  // Space restores the speed.
  key("space");
  ScreenShot e = wait_for([&](const ScreenShot& s) { return differing(c, s, scene_open) > 200; }, kGenerous);
  EXPECT_FALSE(e.empty()) << "Space did not set the camera going";

  // Escape: fade-out, the end picture (about 2 s by design), a normal end.
  key("Escape");
  ScreenShot end = wait_for([&](const ScreenShot& s) { return is_end_picture(s); }, kGenerous);
  ASSERT_FALSE(end.empty()) << "the end picture never showed";
  save(end, "end");
  ASSERT_TRUE(process_wait(child_, kGenerous));
  EXPECT_EQ(child_.status, 0) << log_text();

  // The sound: music while the show ran, turned down by the closing fade.
  std::vector<std::int16_t> samples = file_samples16(audio_);
  double seconds = samples.size() / 2 / 44100.0;
  ASSERT_GT(seconds, 5.0);
  double loud = audio_rms(samples, 1.0, 4.0);
  double faded = audio_rms(samples, seconds - 2.0, seconds);
  EXPECT_GT(loud, 300.0);
  EXPECT_LT(faded, loud * 0.1);
}

TEST_F(ShowTest, AFullRunEndsByItselfAtTheMusicsEndTest) {
  const Clock::time_point before_start = Clock::now();
  start();
  ScreenShot first = wait_for(first_light, 60);
  ASSERT_FALSE(first.empty()) << log_text();

  // Watch the show: the one-time figure sequence holds the scene still while
  // the figure moves. Shots are about a quarter of a second apart. The times
  // kept bound what the screen did from outside: the end picture came after
  // `end_not_yet` (when the last shot without it began) and had come by
  // `end_seen` (when the first shot with it was read).
  bool sequence_seen = false;
  ScreenShot previous = shot(), end;
  Clock::time_point end_not_yet = Clock::now(), end_seen;
  poll_until(
      [&] {
        const Clock::time_point before = Clock::now();
        ScreenShot s = shot();
        if (s.empty()) return process_ended(child_);
        if (is_end_picture(s)) {
          end = std::move(s);
          end_seen = Clock::now();
          return true;
        }
        end_not_yet = before;
        auto scene_open = [&](int x, int y) {
          return in_window(x, y) && !in_figure(x, y) && expected_.foreground[y * 640 + x] == 0xFF000000u;
        };
        if (differing(previous, s, in_figure) > 500 && differing(previous, s, scene_open) == 0 &&
            agreement(s, expected_.background, in_figure) < 0.9) {
          if (!sequence_seen) save(s, "figure");
          sequence_seen = true;
        }
        previous = std::move(s);
        return process_ended(child_);
      },
      180.0, std::chrono::milliseconds(250));
  ASSERT_FALSE(end.empty()) << "the end picture never showed";
  // The end test comes at the music's position 6, 46 s into the module, and
  // the music plays at the device's real-time rate, starting after the
  // program did: the show cannot end sooner.
  EXPECT_GT(seconds_between(before_start, end_seen), 44.0);
  EXPECT_TRUE(sequence_seen);

  // The end picture stays 100 waits of 50 ms, at least 5 s, then fades out.
  // It went by `gone_seen` (when the first shot without it was read), and
  // came after `end_not_yet`: that span holds the whole stay.
  Clock::time_point gone_seen;
  const ScreenShot gone = wait_for(
      [&](const ScreenShot& s) {
        gone_seen = Clock::now();
        return !is_end_picture(s);
      },
      kGenerous);
  ASSERT_FALSE(gone.empty()) << "the end picture never went";
  EXPECT_GT(seconds_between(end_not_yet, gone_seen), 5.0);
  ASSERT_TRUE(process_wait(child_, kGenerous));
  EXPECT_EQ(child_.status, 0) << log_text();
}

}  // namespace

namespace {

// P stops everything where it stands: a stretch of at least half a second in
// which every shot is the same picture, sprite included (running, the
// sprite changes every four ticks), and in which the sound SDL writes is
// silence. P again: the scene moves once more, and the music goes on from
// where it stopped: the sound file, the pause's silence taken out, is the
// module as libxmp plays it, sample for sample.
TEST_F(ShowTest, PFreezesTheShowAndTheMusicAndPAgainGoesOn) {
  start();
  ASSERT_FALSE(wait_for_moving_show().empty()) << "the show never ran" << log_text();
  key("p");
  constexpr double kStill = 0.5;
  ScreenShot held;
  Clock::time_point held_since;
  std::size_t sound_at_hold = 0, sound_after = 0;
  int shots = 0;
  const bool frozen = poll_until(
      [&] {
        const Clock::time_point before = Clock::now();
        const std::size_t sound = audio_frames();
        ScreenShot s = shot();
        if (s.empty() || process_ended(child_)) return process_ended(child_);
        if (held.empty() || s != held) {
          held = std::move(s);
          held_since = before;
          sound_at_hold = audio_frames();
          shots = 1;
          return false;
        }
        ++shots;
        sound_after = sound;
        return shots >= 5 && seconds_between(held_since, before) >= kStill;
      },
      kGenerous_, std::chrono::milliseconds(40));
  ASSERT_TRUE(frozen) << "the screen never stood still for " << kStill << " s after P";
  save(held, "paused");
  expect_composition(expected_, held);
  // What SDL wrote while the screen stood, after the buffers it held already.
  const std::vector<std::int16_t> paused_sound = file_samples16(audio_);
  const std::size_t from = sound_at_hold + 2 * 1024;
  ASSERT_GT(sound_after, from + 4410) << "SDL wrote no sound while paused";
  for (std::size_t i = 2 * from; i < 2 * sound_after && i < paused_sound.size(); ++i)
    ASSERT_EQ(paused_sound[i], 0) << "sound at frame " << i / 2 << " while paused";

  key("p");
  ASSERT_FALSE(wait_for([&](const ScreenShot& s) { return differing(held, s, scene_open_) > 200; }, kGenerous_).empty())
      << "P again did not set the show going";
  const std::size_t resumed = audio_frames();
  ASSERT_TRUE(poll_until([&] { return audio_frames() > resumed + 2 * 44100; }, kGenerous_));
  key("Escape");
  ASSERT_TRUE(process_wait(child_, 60));
  EXPECT_EQ(child_.status, 0) << log_text();

  // The module as libxmp plays it, against the file with the pause's run of
  // zeros taken out: equal up to the pause, and equal again after it from
  // where it stopped.
  const std::vector<std::int16_t> got = file_samples16(audio_);
  xmp_context direct = xmp_create_context();
  ASSERT_EQ(xmp_load_module(direct, TULM_DATA_DIR "/tulm.xm"), 0);
  ASSERT_EQ(xmp_start_player(direct, 44100, 0), 0);
  std::vector<std::int16_t> want(2 * 44100 * 30);
  xmp_play_buffer(direct, want.data(), static_cast<int>(want.size() * 2), 0);
  xmp_end_player(direct);
  xmp_release_module(direct);
  xmp_free_context(direct);
  auto first_sound = [](const std::vector<std::int16_t>& v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == 0) ++i;
    return i;
  };
  const std::size_t g0 = first_sound(got), w0 = first_sound(want);
  ASSERT_LT(g0, got.size());
  std::size_t same = 0;
  while (g0 + same < got.size() && w0 + same < want.size() && got[g0 + same] == want[w0 + same]) ++same;
  // The pause began before the screen was first seen still, and after the
  // shot before P was taken (two seconds is more than enough).
  const std::size_t left = (g0 + same) / 2;
  ASSERT_LT(left, from) << "no pause in the sound";
  ASSERT_GT(left + 2 * 44100, from) << "the sound left the module before the pause";
  // Where the module goes on: the first place after the pause's zeros at
  // which a whole second of it follows.
  const std::size_t w = w0 + same, n = 2 * 44100;
  ASSERT_LT(w + n, want.size());
  bool found = false;
  for (std::size_t j = g0 + same; !found && j + n <= got.size(); j += 2) {
    if (got[j] != want[w] || got[j + 1] != want[w + 1]) continue;
    found = std::equal(want.begin() + w, want.begin() + w + n, got.begin() + j);
    if (found) EXPECT_GE(j - (g0 + same), 2 * 44100 * kStill) << "the pause's silence is shorter than the pause";
  }
  EXPECT_TRUE(found) << "the music did not go on from where it stopped";
}

// --loop: after the first end picture the show fades in again, from black
// up to its pictures, and runs.
TEST_F(ShowTest, LoopStartsTheShowAgainAfterTheEndPicture) {
  start({"--loop"});
  ASSERT_FALSE(wait_for_moving_show().empty()) << "the show never ran" << log_text();
  key("Escape");
  ASSERT_FALSE(wait_for([&](const ScreenShot& s) { return is_end_picture(s); }, kGenerous_).empty())
      << "the end picture never showed";
  key("x");  // ends the end picture
  ScreenShot dark = wait_for([&](const ScreenShot& s) { return !is_end_picture(s) && mean_level(s) < 2; }, kGenerous_);
  ASSERT_FALSE(dark.empty()) << "the end picture did not fade out";
  ScreenShot fading = wait_for([&](const ScreenShot& s) { return first_light(s) && !composed(s) && !is_end_picture(s); },
                               kGenerous_);
  EXPECT_FALSE(fading.empty()) << "no second fade-in";
  ScreenShot again = wait_for_moving_show();
  ASSERT_FALSE(again.empty()) << "the show did not start again";
  save(again, "loop");
  expect_composition(expected_, again);
  EXPECT_FALSE(process_ended(child_)) << "the program ended after one show";
  kill(child_.pid, SIGTERM);  // as Ctrl-C or a closed window: the program ends at once
  ASSERT_TRUE(process_wait(child_, kGenerous_));
  EXPECT_EQ(child_.status, 0) << log_text();
}

}  // namespace
