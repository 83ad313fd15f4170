// The SDL display on private virtual X servers of today's sizes: what the
// program draws must reach the X server's screen at 4:3, filling the height,
// with sharp pixels in the palette's colours; the window, its resizing, the
// switch between the two and the keys work as the README says.
//
// Each test starts its own X server and opens and closes the display itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <X11/extensions/Xfixes.h>

#include "platform/desktop.h"
#include "platform/video.h"
#include "screen_check.h"
#include "support/env.h"
#include "support/png_rgb.h"
#include "support/poll.h"
#include "support/tempdir.h"
#include "support/xvfb.h"

namespace {

// A wait for the screen or the keys to show what the design says they will:
// the display answers within a few frames; the limit is for a loaded machine.
constexpr double kGenerous = 20.0;

// The test picture (screen_check.h) in the palette and on the screen.
void test_palette(std::uint8_t* palette) {
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) palette[3 * i + c] = pattern_component(i, c);
}

void draw_pattern() {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ScreenPixels[y * 640 + x] = pattern_index(x, y);
}

std::uint32_t screen_value(int v) { return xscreen_expand6(v); }

// The drawn picture in the colours of the palette the program holds.
std::vector<std::uint32_t> expected_source() {
  const std::uint8_t* p = displayed_palette();
  std::vector<std::uint32_t> out(640 * 480);
  for (int i = 0; i < 640 * 480; ++i) {
    const int c = ScreenPixels[i];
    out[i] = screen_value(p[3 * c]) << 16 | screen_value(p[3 * c + 1]) << 8 | screen_value(p[3 * c + 2]);
  }
  return out;
}

class Display : public ::testing::Test {
 protected:
  // Starts an X server of w x h and opens the display on it.
  bool open(int w, int h, bool fullscreen = true, bool integer_scale = false) {
    if (!xvfb_start(server_, w, h)) return false;
    x_ = XOpenDisplay(nullptr);
    if (x_ == nullptr) return false;
    DisplayConfig.fullscreen = fullscreen;
    DisplayConfig.integer_scale = integer_scale;
    opened_ = init_graphics(640, 480, 8) == 1;
    return opened_;
  }
  void TearDown() override {
    if (opened_) close_graphics();
    DisplayConfig = DisplaySettings{};
    if (x_ != nullptr) XCloseDisplay(x_);
    xvfb_stop(server_);
  }

  // Shows frames (which also reads the display's events) until a read-back
  // of `drawable` passes `check`; the last read-back when none did.
  template <typename Check>
  Shot shown_when(Check check, Drawable drawable = 0) {
    Shot s;
    poll_until(
        [&] {
          show_frame();
          XSync(x_, False);
          s = shot_read(x_, drawable != 0 ? drawable : DefaultRootWindow(x_));
          return !s.pixels.empty() && check(s);
        },
        kGenerous, std::chrono::milliseconds(20));
    return s;
  }
  Shot root_shows_picture(int w, int h) {
    return shown_when([&](const Shot& s) {
      const Box b = lit_box(s);
      return b.w == w && b.h == h;
    });
  }

  // The display's window, found by this process's id once it is shown; 0
  // when it never is.
  Window show_window() {
    Window w = 0;
    poll_until(
        [&] {
          delay_ms(10);  // the display reads its events while it waits
          w = xscreen_window_of(getpid());
          XWindowAttributes a;
          return w != 0 && XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
        },
        kGenerous, std::chrono::milliseconds(20));
    return w;
  }
  // Whether the cursor the X server shows now has a visible pixel.
  bool pointer_visible() {
    XSync(x_, False);
    XFixesCursorImage* c = XFixesGetCursorImage(x_);
    if (c == nullptr) return false;
    bool any = false;
    for (int i = 0; i < c->width * c->height; ++i) any |= (c->pixels[i] >> 24) != 0;
    XFree(c);
    return any;
  }
  static void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void start_picture() {
    std::uint8_t palette[768];
    test_palette(palette);
    set_palette(palette);
    draw_pattern();
  }

