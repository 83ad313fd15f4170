// tulm-capture as a user runs it: its options, the files it writes, their
// sameness from run to run, the music against libxmp itself, the key script's
// effect on the show, committed reference frames, and the video.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture_util.h"
#include "support/env.h"
#include "support/square_module.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string frame_name(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", k);
  return name;
}

// Every file the capture wrote, by name.
std::map<std::string, std::vector<char>> files_of(const fs::path& dir) {
  std::map<std::string, std::vector<char>> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = read_bytes(e.path());
  return files;
}

bool in_window(int x, int y) { return x <= 514 && y >= 240 && y <= 429; }
bool in_sprite(int x, int y) { return x >= 300 && x <= 349 && y >= 40 && y <= 159; }

template <typename Where>
long differing(const RgbPicture& a, const RgbPicture& b, Where where) {
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (where(x, y) && a.pixels[y * a.width + x] != b.pixels[y * a.width + x]) ++n;
  return n;
}

// The mean difference per colour component (of 255) between the first
// picture of a video and a captured frame enlarged `scale` times; -1 when
// the video cannot be read. Read as raw RGB: a PNG from ffmpeg carries the
// video's gamma, which a PNG reader would apply. Measured: decoded with the
// colour matrix it is tagged with, 3.0 at 1x (4:2:0 smears colour across
// single pixels) and 1.8 at 3x; with the other matrix, over 4.
double video_frame_error(const fs::path& video, const RgbPicture& frame, int scale, const fs::path& scratch) {
  const std::string extract = "ffmpeg -nostdin -v error -y -i '" + video.string() +
                              "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + scratch.string() + "'";
  if (std::system(extract.c_str()) != 0) return -1;
  const std::vector<char> got = read_bytes(scratch);
  fs::remove(scratch);
  const int width = frame.width * scale, height = frame.height * scale;
  if (frame.width == 0 || got.size() != static_cast<std::size_t>(width) * height * 3) return -1;
  double error = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t want = frame.pixels[(y / scale) * frame.width + x / scale];
      for (int c = 0; c < 3; ++c)
        error += std::abs(int(std::uint8_t(got[3 * (y * width + x) + c])) - int(want >> (16 - 8 * c) & 255));
    }
  return error / (3.0 * width * height);
}

class CaptureTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tempdir_make("tulm-capture-test"); }
  void TearDown() override { tempdir_remove(dir_); }
  fs::path out(const char* name) { return dir_.path / name; }
  // Runs a capture into out(name) and expects it to succeed.
  void capture(const char* name, std::vector<std::string> args) {
    args.insert(args.begin(), {"--out", out(name).string(), "--no-video"});
    RunResult r = run_capture(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  TempDir dir_;
};

TEST_F(CaptureTool, BadOptionsEndWithAMessageAndStatusTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},           {"--fps"},           {"--fps", "0"},        {"--fps", "2.5"},     {"--fps", "1001"},
      {"--fps", "-3"},       {"--keys", "Foo@1"}, {"--keys", "Enter"},   {"--from", "abc"},    {"--to", "-1"},
      {"--from", "5", "--to", "4"},                {"--to", "0"},         {"--out"},            {"--out", ""},
      {"stray"},             {"--help=yes"},      {"--jobs", "0"},       {"--no-video=1"},     {"--version=1"},
      {"--scale", "0"},      {"--scale", "7"},    {"--scale", "1.5"},    {"--upload=1"},
      {"--upload", "--scale", "2"},               {"--upload", "--no-video"},
      {"--render-scale", "0"}, {"--render-scale", "7"}, {"--render-scale", "auto"},
      // Frames beyond 6 times 640x480, and an upload below 1080 rows.
      {"--render-scale", "3", "--scale", "3"},    {"--upload", "--render-scale", "2"},
      // No frame instant between the two (frames at 1 s and 1 s + 1/70).
      {"--from", "1.001", "--to", "1.014"},
      // Captures that would never end.
      {"--loop"},            {"--keys", "P@3"},   {"--keys", "p@3,Pause@4,P@5"},
      {"--loops", "0"},      {"--loops", "1001"}, {"--loops", "2.5"},  {"--loop=1"},
  };
  // Each runs in the test's own folder, where a capture that went ahead would
  // make its default output folder "capture" (the program finds its data
  // beside itself).
  for (const auto& args : bad) {
    RunResult r = run_capture(args, dir_.path.string());
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown << r.output;
    EXPECT_NE(r.output.find("tulm-capture: "), std::string::npos) << shown;
    EXPECT_NE(r.output.find("--help"), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(dir_.path)) << shown << "wrote something";
  }
}

