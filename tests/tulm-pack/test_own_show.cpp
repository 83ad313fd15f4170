// A show made only of files that other tools wrote: pictures drawn by
// ImageMagick, a scene from this test's own few-line 3DS writer, a palette
// written here, and a module from the XM writer with notes of its own. Built
// with tulm-pack, checked, and played by tulm-capture --data, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tulm-capture/capture_util.h"
#include "colour/colour.h"
#include "small_files.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The smallest 3DS writer: a chunk is its identifier, its whole length and
// its body.
void put16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void putf(Bytes& b, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, u);
}
void puts0(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); }
Bytes chunk(unsigned id, const Bytes& body) {
  Bytes b;
  put16(b, id);
  put32(b, static_cast<std::uint32_t>(body.size() + 6));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A position track of keys (frame, x, y, z) with no key parameters.
Bytes position_track(const std::vector<std::array<float, 4>>& keys) {
  Bytes b(10, 0);
  put32(b, static_cast<std::uint32_t>(keys.size()));
  for (const auto& k : keys) {
    put32(b, static_cast<std::uint32_t>(k[0]));
    put16(b, 0);
    for (int i = 1; i < 4; ++i) putf(b, k[i]);
  }
  return chunk(0xB020, b);
}

// A textured pyramid on a floor, a camera circling it.
Bytes own_scene() {
  Bytes name, map;
  puts0(name, "STONE");
  puts0(map, "T1.GIF");  // capitals, as old modellers wrote names
  Bytes shading;
  put16(shading, 3);
  const Bytes material = chunk(0xAFFF, cat({chunk(0xA000, name), chunk(0xA100, shading), chunk(0xA200, chunk(0xA300, map))}));

  const float pts[][3] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}, {0, 0, 140}};
  const float uvs[][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
  const unsigned faces[][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}, {0, 3, 2}};
  Bytes v, t, f, group;
  put16(v, 5);
  for (const auto& p : pts)
    for (float c : p) putf(v, c);
  put16(t, 5);
  for (const auto& u : uvs) putf(t, u[0]), putf(t, u[1]);
  put16(f, 6);
  for (const auto& face : faces) put16(f, face[0]), put16(f, face[1]), put16(f, face[2]), put16(f, 0);
  puts0(group, "STONE");
  put16(group, 6);
  for (unsigned i = 0; i < 6; ++i) put16(group, i);
  Bytes object;
  puts0(object, "Pyramid");
  object = cat({object, chunk(0x4100, cat({chunk(0x4110, v), chunk(0x4140, t), chunk(0x4120, cat({f, chunk(0x4130, group)}))}))});

  Bytes camera;
  puts0(camera, "Eye");
  Bytes lens;
  for (float c : {0.0f, -420.0f, 160.0f, 0.0f, 0.0f, 50.0f, 0.0f, 45.0f}) putf(lens, c);
  camera = cat({camera, chunk(0x4700, lens)});
  const Bytes editor = chunk(0x3D3D, cat({material, chunk(0x4000, object), chunk(0x4000, camera)}));

  Bytes frames, header;
  put32(frames, 0);
  put32(frames, 800);
  puts0(header, "Eye");
  put16(header, 0), put16(header, 0), put16(header, 0xFFFF);
  std::vector<std::array<float, 4>> eye, target;
  for (int k = 0; k <= 8; ++k) {
    const float a = 0.8f * k;
    eye.push_back({100.0f * k, 420 * std::sin(a), -420 * std::cos(a), 160.0f + 20 * (k % 2)});
    target.push_back({100.0f * k, 0, 0, 50});
  }
  const Bytes keyframer = chunk(0xB000, cat({chunk(0xB008, frames), chunk(0xB003, cat({chunk(0xB010, header), position_track(eye)})),
                                             chunk(0xB004, cat({chunk(0xB010, header), position_track(target)}))}));
  return chunk(0x4D4D, cat({editor, keyframer}));
}

// 0..215: a 6x6x6 colour cube (0 is black, the window's colour); then greys.
Bytes own_palette() {
  Bytes p;
  for (int i = 0; i < 216; ++i)
    for (int c : {i / 36, (i / 6) % 6, i % 6}) p.push_back(static_cast<std::uint8_t>(c * 51));
  for (int i = 216; i < 256; ++i)
    for (int k = 0; k < 3; ++k) p.push_back(static_cast<std::uint8_t>((i - 216) * 6 + 10));
  return p;
}

class OwnShow : public testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed (apt-get install imagemagick)";
    dir_ = tempdir_make("tulm-own-show");
    ASSERT_FALSE(dir_.path.empty());
  }
  void TearDown() override { tempdir_remove(dir_); }
  std::string path(const std::string& name) const { return (dir_.path / name).string(); }
  TempDir dir_;
};

