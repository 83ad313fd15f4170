// The built program with --render-scale auto, fullscreen on a private
// 1920x1080 X server, read back from the screen: the picture fills 1440x1080
// at the middle; outside the 3D window, and where the foreground covers it,
// every screen pixel is what the display's rule makes of the 640x480
// pictures; the scene inside the window has detail finer than a 640x480
// render shown at 2.25x; and the show plays its whole length, through its
// end picture, and ends by itself.
//
// Twice: with a GPU renderer (here OpenGL, named so the display uses it as
// a GPU), where auto draws at the whole factor above (3x) and the renderer
// sharp-scales it down, and on the display's own CPU scaler, where auto
// draws at the screen's size itself, the pictures in blocks of 2 and 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "image/image.h"
#include "pack/pack.h"
#include "platform/screen_check.h"
#include "support/files.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/xscreen.h"
#include "support/xvfb.h"

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
// The 4:3 picture fitted to the screen.
constexpr Box kPicture{240, 0, 1440, 1080};
// Limits for what a loaded machine may need, never what the show takes.
constexpr double kGenerous = 20.0;

// A 640x480 picture as the screen must show it (0xRRGGBB), and which of its
// pixels are known: the rest (the scene, the sprite, the figure) vary.
struct Expected {
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(640 * 480, 0);
  std::vector<bool> known = std::vector<bool>(640 * 480, false);
};

struct Pictures {
  Expected composed;               // background and foreground, faded in (one step below full)
  Expected end_picture;            // at full brightness, every pixel known
  std::vector<bool> scene_open;    // 640x480: the window's see-through pixels, away from the figure
  std::vector<std::uint32_t> behind_scene;  // 640x480: the background there, where the scene draws nothing
};

std::uint32_t shown(const std::uint8_t* palette, int index, int d) {
  auto c = [&](int k) { return xscreen_expand6(std::max(0, palette[3 * index + k] / 4 + d)); };
  return c(0) << 16 | c(1) << 8 | c(2);
}

bool in_window(int x, int y) { return x <= 514 && y >= 240 && y <= 429; }
bool in_sprite(int x, int y) { return x >= 300 && x <= 349 && y >= 40 && y <= 159; }
bool in_figure(int x, int y) { return x >= 420 && x <= 519 && y >= 330 && y <= 449; }

bool load_pictures(Pictures& p) {
  pack_open_directory_at(TULM_DATA_DIR "/tulm.dat");
  std::FILE* s = pack_open("tulm.pal", "rb");
  std::uint8_t palette[768];
  const bool read = s != nullptr && pack_read(palette, 768, s) == 768;
  Image* bg = load_image("tulm1.gif");
  Image* fg = load_image("tulm2.gif");
  Image* end = load_image("osk.gif");
  pack_close();
  if (!read || !bg || !fg || !end) return false;
  remap_image(bg, palette);
  remap_image(fg, palette);
  p.scene_open.assign(640 * 480, false);
  p.behind_scene.assign(640 * 480, 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int i = y * 640 + x;
      const bool covered = y < fg->height && fg->pixels[i] != 0;
      if (in_sprite(x, y) || in_figure(x, y)) continue;
      if (!in_window(x, y)) {
        p.composed.colour[i] = shown(palette, bg->pixels[i], -1);
        p.composed.known[i] = true;
      } else if (covered) {
        p.composed.colour[i] = shown(palette, fg->pixels[i], -1);
        p.composed.known[i] = true;
      } else {
        p.scene_open[i] = true;
        p.behind_scene[i] = shown(palette, bg->pixels[i], -1);
      }
    }
  std::uint8_t end_palette[768];
  picture_palette(end, end_palette);
  for (int i = 0; i < 640 * 480; ++i) {
    p.end_picture.colour[i] = shown(end_palette, end->pixels[i], 0);
    p.end_picture.known[i] = true;
  }
  return true;
}

// The picture's form on the screen, as auto chooses it for the display.
enum class Form { kSharpScaled, kExactSize };
Form TheForm = Form::kSharpScaled;