TEST_F(CaptureTool, HelpNamesTheOptionsAndTheKeySyntax) {
  RunResult r = run_capture({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--out", "--fps", "--keys", "--from", "--to", "--scale", "--upload", "--version", "Escape",
                           "Enter@12.5", "Backquote", "default: 70", "one frame per tick", "not divide 70",
                           "with --upload: 60", "the tick picture nearest its time", "70 keeps every tick",
                           "--loop", "--loops N", "Pause", "P (or Pause) pauses"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

// An output folder that cannot be made is an error of its own (status 1),
// and the program finds its data beside itself when started elsewhere.
TEST_F(CaptureTool, OutputAndDataFolders) {
  const fs::path blocker = out("file");
  { std::ofstream(blocker) << "x"; }
  RunResult r = run_capture({"--out", (blocker / "sub").string(), "--to", "0.1"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("output folder"), std::string::npos) << r.output;

  r = run_capture({"--out", "rel", "--to", "0.05", "--fps", "20", "--no-video"}, dir_.path.string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(out("rel") / "frame_000000.png"));
  EXPECT_TRUE(fs::exists(out("rel") / "tulm.wav"));

  r = run_capture({"--data", dir_.path.string(), "--to", "0.1"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("tulm.dat"), std::string::npos) << r.output;
}

// An output that cannot be written ends the capture with status 1 and names
// the file, never a success with a part missing.
TEST_F(CaptureTool, UnwritableOutputsFail) {
  fs::create_directories(out("wav") / "tulm.wav");
  RunResult r = run_capture({"--out", out("wav").string(), "--to", "0.5", "--no-video"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("tulm.wav"), std::string::npos) << r.output;

  fs::create_directories(out("frame") / frame_name(3));
  r = run_capture({"--out", out("frame").string(), "--to", "2", "--no-video"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(frame_name(3)), std::string::npos) << r.output;
}

// Two captures of the same stretch are the same bytes, frames and sound; a
// stretch cut out with --from and --to is the same as that part of a longer
// one, as the show still runs from its start.
TEST_F(CaptureTool, CapturesAreTheSameEveryTime) {
  capture("a", {"--to", "3"});
  capture("b", {"--to", "3"});
  const auto a = files_of(out("a"));
  const auto b = files_of(out("b"));
  ASSERT_EQ(a.size(), 211u);  // 210 frames and the WAV
  EXPECT_TRUE(a == b);
  const std::vector<std::int16_t> sound = read_wav(out("a") / "tulm.wav");
  EXPECT_EQ(sound.size(), 3u * 44100 * 2);

  // The figure sequence, which runs on waits of its own.
  capture("c", {"--from", "19.5", "--to", "21", "--fps", "30"});
  capture("d", {"--from", "19.5", "--to", "21", "--fps", "30"});
  const auto c = files_of(out("c"));
  ASSERT_EQ(c.size(), 46u);
  EXPECT_TRUE(c.count(frame_name(585)) == 1 && c.count(frame_name(629)) == 1);
  EXPECT_TRUE(c == files_of(out("d")));

  capture("part", {"--from", "1", "--to", "1.5"});
  const auto part = files_of(out("part"));
  ASSERT_EQ(part.size(), 36u);
  for (int k = 70; k < 105; ++k) EXPECT_TRUE(part.at(frame_name(k)) == a.at(frame_name(k))) << k;
  const std::vector<std::int16_t> slice = read_wav(out("part") / "tulm.wav");
  ASSERT_EQ(slice.size(), 22050u * 2);
  EXPECT_TRUE(std::equal(slice.begin(), slice.end(), sound.begin() + 44100 * 2));
}

// The WAV is the module as libxmp plays it from its start, sample for sample.
TEST_F(CaptureTool, TheSoundIsTheModuleFromTheShowsStart) {
  capture("s", {"--to", "2.5", "--no-frames"});
  int rate = 0;
  const std::vector<std::int16_t> sound = read_wav(out("s") / "tulm.wav", &rate);
  EXPECT_EQ(rate, 44100);
  ASSERT_EQ(sound.size(), 2u * 110250);
  EXPECT_FALSE(fs::exists(out("s") / "frame_000000.png"));

  xmp_context direct = xmp_create_context();
  ASSERT_EQ(xmp_load_module(direct, TULM_DATA_DIR "/tulm.xm"), 0);
  ASSERT_EQ(xmp_start_player(direct, 44100, 0), 0);
  std::vector<std::int16_t> expected(sound.size());
  xmp_play_buffer(direct, expected.data(), static_cast<int>(expected.size() * 2), 0);
  xmp_end_player(direct);
  xmp_release_module(direct);
  xmp_free_context(direct);
  EXPECT_TRUE(sound == expected);
  long loud = 0;
  for (std::int16_t v : sound) loud += v > 1000 || v < -1000;
  EXPECT_GT(loud, 1000);  // music, not silence
}

// Enter stops the camera (the sprite goes on), Space starts it again, and
// Escape ends the show: fade-out, end picture, the end.
TEST_F(CaptureTool, ScriptedKeysTakeTheShowsPaths) {
  capture("k", {"--keys", "Enter@3,Space@5,Escape@6", "--fps", "10", "--no-audio"});
  auto frame = [&](int k) { return read_png(out("k") / frame_name(k)); };
  auto scene = [](int x, int y) { return in_window(x, y); };
  const RgbPicture at31 = frame(31), at40 = frame(40), at49 = frame(49), at55 = frame(55);
  ASSERT_EQ(at31.width, 640);
  EXPECT_EQ(differing(at31, at40, scene), 0);
  EXPECT_EQ(differing(at31, at49, scene), 0);
  long sprite_changes = 0;
  for (int k = 32; k < 50; ++k) sprite_changes += differing(frame(k - 1), frame(k), in_sprite) > 0;
  EXPECT_GT(sprite_changes, 5);
  EXPECT_GT(differing(at49, at55, scene), 1000);

  // After Escape at 6 s: about 0.9 s of fade-out, then the end picture fades
  // in over 64 ticks, stays about five seconds and fades out; then the end.
  const auto files = files_of(out("k"));
  const int frames = static_cast<int>(files.size());
  EXPECT_GE(frames, 135);
  EXPECT_LE(frames, 140);
  const RgbPicture end = frame(100);
  EXPECT_GT(differing(end, at55, [](int, int) { return true; }), 200000);
  EXPECT_EQ(differing(end, frame(110), [](int, int) { return true; }), 0);
}

// A pause holds the picture and silences the sound; everything after it is
// the unpaused capture later by the pause's length, frame for frame and
// sample for sample. Escape pressed while paused ends the show as an Escape
// at the pause's start would, later by as much. P at 10 s is read by the
// frame of tick 700, which is then held: the screen keeps frame 699's
// picture until the frame goes on.
TEST_F(CaptureTool, APauseShiftsTheRestOfTheShow) {
  const struct {
    const char* name;
    std::string plain, paused;  // key scripts
    int seconds;                // the pause's length
    const char* to;             // the plain capture's end
  } cases[] = {
      {"P", "", "P@10,P@12", 2, "16"},
      {"p and Pause", "", "p@10,Pause@11", 1, "16"},
      {"Escape while paused", "Escape@10", "P@10,Escape@11", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = std::string(c.name) + "-plain", b = std::string(c.name) + "-paused";
    std::vector<std::string> plain = {"--keys", c.plain}, paused = {"--keys", c.paused};
    if (*c.to != '\0') {
      plain.insert(plain.end(), {"--to", c.to});
      paused.insert(paused.end(), {"--to", std::to_string(std::atoi(c.to) + c.seconds)});
    }
    capture(a.c_str(), plain);
    capture(b.c_str(), paused);
    const auto x = files_of(out(a.c_str()));
    const auto y = files_of(out(b.c_str()));
    const int shift = 70 * c.seconds;
    ASSERT_GT(x.size(), 1000u);
    ASSERT_EQ(y.size(), x.size() + shift);
    for (int k = 0; k < 700; ++k) ASSERT_TRUE(x.at(frame_name(k)) == y.at(frame_name(k))) << "frame " << k;
    for (int k = 700; k < 700 + shift; ++k)
      ASSERT_TRUE(y.at(frame_name(k)) == x.at(frame_name(699))) << "held frame " << k;
    for (int k = 700; k + 1 < static_cast<int>(x.size()); ++k)
      ASSERT_TRUE(y.at(frame_name(k + shift)) == x.at(frame_name(k))) << "frame " << k << " after the pause";

    const std::vector<std::int16_t> u = read_wav(out(a.c_str()) / "tulm.wav");
    const std::vector<std::int16_t> w = read_wav(out(b.c_str()) / "tulm.wav");
    const std::size_t at = 2 * 441000, held = 2 * 44100 * static_cast<std::size_t>(c.seconds);
    ASSERT_EQ(w.size(), u.size() + held);
    EXPECT_TRUE(std::equal(u.begin(), u.begin() + at, w.begin()));
    EXPECT_TRUE(std::all_of(w.begin() + at, w.begin() + at + held, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(u.begin() + at, u.end(), w.begin() + at + held));
  }
}

// --loops 3: the show three times over, the same frames and the same sound
// each time, every show from its fade-in with the music from its start.
TEST_F(CaptureTool, LoopsPlayTheSameShowAgain) {
  capture("one", {"--no-audio"});
  capture("three", {"--loops", "3"});
  const auto one = files_of(out("one"));
  const auto three = files_of(out("three"));
  const int frames = static_cast<int>(one.size());
  ASSERT_GT(frames, 3000);
  ASSERT_EQ(static_cast<int>(three.size()), 3 * frames + 1);
  for (int show = 0; show < 3; ++show)
    for (int k = 0; k < frames; ++k)
      ASSERT_TRUE(three.at(frame_name(show * frames + k)) == one.at(frame_name(k))) << "show " << show << ", frame " << k;
  const std::vector<std::int16_t> sound = read_wav(out("three") / "tulm.wav");
  const std::size_t show = static_cast<std::size_t>(frames) * 630 * 2;  // 630 samples a frame
  ASSERT_EQ(sound.size(), 3 * show);
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + show, sound.begin() + show));
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + show, sound.begin() + 2 * show));

  // --loop goes on until --to: the second show's fade-in after the first.
  capture("on", {"--loop", "--to", std::to_string(frames / 70 + 2), "--no-audio", "--fps", "1"});
  EXPECT_EQ(files_of(out("on")).size(), static_cast<std::size_t>(frames / 70 + 2));
  const RgbPicture second = read_png(out("on") / frame_name(frames / 70 + 1));
  const RgbPicture first = read_png(out("one") / frame_name(70 * (frames / 70 + 1) - frames));
  EXPECT_EQ(differing(second, first, [](int, int) { return true; }), 0);
}

// A progress line when asked for; none by default when standard error is
// not a terminal.
TEST_F(CaptureTool, ProgressLineOnlyWhenAsked) {
  RunResult quiet = run_capture({"--out", out("q").string(), "--to", "0.5", "--no-frames", "--no-video"});
  ASSERT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find('\r'), std::string::npos);
  EXPECT_NE(quiet.output.find("x real time"), std::string::npos);
  RunResult loud = run_capture({"--out", out("p").string(), "--to", "0.5", "--no-frames", "--no-video", "--progress"});
  ASSERT_EQ(loud.status, 0) << loud.output;
  EXPECT_NE(loud.output.find("\rtulm-capture: "), std::string::npos);
  EXPECT_NE(loud.output.find("of show"), std::string::npos);
}

// Frames at fixed show times against reference pictures that were looked at
// before they were committed: the fade-in, the show, the figure sequence and
// the end picture after Escape. To remake one, run for example
//   tulm-capture --fps 4 --keys Escape@30 --to 33.5 --no-audio --out /tmp/ref
// and copy frame_000002.png (0.5 s), frame_000040.png (10 s),
// frame_000092.png (23 s) and frame_000132.png (33 s), after looking at them.
TEST_F(CaptureTool, FramesMatchTheReferencePictures) {
  capture("g", {"--fps", "4", "--keys", "Escape@30", "--to", "33.5", "--no-audio"});
  const struct {
    const char* reference;
    int frame;
  } cases[] = {{"fade_in.png", 2}, {"show.png", 40}, {"figures.png", 92}, {"end.png", 132}};
  for (const auto& c : cases) {
    const RgbPicture want = read_png(fs::path(TULM_SOURCE_DIR) / "tests/tulm-capture/reference" / c.reference);
    const RgbPicture got = read_png(out("g") / frame_name(c.frame));
    ASSERT_EQ(want.width, 640) << c.reference;
    ASSERT_EQ(got.width, 640) << c.reference;
    ASSERT_EQ(got.height, 480) << c.reference;
    long wrong = 0;
    int first = -1;
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
      if (want.pixels[i] != got.pixels[i]) {
        if (first < 0) first = static_cast<int>(i);
        ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.reference << ": first difference at x " << first % 640 << ", y " << first / 640;
  }
}

// With ffmpeg on the PATH the capture also makes an MP4 of frames and sound,
// both as long as the capture (a frame left from an earlier capture is
// removed, not taken in).
TEST_F(CaptureTool, MakesAVideoWhenFfmpegIsThere) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  fs::create_directories(out("v"));
  fs::copy_file(fs::path(TULM_SOURCE_DIR) / "tests/tulm-capture/reference/end.png", out("v") / frame_name(60));
  RunResult r = run_capture({"--out", out("v").string(), "--from", "1", "--to", "2", "--fps", "30"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(out("v") / frame_name(60)));
  EXPECT_NE(r.output.find("removed 1 file of an earlier capture"), std::string::npos) << r.output;
  const fs::path video = out("v") / "tulm.mp4";
  ASSERT_TRUE(fs::exists(video)) << r.output;
  EXPECT_GT(fs::file_size(video), 10000u);
  EXPECT_LT(video_frame_error(video, read_png(out("v") / frame_name(30)), 1, dir_.path / "frame.rgb"), 3.5);
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) return;
  const fs::path probe = dir_.path / "probe.txt";
  const std::string command = "ffprobe -v error -show_entries stream=codec_type,nb_frames,duration -of csv=p=0 '" +
                              video.string() + "' > '" + probe.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(probe);
  std::string line;
  bool video_seen = false, audio_seen = false;
  while (std::getline(in, line)) {
    // codec_type,duration,nb_frames
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const std::string type = line.substr(0, a);
    const double duration = std::atof(line.c_str() + a + 1);
    if (type == "video") {
      video_seen = true;
      EXPECT_EQ(line.substr(b + 1), "30") << line;
    }
    if (type == "audio") audio_seen = true;
    EXPECT_NEAR(duration, 1.0, 0.05) << line;
  }
  EXPECT_TRUE(video_seen && audio_seen);
}

// Every tick of the show is one frame at the default rate: each picture of
// a 70 fps capture is the next tick's. Ticks are told apart by a capture at
// 140 fps, which shows each tick's picture twice; the same stretch at 60 fps
// skips a tick every sixth frame, which this way of looking sees.
TEST_F(CaptureTool, SeventyFramesASecondShowEveryTickOnce) {
  capture("t70", {"--from", "3", "--to", "5", "--no-audio"});
  capture("t140", {"--from", "3", "--to", "5", "--fps", "140", "--no-audio"});
  capture("t60", {"--from", "3", "--to", "5", "--fps", "60", "--no-audio"});
  const auto f70 = files_of(out("t70"));
  const auto f140 = files_of(out("t140"));
  const auto f60 = files_of(out("t60"));
  ASSERT_EQ(f70.size(), 140u);
  ASSERT_EQ(f140.size(), 280u);
  ASSERT_EQ(f60.size(), 120u);

  // The ticks' pictures in order, and the tick that each picture shows.
  std::vector<const std::vector<char>*> ticks;
  for (int k = 420; k < 700; ++k) {
    const std::vector<char>& picture = f140.at(frame_name(k));
    if (ticks.empty() || *ticks.back() != picture) ticks.push_back(&picture);
  }
  ASSERT_GE(ticks.size(), 139u) << "the stretch must move every tick";
  auto tick_of = [&](const std::vector<char>& picture) {
    for (std::size_t i = 0; i < ticks.size(); ++i)
      if (*ticks[i] == picture) return static_cast<int>(i);
    return -1;
  };
  int previous = -1;
  for (int k = 210; k < 350; ++k) {
    const std::vector<char>& picture = f70.at(frame_name(k));
    EXPECT_TRUE(picture == f140.at(frame_name(2 * k))) << "frame " << k;  // the same instant
    const int tick = tick_of(picture);
    ASSERT_GE(tick, 0) << "frame " << k;
    if (previous >= 0) {
      EXPECT_EQ(tick - previous, 1) << "frame " << k;
    }
    previous = tick;
  }
  int skips = 0;
  previous = -1;
  for (int k = 180; k < 300; ++k) {
    const int tick = tick_of(f60.at(frame_name(k)));
    ASSERT_GE(tick, 0) << "frame " << k;
    if (previous >= 0) skips += tick - previous == 2;
    previous = tick;
  }
  EXPECT_GE(skips, 18);  // one in six of 119 steps
}

// --scale 3: every frame is the 1x frame with each pixel a 3x3 square.
TEST_F(CaptureTool, ScaledFramesAreTheOneTimesFramesEnlarged) {
  capture("s1", {"--from", "10", "--to", "10.5", "--fps", "10", "--no-audio"});
  capture("s3", {"--from", "10", "--to", "10.5", "--fps", "10", "--no-audio", "--scale", "3"});
  ASSERT_EQ(files_of(out("s3")).size(), 5u);
  for (int k = 100; k < 105; ++k) {
    const RgbPicture small = read_png(out("s1") / frame_name(k));
    const RgbPicture big = read_png(out("s3") / frame_name(k));
    ASSERT_EQ(small.width, 640);
    ASSERT_EQ(big.width, 1920);
    ASSERT_EQ(big.height, 1440);
    long wrong = 0;
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x)
        wrong += big.pixels[y * big.width + x] != small.pixels[(y / 3) * small.width + x / 3];
    EXPECT_EQ(wrong, 0) << frame_name(k);
  }
}

// What an earlier capture left is removed first, by its names only; other
// files (and a link's target) stay.
TEST_F(CaptureTool, EarlierCaptureFilesGoOthersStay) {
  const fs::path dir = out("stale");
  fs::create_directories(dir / "frame_000900.png");  // a folder: not ours
  for (const char* name : {"frame_000500.png", "frame_1234567.png", "tulm.wav", "tulm-video-only.mp4",
                           "tulm-audio-only.m4a", "notes.txt", "frame_12.png", "frame_000001.png.bak", "Tulm.wav"})
    std::ofstream(dir / name) << name;
  fs::create_symlink(dir / "notes.txt", dir / "tulm.mp4");
  RunResult r = run_capture({"--out", dir.string(), "--to", "1", "--fps", "10", "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("removed 6 files of an earlier capture from " + dir.string()), std::string::npos)
      << r.output;
  for (const char* gone : {"frame_000500.png", "frame_1234567.png", "tulm-video-only.mp4", "tulm-audio-only.m4a",
                           "tulm.mp4"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / gone))) << gone;
  for (const char* kept : {"notes.txt", "frame_12.png", "frame_000001.png.bak", "Tulm.wav"}) {
    const std::vector<char> bytes = read_bytes(dir / kept);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kept);
  }
  EXPECT_TRUE(fs::is_directory(dir / "frame_000900.png"));
  EXPECT_EQ(read_wav(dir / "tulm.wav").size(), 2u * 44100);  // the new sound, not the old file
  EXPECT_TRUE(fs::exists(dir / frame_name(9)));

  // Nothing of an earlier capture: nothing said.
  r = run_capture({"--out", out("fresh").string(), "--to", "0.1", "--no-video"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("removed"), std::string::npos) << r.output;
}

// A stretch that the show never reaches holds nothing: a message, status 2
// and no output files, whatever is asked for.
// A show whose music never reaches the show's end test (one pattern,
// played again and again) would run until it filled the disk: without --to
// the capture stops after its limit of ten minutes of show time, and says so.
// The disk's free space stands in through TULM_CAPTURE_FREE_BYTES: that many
// bytes free before the capture, less what its files hold as it writes.
TEST_F(CaptureTool, ACaptureStopsRatherThanFillTheDisk) {
  const SavedEnv saved = env_save("TULM_CAPTURE_FREE_BYTES");
  struct Case {
    const char* what;
    const char* free;
    std::vector<std::string> args;
    std::vector<std::string> told;  // parts of the message
  };
  const std::vector<Case> cases = {
      // 10 s at 70 frames a second: far more than a megabyte.
      {"frames for a stated stretch", "1000000", {"--to", "10", "--no-video"},
       {"has 1.0 MB free", "in its 10.00 s of show", "frames ", "sound ", "rather than fill the disk"}},
      // The whole show's sound at once: the first minute is checked.
      {"a show without a stated end", "2000000", {"--no-frames", "--no-video"},
       {"in the first 60.00 s of show", "sound 10.1 MB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("TULM_CAPTURE_FREE_BYTES", c.free, 1);
    const fs::path dir = out(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", dir.string()});
    const RunResult r = run_capture(args);
    EXPECT_EQ(r.status, 1) << r.output;
    for (const std::string& part : c.told) EXPECT_NE(r.output.find(part), std::string::npos) << part << " in " << r.output;
    // Nothing was written before the check.
    EXPECT_TRUE(fs::is_empty(dir)) << r.output;
  }
  // Room for the first minute of sound (10.1 MB) but, as the WAV grows, not
  // for the half minute ahead: the capture stops on the way, at a ten-second
  // check, with the sound written so far kept.
  setenv("TULM_CAPTURE_FREE_BYTES", "11000000", 1);
  const RunResult r = run_capture({"--no-frames", "--no-video", "--out", out("late").string()});
  env_restore(saved);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("tulm-capture: at 40.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("in the next 30.00 s of show"), std::string::npos) << r.output;
  const std::vector<std::int16_t> wav = read_wav(out("late") / "tulm.wav");
  EXPECT_NEAR(static_cast<double>(wav.size()) / 2 / 44100, 40.0, 0.1);

  // With room enough the same capture plays the show to its end.
  setenv("TULM_CAPTURE_FREE_BYTES", "100000000", 1);
  const RunResult whole = run_capture({"--no-frames", "--no-video", "--out", out("whole").string()});
  env_restore(saved);
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(whole.output.find("rather than fill the disk"), std::string::npos) << whole.output;
}

TEST_F(CaptureTool, AShowThatNeverEndsStopsAtTheLimit) {
  const fs::path data = out("endless");
  fs::create_directories(data);
  fs::copy_file(fs::path(TULM_DATA_DIR) / "tulm.dat", data / "tulm.dat");
  const std::vector<std::uint8_t> module = square_module({});
  std::ofstream(data / "tulm.xm", std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  const RunResult r = run_capture({"--data", data.string(), "--out", out("o").string(), "--no-frames", "--no-audio",
                                   "--no-video", "--stats=csv"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("did not end by itself within 600.00 s of show time"), std::string::npos) << r.output;
  // The motion report's last second is the limit's last: the show ran to it.
  EXPECT_NE(r.output.find("\n599,70,"), std::string::npos) << r.output.substr(r.output.size() - 300);
  EXPECT_EQ(r.output.find("\n600,"), std::string::npos);
}

TEST_F(CaptureTool, FromAtOrPastTheShowsEndIsStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--from", "100"},
      {"--from", "100", "--no-frames"},
      {"--from", "20", "--keys", "Escape@1", "--fps", "10"},  // the show ends at about 8 s
  };
  int n = 0;
  for (std::vector<std::string> args : cases) {
    const fs::path dir = out(("end" + std::to_string(n++)).c_str());
    args.insert(args.end(), {"--out", dir.string(), "--no-video"});
    RunResult r = run_capture(args);
    EXPECT_EQ(r.status, 2) << args[1] << r.output;
    EXPECT_NE(r.output.find("nothing was captured"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(dir)) << dir;
  }
}

// The fields ffprobe reports for each stream, as key=value text.
std::vector<std::map<std::string, std::string>> probe_streams(const fs::path& video, const fs::path& scratch) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,duration,"
      "pix_fmt -of compact=p=0 '" + video.string() + "' > '" + scratch.string() + "'";
  std::vector<std::map<std::string, std::string>> streams;
  if (std::system(command.c_str()) != 0) return streams;
  std::ifstream in(scratch);
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at <= line.size()) {
      const std::size_t bar = std::min(line.find('|', at), line.size());
      const std::string item = line.substr(at, bar - at);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
      at = bar + 1;
    }
    streams.push_back(fields);
  }
  fs::remove(scratch);
  return streams;
}

// --upload: 1920x1440 at the 60 frames a second that video sites play,
// H.264 in 4:2:0 with AAC sound, every frame of the stretch there, no PNG
// file written and no intermediate file left; a picture of it is the scaled
// frame, near enough for a lossy encode, with the pixel text's edges where
// they belong.
TEST_F(CaptureTool, UploadVideoHasTheSizeAndRateItClaims) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path dir = out("up");
  RunResult r = run_capture({"--out", dir.string(), "--upload", "--no-frames", "--from", "10", "--to", "11"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("1920x1440 at 60 frames per second"), std::string::npos) << r.output;
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tulm.mp4", "tulm.wav"}));

  const auto streams = probe_streams(dir / "tulm.mp4", dir_.path / "probe.txt");
  ASSERT_EQ(streams.size(), 2u);
  const auto& v = streams[0].at("codec_type") == "video" ? streams[0] : streams[1];
  const auto& a = streams[0].at("codec_type") == "video" ? streams[1] : streams[0];
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("width"), "1920");
  EXPECT_EQ(v.at("height"), "1440");
  EXPECT_EQ(v.at("r_frame_rate"), "60/1");
  EXPECT_EQ(v.at("nb_frames"), "60");
  EXPECT_EQ(v.at("pix_fmt"), "yuv420p");
  EXPECT_NEAR(std::atof(v.at("duration").c_str()), 1.0, 0.001);
  EXPECT_EQ(a.at("codec_type"), "audio");
  EXPECT_EQ(a.at("codec_name"), "aac");
  EXPECT_NEAR(std::atof(a.at("duration").c_str()), 1.0, 0.05);

  // Frame 0 of the video is the show at 10 s, rendered at 3 times.
  capture("ref", {"--from", "10", "--to", "10.01", "--no-audio", "--render-scale", "3"});
  const RgbPicture want = read_png(out("ref") / frame_name(700));
  EXPECT_LT(video_frame_error(dir / "tulm.mp4", want, 1, dir_.path / "frame.rgb"), 2.5);
 // mean error per component, of 255
}

// --upload's frames are the tick pictures nearest their times: at 60 a
// second frames 600.. (10 s on) are the ticks 700 701 702 704 705 706 of a
// 70 fps capture rendered at the same scale, byte for byte; --upload --fps 70
// keeps every tick, its video at 70/1.
TEST_F(CaptureTool, UploadFramesAreTheNearestTicks) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  capture("ticks", {"--from", "10", "--to", "10.1", "--render-scale", "3", "--no-audio"});
  const auto ticks = files_of(out("ticks"));
  ASSERT_EQ(ticks.size(), 7u);
  RunResult r = run_capture({"--out", out("up60").string(), "--upload", "--from", "10", "--to", "10.1", "--no-audio"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto up = files_of(out("up60"));
  ASSERT_EQ(up.size(), 7u);  // six frames and the video
  const int nearest[] = {700, 701, 702, 704, 705, 706};
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(up.at(frame_name(600 + k)) == ticks.at(frame_name(nearest[k]))) << frame_name(600 + k);
  auto streams = probe_streams(out("up60") / "tulm.mp4", dir_.path / "probe.txt");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("r_frame_rate"), "60/1");
  EXPECT_EQ(streams[0].at("nb_frames"), "6");

  r = run_capture({"--out", out("up70").string(), "--upload", "--fps", "70", "--from", "10", "--to", "10.1",
                   "--no-audio"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto up70 = files_of(out("up70"));
  for (int k = 700; k < 707; ++k) EXPECT_TRUE(up70.at(frame_name(k)) == ticks.at(frame_name(k))) << frame_name(k);
  streams = probe_streams(out("up70") / "tulm.mp4", dir_.path / "probe.txt");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("r_frame_rate"), "70/1");
  EXPECT_EQ(streams[0].at("nb_frames"), "7");
}

}  // namespace