  XvfbServer server_;
  ::Display* x_ = nullptr;
  bool opened_ = false;
};

// Screen, picture rectangle and fit: fullscreen fills the height at 4:3,
// centred; --integer-scale keeps whole factors.
// Each on every way the picture reaches the screen: the default (here, with
// no GPU, the CPU scaler), SDL's software renderer and OpenGL (Mesa's CPU
// rasterizer stands in for a GPU).
struct FitCase {
  std::string name;
  int screen_w, screen_h;
  bool integer_scale;
  int w, h;  // the picture on the screen
  const char* renderer;  // SDL_RENDER_DRIVER, or nullptr
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Fit : public Display, public ::testing::WithParamInterface<FitCase> {
 protected:
  void SetUp() override { saved_renderer_ = env_save("SDL_RENDER_DRIVER"); }
  void TearDown() override {
    Display::TearDown();
    env_restore(saved_renderer_);
  }
  SavedEnv saved_renderer_;
};

std::vector<FitCase> fit_cases() {
  const FitCase sizes[] = {{"vga", 640, 480, false, 640, 480, nullptr},
                           {"hd", 1920, 1080, false, 1440, 1080, nullptr},
                           {"uhd", 3840, 2160, false, 2880, 2160, nullptr},
                           {"hd_integer", 1920, 1080, true, 1280, 960, nullptr},
                           {"uhd_integer", 3840, 2160, true, 2560, 1920, nullptr}};
  std::vector<FitCase> all;
  for (const char* renderer : {static_cast<const char*>(nullptr), "software", "opengl"})
    for (FitCase c : sizes) {
      c.renderer = renderer;
      c.name += std::string("_") + (renderer ? renderer : "default");
      all.push_back(c);
    }
  return all;
}

TEST_P(Fit, ThePictureFillsItsRectangleWithSharpPixels) {
  const FitCase& c = GetParam();
  if (c.renderer != nullptr) setenv("SDL_RENDER_DRIVER", c.renderer, 1);
  if (!open(c.screen_w, c.screen_h, true, c.integer_scale)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  const Shot s = root_shows_picture(c.w, c.h);
  ASSERT_EQ(s.width, c.screen_w);
  const Box b = lit_box(s);
  ASSERT_EQ(b.h, c.h);
  ASSERT_EQ(b.w, c.w);
  EXPECT_LE(std::abs(3 * b.w - 4 * b.h), 3) << "not 4:3 within a pixel";
  EXPECT_EQ(b.x, (c.screen_w - c.w) / 2);
  EXPECT_EQ(b.y, (c.screen_h - c.h) / 2);
  EXPECT_EQ(check_sharp_picture(s, b, expected_source()), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, Fit, ::testing::ValuesIn(fit_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(Display, ModeGlobalsAndABlackStart) {
  if (!open(1920, 1080)) GTEST_SKIP() << "no X server, or no display on it";
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(ScreenHeight, 480);
  EXPECT_EQ(ScreenPitch, 640);
  EXPECT_FLOAT_EQ(Aspect, 1.0f);
  ASSERT_NE(ScreenPixels, nullptr);
  EXPECT_EQ(get_screen_pixels(), ScreenPixels);
  std::vector<std::uint8_t> zero(640 * 480, 0);
  EXPECT_EQ(std::memcmp(ScreenPixels, zero.data(), zero.size()), 0);
  // The whole screen is black once the display's window shows, before any
  // frame.
  ASSERT_NE(show_window(), 0u) << "the display's window never showed";
  XSync(x_, False);
  const Shot s = shot_read(x_, DefaultRootWindow(x_));
  ASSERT_EQ(s.width, 1920);
  EXPECT_EQ(lit_box(s).w, 0) << "something lit at the start";
}

TEST_F(Display, BlackAndFullComponentsAreExact) {
  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  std::uint8_t palette[768] = {};
  for (int c = 0; c < 3; ++c) palette[3 + c] = 255;  // colour 1 white, colour 0 black
  palette[6] = 255;                                  // colour 2 full red
  set_palette(palette);
  for (int i = 0; i < 640 * 480; ++i) ScreenPixels[i] = static_cast<std::uint8_t>((i / 640) % 3);
  const Shot s = shown_when([](const Shot& s) { return s.at(0, 1) == 0xFFFFFF && s.at(0, 2) == 0xFF0000; });
  EXPECT_EQ(s.at(5, 0), 0x000000u);
  EXPECT_EQ(s.at(5, 1), 0xFFFFFFu);
  EXPECT_EQ(s.at(5, 2), 0xFF0000u);
}

TEST_F(Display, PaletteComponentsAreCutToSixBits) {
  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  std::uint8_t palette[768];
  std::memset(palette, 255, sizeof palette);
  for (int i = 0; i < 4; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
  set_palette(palette);
  const std::uint8_t* shown = displayed_palette();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[3 * i], 0) << i;
  for (int i = 4; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(shown[3 * i + c], 63) << i;
}

// The fades write single entries and then wait; the screen shows each step
// without a new frame, as the palette hardware did.
TEST_F(Display, PaletteFadeStepsShowWithoutANewFrame) {
  if (!open(1920, 1080)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  Shot s = root_shows_picture(1440, 1080);
  ASSERT_EQ(lit_box(s).h, 1080);
  std::uint8_t full[768];
  std::memcpy(full, displayed_palette(), sizeof full);
  for (int d : {-40, -20, 0}) {
    for (int i = 0; i < 256; ++i)
      set_palette_entry(i, std::max(0, full[3 * i] + d), std::max(0, full[3 * i + 1] + d), std::max(0, full[3 * i + 2] + d));
    const std::uint8_t c = ScreenPixels[240 * 640 + 320];
    const std::uint32_t want = screen_value(std::max(0, full[3 * c] + d)) << 16 |
                               screen_value(std::max(0, full[3 * c + 1] + d)) << 8 |
                               screen_value(std::max(0, full[3 * c + 2] + d));
    const bool seen = poll_until([&] {
      delay_ms(10);  // a wait sends the entries to the screen
      XSync(x_, False);
      s = shot_read(x_, DefaultRootWindow(x_));
      // The picture's centre pixel: source (320, 240) at 2.25x.
      return !s.pixels.empty() && s.at(240 + 720 + 1, 540 + 1) == want;
    }, kGenerous);
    EXPECT_TRUE(seen) << "fade level " << d;
  }
  EXPECT_EQ(check_sharp_picture(s, lit_box(s), expected_source()), "");
}

TEST_F(Display, EntryWritesShowByTheNextFrame) {
  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  std::uint8_t palette[768] = {};
  set_palette(palette);
  clear_screen_bitmap();
  for (int x = 0; x < 640; ++x) ScreenPixels[100 * 640 + x] = 5;
  set_palette_entry(5, 63, 0, 0);
  set_palette_entry(256 + 6, 0, 63, 0);  // only the low 8 bits of the index count
  const Shot s = shown_when([](const Shot& s) { return s.at(10, 100) == 0xFF0000; });
  EXPECT_EQ(s.at(10, 100), 0xFF0000u);
  EXPECT_EQ(s.at(10, 0), 0u);
  EXPECT_EQ(displayed_palette()[3 * 6 + 1], 63);
}

// A wait right after a frame counts from the frame's hand-over (the
// present's wait for the refresh is part of it); once palette steps have
// reached the screen since, as the end picture's fade-in does before its
// first wait, a wait counts from its own start. A wait never ends early,
// so the lower bound holds however busy the machine.
TEST_F(Display, AWaitAfterPaletteStepsCountsFromItsOwnStart) {
  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  show_frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the fade's steps take their time
  for (int level : {10, 40, 63}) {
    for (int i = 0; i < 256; ++i) set_palette_entry(i, level, level, level);
    flush_palette();
  }
  const auto before = std::chrono::steady_clock::now();
  delay_ms(50);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_GE(waited, 0.050) << "the wait counted from the frame shown before the palette steps";
}

// --window: the largest whole factor that fits (2x on 1080p); resizing
// re-fits the picture at its shape; Alt+Enter and F11 switch.
TEST_F(Display, WindowResizesAndSwitchesToFullscreenAndBack) {
  if (!open(1920, 1080, false)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  const Window w = show_window();
  ASSERT_NE(w, 0u) << "the window was not found by its process id";
  Shot s = shown_when([](const Shot& s) { return s.width == 1280 && s.height == 960 && lit_box(s).w == 1280; }, w);
  ASSERT_EQ(s.width, 1280);
  ASSERT_EQ(s.height, 960);
  EXPECT_EQ(check_sharp_picture(s, Box{0, 0, 1280, 960}, expected_source()), "");

  const struct {
    int w, h;
    Box picture;
  } sizes[] = {{1000, 600, {100, 0, 800, 600}}, {700, 700, {0, 87, 700, 525}}, {640, 480, {0, 0, 640, 480}}};
  for (const auto& size : sizes) {
    xdotool("windowsize " + std::to_string(w) + " " + std::to_string(size.w) + " " + std::to_string(size.h));
    s = shown_when([&](const Shot& s) {
      const Box b = lit_box(s);
      return s.width == size.w && s.height == size.h && b.w == size.picture.w && b.h == size.picture.h;
    }, w);
    const Box b = lit_box(s);
    EXPECT_EQ(b.w, size.picture.w) << size.w << "x" << size.h;
    EXPECT_EQ(b.h, size.picture.h) << size.w << "x" << size.h;
    EXPECT_EQ(b.x, size.picture.x) << size.w << "x" << size.h;
    EXPECT_EQ(b.y, size.picture.y) << size.w << "x" << size.h;
    EXPECT_EQ(check_sharp_picture(s, b, expected_source()), "") << size.w << "x" << size.h;
  }

  // The pointer (in the screen's middle, over the window) is shown over the
  // window and hidden over the fullscreen show.
  EXPECT_TRUE(pointer_visible()) << "the pointer is hidden over the window";
  xdotool("key --window " + std::to_string(w) + " alt+Return");
  s = root_shows_picture(1440, 1080);
  EXPECT_EQ(lit_box(s).h, 1080) << "Alt+Enter did not go fullscreen";
  EXPECT_FALSE(pointer_visible()) << "the pointer shows over the fullscreen show";
  xdotool("key --window " + std::to_string(w) + " F11");
  s = shown_when([](const Shot& s) { return lit_box(s).w == 1280 && lit_box(s).h == 960; });
  EXPECT_EQ(lit_box(s).h, 960) << "F11 did not go back to the window";
  EXPECT_TRUE(pointer_visible());
  // The switches are not keys of the show.
  EXPECT_EQ(key_pressed(), 0);
}

// The keys of the README reach the program as their character codes, one at
// a time, in the order pressed.
TEST_F(Display, TheShowsKeysArriveAsTheirCodes) {
  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  root_shows_picture(640, 480);
  const Window w = show_window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(key_pressed(), 0);
  xdotool("key --window " + std::to_string(w) + " Escape Return space grave KP_Enter Shift_L a");
  std::vector<int> got;
  poll_until([&] {
    if (key_pressed()) got.push_back(key_read());
    else delay_ms(10);
    return got.size() >= 6;
  }, kGenerous);
  EXPECT_EQ(got, (std::vector<int>{27, 13, 32, 96, 13, 'a'}));
  delay_ms(50);
  EXPECT_EQ(key_pressed(), 0) << "a modifier alone is no key";
}

// A key reads as the character the keyboard types with its modifiers, so
// Shift+back-quote is '~' (which the show ignores), not the back-quote that
// changes the speed; keys that type no character keep their codes, and the
// keys the display handles itself never reach the program.
TEST_F(Display, AKeyReadsAsTheCharacterItTypes) {
  if (!open(640, 480, false)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  const Window w = show_window();
  ASSERT_NE(w, 0u);
  const struct {
    const char* keys;  // as xdotool names them
    std::vector<int> codes;
  } cases[] = {
      {"shift+grave", {'~'}},
      {"shift+a", {'A'}},
      {"a", {'a'}},
      {"shift+1", {'!'}},
      {"KP_Multiply", {'*'}},
      {"BackSpace Tab", {8, 9}},
      {"shift+Escape", {27}},
      {"shift+Return", {13}},
      {"space shift+space", {32, 32}},
      {"F1", {0}},  // a key that types nothing is still a key
      {"ctrl+a", {1}},
      {"shift+grave grave shift+grave", {'~', 96, '~'}},
  };
  for (const auto& c : cases) {
    xdotool("key --window " + std::to_string(w) + " " + c.keys);
    std::vector<int> got;
    poll_until([&] {
      if (key_pressed()) got.push_back(key_read());
      else delay_ms(10);
      return got.size() >= c.codes.size();
    }, kGenerous);
    EXPECT_EQ(got, c.codes) << c.keys;
    // Nothing more comes: a second code for the same key would be read here.
    delay_ms(50);
    EXPECT_EQ(key_pressed(), 0) << c.keys;
    while (key_pressed()) key_read();
  }
}

// F12 saves the picture as the screen shows it, at 1x here, in the
// pictures folder (~/Pictures of a home of the test's own), and is no key of
// the show; two screenshots are two files.
TEST_F(Display, F12SavesThePictureAsShownInThePicturesFolder) {
  ScopedTempDir home("tulm-shot-home");
  ASSERT_FALSE(home.path.empty());
  std::filesystem::create_directories(home.path / "Pictures");
  const std::vector<SavedEnv> saved = env_save({"HOME", "XDG_CONFIG_HOME"});
  setenv("HOME", home.path.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  struct Restore {
    const std::vector<SavedEnv>& saved;
    ~Restore() { env_restore(saved); }
  } restore{saved};

  if (!open(640, 480)) GTEST_SKIP() << "no X server, or no display on it";
  start_picture();
  // A palette of the moment, not the one set: the screenshot has the
  // colours on the screen.
  set_palette_entry(pattern_index(0, 0), 63, 0, 31);
  const Shot s = root_shows_picture(640, 480);
  ASSERT_EQ(lit_box(s).w, 640);
  const Window w = show_window();
  ASSERT_NE(w, 0u);
  auto shots = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(home.path / "Pictures")) found.push_back(e.path());
    return found;
  };
  for (std::size_t count : {1u, 2u}) {
    xdotool("key --window " + std::to_string(w) + " F12");
    std::vector<std::filesystem::path> found;
    ASSERT_TRUE(poll_until([&] {
      delay_ms(10);
      found = shots();
      return found.size() >= count;
    }, kGenerous)) << "no screenshot in ~/Pictures";
    EXPECT_EQ(found.size(), count);
  }
  EXPECT_EQ(key_pressed(), 0) << "F12 reached the show";
  XSync(x_, False);
  const Shot now = shot_read(x_, DefaultRootWindow(x_));
  for (const std::filesystem::path& file : shots()) {
    const RgbPicture png = read_png(file);
    ASSERT_EQ(png.width, 640) << file;
    ASSERT_EQ(png.height, 480) << file;
    EXPECT_EQ(png.pixels, now.pixels) << file << " is not the picture on the screen";
  }
}

}  // namespace