TEST_F(OwnShow, BuiltCheckedAndPlayed) {
  // name, ImageMagick arguments (before the output)
  const std::vector<std::pair<std::string, std::vector<std::string>>> pictures = {
      {"tulm1.gif", {"-size", "640x480", "xc:#003366", "-fill", "#ff9900", "-draw", "rectangle 540,20 620,200"}},
      {"tulm2.gif", {"-size", "640x480", "xc:#666666", "-fill", "black", "-draw", "rectangle 10,250 504,420"}},
      {"tulm_li1.gif", {"-size", "640x480", "xc:gray40", "-fill", "gray80", "-draw", "rectangle 100,250 400,400"}},
      {"musky.gif", {"-size", "50x720", "xc:#ffcc00", "-fill", "#990000", "-draw", "circle 25,60 25,30"}},
      {"clovek.gif", {"-size", "100x6000", "xc:#336699"}},
      {"osk.gif", {"-size", "640x480", "xc:#330066", "-fill", "white", "-draw", "circle 320,240 320,100"}},
      {"t1.gif", {"-size", "256x256", "pattern:checkerboard"}},
      {"t2.gif", {"-size", "256x256", "radial-gradient:white-navy", "-colors", "16", "+dither"}},
  };
  std::vector<std::string> build = {"build", "--out", path("show/tulm.dat"), "--base", path("no-base.dat")};
  for (const auto& [name, args] : pictures) {
    std::vector<std::string> a = args;
    a.push_back("GIF:" + path(name));
    const ToolRun r = run_tool("convert", a, dir_.path);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    build.push_back(name + "=" + path(name));
  }
  const Bytes palette = own_palette();
  std::uint8_t* shade = make_shade_table(palette.data());
  ASSERT_NE(shade, nullptr);
  write_bytes(path("own.pal"), palette);
  write_bytes(path("own.tab"), Bytes(shade, shade + 32768));
  std::free(shade);
  write_bytes(path("own.3ds"), own_scene());
  build.push_back("tulm.pal=" + path("own.pal"));
  build.push_back("tulm.tab=" + path("own.tab"));
  build.push_back("tulm.3ds=" + path("own.3ds"));
  fs::create_directory(dir_.path / "show");
  const Bytes music = small_module(9, 37);
  ASSERT_FALSE(music.empty());
  write_bytes(path("show/tulm.xm"), music);

  const ToolRun b = run_tool(TULM_PACK_TOOL, build, dir_.path);
  ASSERT_EQ(b.status, 0) << b.err;
  // The start-up takes every file; playing the show, the check sees what a
  // person would: the light map is ImageMagick's two-colour GIF, whose
  // indices 0 and 1 are the light values (nearly black), and the music's
  // six seconds end before the figure sequence's time.
  const ToolRun c = run_tool(TULM_PACK_TOOL, {"check", path("show")}, dir_.path);
  EXPECT_EQ(c.status, 1) << c.out << c.err;
  for (const char* finding : {"the light map tulm_li1.gif leaves the scene nearly black",
                              "the figure sequence never plays", "material \"STONE\" looks: texture"})
    EXPECT_NE(c.out.find(finding), std::string::npos) << finding << " in " << c.out;

  // The show ends by itself when the music passes position 6.
  const ToolRun p = run_tool(TULM_DATA_DIR "/tulm-capture",
                             {"--data", path("show"), "--out", path("frames"), "--fps", "10", "--no-video"}, dir_.path);
  ASSERT_EQ(p.status, 0) << p.out << p.err;
  std::vector<fs::path> frames;
  for (const auto& e : fs::directory_iterator(dir_.path / "frames"))
    if (e.path().extension() == ".png") frames.push_back(e.path());
  std::sort(frames.begin(), frames.end());
  ASSERT_GT(frames.size(), 40u);
  EXPECT_TRUE(fs::exists(dir_.path / "frames/tulm.wav"));

  // Three seconds in, after the fade in: the background's orange panel, the
  // sprite, the pyramid seen through the window, and the grey bezel.
  // Colours pass the display's 6-bit palette, so they come back within a few
  // steps of what was drawn.
  const RgbPicture shown = read_png(frames[30]);
  ASSERT_EQ(shown.width, 640);
  auto at = [&](int x, int y) { return shown.pixels[static_cast<std::size_t>(y) * 640 + x]; };
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > 6) return false;
    return true;
  };
  EXPECT_PRED2(near, at(580, 100), 0xFF9900u);
  EXPECT_PRED2(near, at(630, 300), 0x003366u);
  EXPECT_PRED2(near, at(325, 40 + 5), 0xFFCC00u);
  EXPECT_PRED2(near, at(5, 300), 0x666666u);  // window rows, outside the foreground's black
  int scene_pixels = 0;
  for (int y = 250; y <= 420; ++y)
    for (int x = 10; x <= 504; ++x) scene_pixels += !near(at(x, y), 0x003366u) && at(x, y) != 0;
  EXPECT_GT(scene_pixels, 500) << "the pyramid is not seen through the window";
  // The last frames hold the end picture.
  const RgbPicture last = read_png(frames[frames.size() - 15]);
  ASSERT_EQ(last.width, 640);
  EXPECT_PRED2(near, last.pixels[240 * 640 + 320], 0xFFFFFFu);
  EXPECT_PRED2(near, last.pixels[10 * 640 + 10], 0x330066u);
}

}  // namespace
