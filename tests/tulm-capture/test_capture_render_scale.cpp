// tulm-capture --render-scale 2 against the 1x capture over the parts of the
// show the frame step draws apart from the scene: the figure sequence (it
// covers part of the window), the closing fades and the end picture. Each
// 2x frame is the 1x frame scaled up there, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_util.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindowLeft = 0, kWindowTop = 240, kWindowRight = 514, kWindowBottom = 429;
constexpr int kFigureLeft = 420, kFigureTop = 330, kFigureRight = 519, kFigureBottom = 449;

std::vector<fs::path> frames_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

bool in_window(int x, int y) { return x >= kWindowLeft && x <= kWindowRight && y >= kWindowTop && y <= kWindowBottom; }
bool in_figure(int x, int y) { return x >= kFigureLeft && x <= kFigureRight && y >= kFigureTop && y <= kFigureBottom; }

// Pixels of `big` (scale n) that differ from `small` scaled up, counting the
// 1x pixels `counted` says to compare.
template <typename Counted>
long differing(const RgbPicture& small, const RgbPicture& big, int n, Counted counted) {
  long bad = 0;
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) {
      const int sx = x / n, sy = y / n;
      if (!counted(sx, sy)) continue;
      bad += big.pixels[static_cast<std::size_t>(y) * big.width + x] !=
             small.pixels[static_cast<std::size_t>(sy) * small.width + sx];
    }
  return bad;
}

struct Captures {
  std::vector<fs::path> small, big;
};

Captures capture_both(const fs::path& root, const std::vector<std::string>& args) {
  Captures c;
  for (int n : {1, 2}) {
    const fs::path out = root / ("x" + std::to_string(n));
    std::vector<std::string> a = {"--out", out.string(), "--no-video", "--no-audio", "--no-progress",
                                  "--render-scale", std::to_string(n)};
    a.insert(a.end(), args.begin(), args.end());
    const RunResult r = run_capture(a);
    EXPECT_EQ(r.status, 0) << r.output;
    (n == 1 ? c.small : c.big) = frames_in(out);
  }
  return c;
}

TEST(CaptureRenderScale, TheFigureSequenceAtTwiceIsTheOneTimesFrameScaledUp) {
  ScopedTempDir dir("tulm-scale-figure");
  // The figure plays from 20 to 26 s of show time; every frame outside the
  // window, and the figure's rectangle while it plays, must agree.
  const Captures c = capture_both(dir.path, {"--from", "19.5", "--to", "26.5"});
  ASSERT_EQ(c.small.size(), c.big.size());
  ASSERT_GT(c.small.size(), 400u);
  long figure_frames = 0;
  for (std::size_t i = 0; i < c.small.size(); ++i) {
    const RgbPicture a = read_png(c.small[i]), b = read_png(c.big[i]);
    ASSERT_EQ(a.width * 2, b.width);
    ASSERT_EQ(a.height * 2, b.height);
    EXPECT_EQ(differing(a, b, 2, [](int x, int y) { return !in_window(x, y); }), 0) << c.small[i];
    // While it plays, the figure hides the scene below it: its whole
    // rectangle is pictures only. (Its first and last half second are left
    // out, so the test does not depend on the frame it starts on.)
    const double seconds = 19.5 + static_cast<double>(i) / 70.0;
    if (seconds > 20.5 && seconds < 25.5) {
      ++figure_frames;
      EXPECT_EQ(differing(a, b, 2, in_figure), 0) << c.small[i];
    }
  }
  EXPECT_GT(figure_frames, 300);
}

TEST(CaptureRenderScale, TheClosingFadesAndTheEndPictureAtTwiceAreTheOneTimesFramesScaledUp) {
  ScopedTempDir dir("tulm-scale-end");
  const Captures c = capture_both(dir.path, {"--from", "4.5", "--keys", "Escape@5"});
  ASSERT_EQ(c.small.size(), c.big.size());
  ASSERT_GT(c.small.size(), 200u);
  long end_frames = 0;
  for (std::size_t i = 0; i < c.small.size(); ++i) {
    const RgbPicture a = read_png(c.small[i]), b = read_png(c.big[i]);
    ASSERT_EQ(a.width * 2, b.width);
    EXPECT_EQ(differing(a, b, 2, [](int x, int y) { return !in_window(x, y); }), 0) << c.small[i];
    // Once the show has faded out, the end picture fills the frame: all of
    // it agrees, the window's place too.
    const long whole = differing(a, b, 2, [](int, int) { return true; });
    if (whole == 0) ++end_frames;
  }
  // The end picture shows for seconds (its fade-in, its wait, its fade-out).
  EXPECT_GT(end_frames, 70);
}

}  // namespace