// At the exact size each screen pixel is one picture pixel: the one whose
// block (ceil(x * 1440 / 640) up to the next block's start) holds it.
std::vector<Coverage> exact_coverage(int src, int dst) {
  std::vector<Coverage> c(static_cast<std::size_t>(dst));
  for (int i = 0; i < dst; ++i) c[i].first = c[i].last = static_cast<int>(static_cast<long>(i) * src / dst);
  return c;
}

const std::vector<Coverage>& cover_x() {
  static const std::vector<Coverage> sharp = sharp_coverage(640, kPicture.w), exact = exact_coverage(640, kPicture.w);
  return TheForm == Form::kSharpScaled ? sharp : exact;
}
const std::vector<Coverage>& cover_y() {
  static const std::vector<Coverage> sharp = sharp_coverage(480, kPicture.h), exact = exact_coverage(480, kPicture.h);
  return TheForm == Form::kSharpScaled ? sharp : exact;
}

std::uint32_t at(const ScreenShot& s, int x, int y) { return s[static_cast<std::size_t>(y) * kScreenW + x]; }

// How the screen agrees with `e` sharp-scaled into the picture's box, over
// the screen pixels that cover known source pixels only.
struct Agreement {
  long pure = 0, pure_same = 0;  // screen pixels inside one source pixel, and those of its colour
  std::string fault;             // the first pixel that is not the sharp rule's, or empty
};

Agreement compare(const ScreenShot& s, const Expected& e) {
  Agreement a;
  const std::vector<Coverage>&cx = cover_x(), &cy = cover_y();
  auto where = [](int x, int y) { return " at screen (" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      const std::uint32_t got = at(s, x, y);
      if (x < kPicture.x || x >= kPicture.x + kPicture.w) {
        if (got != 0 && a.fault.empty()) a.fault = "not black beside the picture" + where(x, y);
        continue;
      }
      const Coverage& hx = cx[x - kPicture.x];
      const Coverage& hy = cy[y - kPicture.y];
      bool known = true;
      std::uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int sy : {hy.first, hy.last})
        for (int sx : {hx.first, hx.last}) {
          const int i = sy * 640 + sx;
          known = known && e.known[i];
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], (e.colour[i] >> (8 * k)) & 0xFF);
            hi[k] = std::max(hi[k], (e.colour[i] >> (8 * k)) & 0xFF);
          }
        }
      if (!known) continue;
      if (hx.first == hx.last && hy.first == hy.last) {
        ++a.pure;
        const bool same = got == e.colour[hy.first * 640 + hx.first];
        a.pure_same += same;
        if (!same && a.fault.empty()) a.fault = "not the source pixel's colour" + where(x, y);
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t c = (got >> (8 * k)) & 0xFF;
        if ((c + 1 < lo[k] || c > hi[k] + 1) && a.fault.empty())
          a.fault = "not a blend of the pixels it straddles" + where(x, y);
      }
    }
  return a;
}

bool matches(const Agreement& a) { return a.pure > 0 && a.pure_same > a.pure * 999 / 1000; }

// The scene's detail: over the see-through source pixels where the scene is
// drawn and whose screen footprint holds a 2x2 block of screen pixels that
// each lie wholly inside it, the share whose block is not one colour. A 640x480 render shown at
// 2.25x paints each such block in one colour, always; a scene rendered at the
// screen's own resolution rarely does.
struct Detail {
  long blocks = 0, mixed = 0;
};

Detail scene_detail(const ScreenShot& s, const Pictures& p) {
  const std::vector<Coverage>&cx = cover_x(), &cy = cover_y();
  auto pure_pair = [](const std::vector<Coverage>& c, int i) {
    return i + 1 < static_cast<int>(c.size()) && c[i].first == c[i].last && c[i + 1].first == c[i + 1].last &&
           c[i].first == c[i + 1].first && (i == 0 || c[i - 1].last != c[i].first);  // the footprint's first pair
  };
  Detail d;
  for (int y = 0; y + 1 < kPicture.h; ++y) {
    if (!pure_pair(cy, y)) continue;
    for (int x = 0; x + 1 < kPicture.w; ++x) {
      if (!pure_pair(cx, x) || !p.scene_open[cy[y].first * 640 + cx[x].first]) continue;
      const int X = kPicture.x + x, Y = kPicture.y + y;
      const std::uint32_t c = at(s, X, Y), block[3] = {at(s, X + 1, Y), at(s, X, Y + 1), at(s, X + 1, Y + 1)};
      const std::uint32_t behind = p.behind_scene[cy[y].first * 640 + cx[x].first];
      if (c == behind && block[0] == behind && block[1] == behind && block[2] == behind) continue;  // nothing drawn
      ++d.blocks;
      d.mixed += block[0] != c || block[1] != c || block[2] != c;
    }
  }
  return d;
}

class RenderScaleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_start(server_, kScreenW, kScreenH)) GTEST_SKIP() << "Xvfb is not available";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(load_pictures(pictures_)) << "the generated pack could not be read";
    dir_ = tempdir_make("tulm-scale-screen");
    log_ = (dir_.path / "log.txt").string();
  }
  void TearDown() override {
    if (child_.pid > 0) process_wait(child_, 0);
    if (display_ != nullptr) XCloseDisplay(display_);
    xvfb_stop(server_);
    tempdir_remove(dir_);
  }
  ScreenShot shot() { return xscreen_read(display_, kScreenW, kScreenH); }
  // Plays the show with --render-scale auto on the renderer that gives
  // `form`, and checks every shot of it against that form.
  void play_and_watch(Form form);
  std::string log_text() { return file_text(log_); }

  XvfbServer server_;
  Display* display_ = nullptr;
  Pictures pictures_;
  TempDir dir_;
  std::string log_;
  ChildProcess child_;
};

void RenderScaleScreen::play_and_watch(Form form) {
  TheForm = form;
  std::vector<std::pair<std::string, std::string>> env = {{"SDL_AUDIODRIVER", "dummy"}};
  if (form == Form::kSharpScaled) env.emplace_back("SDL_RENDER_DRIVER", "opengl");
  child_ = process_start(TULM_DATA_DIR "/tulm", TULM_DATA_DIR, env, log_, {"--render-scale", "auto"});
  ASSERT_GT(child_.pid, 0);

  // Watch the show until its end picture: every shot whose pictures are the
  // faded-in ones is checked pixel for pixel and measured for detail.
  long composed = 0;
  Detail detail;
  ScreenShot end;
  std::string fault;
  poll_until(
      [&] {
        ScreenShot s = shot();
        if (s.empty()) return process_ended(child_);
        const Agreement e = compare(s, pictures_.end_picture);
        if (matches(e)) {
          fault = e.fault;
          end = std::move(s);
          return true;
        }
        const Agreement a = compare(s, pictures_.composed);
        if (matches(a)) {
          ++composed;
          if (fault.empty()) fault = a.fault;
          const Detail d = scene_detail(s, pictures_);
          detail.blocks += d.blocks;
          detail.mixed += d.mixed;
        }
        return process_ended(child_);
      },
      180.0, std::chrono::milliseconds(250));
  RecordProperty("composed_shots", static_cast<int>(composed));
  RecordProperty("mixed_blocks_per_mille", static_cast<int>(detail.blocks ? detail.mixed * 1000 / detail.blocks : 0));
  ASSERT_GT(composed, 10) << "the composed show was hardly seen: " << log_text();
  EXPECT_EQ(fault, "");
  ASSERT_GT(detail.blocks, 0);
  EXPECT_GT(detail.mixed * 2, detail.blocks)
      << detail.mixed << " of " << detail.blocks << " blocks inside source pixels are not one colour";
  ASSERT_FALSE(end.empty()) << "the end picture never showed: " << log_text();
  // After its stay the end picture fades out and the show ends by itself.
  ASSERT_TRUE(process_wait(child_, 15.0 + kGenerous)) << "the show did not end after its end picture";
  EXPECT_EQ(child_.status, 0) << log_text();
}

TEST_F(RenderScaleScreen, AutoOnAGpuRendererDrawsAtTheWholeFactorAboveAndTheRendererSharpScalesIt) {
  play_and_watch(Form::kSharpScaled);
}

TEST_F(RenderScaleScreen, AutoOnTheCpuScalerDrawsAtTheScreensOwnSize) { play_and_watch(Form::kExactSize); }

}  // namespace
