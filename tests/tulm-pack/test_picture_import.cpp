// Pictures made by ImageMagick in each format, made into the pack's entries:
// what each became, how far from the picture, and what the show makes of it.
// The fixtures are made at run time in a temporary folder.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "colour/colour.h"
#include "content/gif_read.h"
#include "image/gif_writer.h"
#include "pack/pack_writer.h"
#include "show_palette.h"
#include "support/tempdir.h"
#include "tulm-pack/picture_import_internal.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

bool magick(const std::string& args) {
  return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::size_t slot_of(const char* entry) { return static_cast<std::size_t>(PackDirectory[pack_entry_index(entry)].size); }

RgbaPicture read_or_fail(const fs::path& file) {
  RgbaPicture p;
  std::string error;
  EXPECT_TRUE(read_picture_file(file.string(), p, error)) << file << ": " << error;
  return p;
}

// The GIF as the show sees it: decoded by giflib, each pixel's colour after
// the show's remapping to `palette` (the nearest entry), as palette indices.
struct Shown {
  int width = 0, height = 0;
  std::vector<std::uint8_t> index;   // the show's palette index per pixel
  std::vector<std::uint8_t> own;     // the GIF's own index per pixel
  std::vector<std::uint8_t> table;   // the GIF's colour table
};

Shown as_shown(const std::vector<std::uint8_t>& gif, const std::uint8_t* palette) {
  Shown s;
  const GiflibPicture g = giflib_decode(gif);
  EXPECT_TRUE(g.ok);
  if (!g.ok) return s;
  s.width = g.width, s.height = g.height, s.own = g.pixels, s.table = g.palette;
  for (std::uint8_t v : g.pixels)
    s.index.push_back(static_cast<std::uint8_t>(
        find_nearest_colour(palette, g.palette[v * 3], g.palette[v * 3 + 1], g.palette[v * 3 + 2])));
  return s;
}

std::vector<std::array<std::uint8_t, 3>> palette_colours(const std::uint8_t* p) {
  std::vector<std::array<std::uint8_t, 3>> c(256);
  for (int i = 0; i < 256; ++i) c[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
  return c;
}

// giflib's encoder on the same pixels and table, for the writer's measure.
int giflib_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

std::size_t giflib_size(int w, int h, const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& table) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, giflib_write, &error);
  const int colours = static_cast<int>(table.size() / 3);
  ColorMapObject* map = GifMakeMapObject(colours, nullptr);
  for (int i = 0; i < colours; ++i) map->Colors[i] = {table[i * 3], table[i * 3 + 1], table[i * 3 + 2]};
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  for (int y = 0; y < h; ++y) EGifPutLine(gif, const_cast<GifByteType*>(&pixels[static_cast<std::size_t>(y) * w]), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out.size();
}

class PictureImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    palette_ = make_show_palette();
  }
  std::string at(const std::string& name) const { return (dir_.path / name).string(); }

  ScopedTempDir dir_{"tulm-pictures"};
  Palette palette_{};
};

TEST_F(PictureImportTest, EveryFormatFitsEachKindOfEntry) {
  // One photo-like picture (a blurred plasma) and one with flat areas, in
  // every format ImageMagick writes for a person.
  ASSERT_TRUE(magick("-seed 7 -size 400x300 plasma:fractal -blur 0x3 " + at("photo.png")));
  ASSERT_TRUE(magick("-size 400x300 xc:navy -fill gold -draw 'circle 200,150 200,40' -fill white "
                     "-draw 'rectangle 20,20 120,80' " + at("flat.png")));
  const char* formats[] = {"png", "jpg", "gif", "bmp", "tga", "webp"};
  const char* entries[] = {"t1.gif", "tulm1.gif", "osk.gif", "musky.gif"};
  std::printf("%-10s %-5s %-10s %9s %6s %7s %5s %8s %8s %8s\n", "picture", "fmt", "entry", "size", "cols", "bytes",
              "dith", "error", "plain", "giflib");
  std::size_t own_total = 0, giflib_total = 0;
  for (const char* source : {"photo", "flat"}) {
    for (const char* f : formats) {
      const fs::path file = at(std::string(source) + "." + f);
      if (std::string(f) != "png") {
        ASSERT_TRUE(magick(at(std::string(source) + ".png") + " " + file.string()));
      }
      const RgbaPicture picture = read_or_fail(file);
      ASSERT_EQ(picture.width, 400);
      ASSERT_EQ(picture.height, 300);
      for (const char* entry : entries) {
        SCOPED_TRACE(std::string(source) + "." + f + " as " + entry);
        const PictureImport made = import_picture(picture, entry, palette_);
        ASSERT_TRUE(made.ok) << made.message;
        EXPECT_LE(made.gif.size(), slot_of(entry)) << made.message;
        EXPECT_NE(made.message.find(entry), std::string::npos);
        EXPECT_NE(made.message.find(std::to_string(made.gif.size()) + " bytes"), std::string::npos) << made.message;
        const PictureTarget t = picture_target(entry);
        const Shown s = as_shown(made.gif, palette_.data());
        EXPECT_EQ(s.width, t.width);
        EXPECT_EQ(s.height, t.height * t.frames);
        std::set<std::uint8_t> used(s.own.begin(), s.own.end());
        EXPECT_EQ(static_cast<int>(used.size()), made.colours);
        if (t.role != PictureRole::kEndPicture) {
          // The show's remapping changes no colour: every colour is the palette's own.
          for (std::uint8_t v : used) {
            const int k = find_nearest_colour(palette_.data(), s.table[v * 3], s.table[v * 3 + 1], s.table[v * 3 + 2]);
            EXPECT_TRUE(std::equal(&s.table[v * 3], &s.table[v * 3] + 3, &palette_[k * 3])) << int(v);
          }
        }
        // The same picture resized alike and remapped to the whole palette
        // without dithering (ignoring the slot), against what was made.
        double plain = -1;
        if (t.role == PictureRole::kTexture || t.role == PictureRole::kScreen) {
          const RgbaPicture fitted =
              fit_picture(picture, t.width, t.height, t.role == PictureRole::kScreen, PictureFit::kCrop, {0, 0, 0, 255});
          const auto colours = palette_colours(palette_.data());
          std::vector<std::uint8_t> nearest(static_cast<std::size_t>(t.width) * t.height);
          for (std::size_t p = 0; p < nearest.size(); ++p)
            nearest[p] = static_cast<std::uint8_t>(
                find_nearest_colour(palette_.data(), fitted.rgba[p * 4], fitted.rgba[p * 4 + 1], fitted.rgba[p * 4 + 2]));
          plain = mean_colour_error(fitted.rgba, nearest, colours);
          std::vector<std::uint8_t> made_index = s.index;
          const double made_error = mean_colour_error(fitted.rgba, made_index, colours);
          EXPECT_NEAR(made_error, made.mean_error, 0.5) << made.message;
          // Fitting the slot costs colours, but the result stays a picture of the same thing.
          EXPECT_LT(made_error, plain + 30) << made.message;
        }
        EXPECT_LT(made.mean_error, 80) << made.message;
        // The project's writer (kept: the show's own pack is written with it)
        // packs the slots as well as giflib's encoder, within half a percent.
        const std::size_t giflib = giflib_size(s.width, s.height, s.own, s.table);
        EXPECT_LE(made.gif.size(), giflib + giflib / 200) << made.message;
        own_total += made.gif.size();
        giflib_total += giflib;
        std::printf("%-10s %-5s %-10s %4dx%-4d %6d %7zu %5.1f %8.1f %8s %8zu\n", source, f, entry, s.width, s.height,
                    made.colours, made.gif.size(), made.dithering, made.mean_error,
                    plain < 0 ? "-" : std::to_string(plain).substr(0, std::to_string(plain).find('.') + 2).c_str(), giflib);
      }
    }
  }
  std::printf("all entries: %zu bytes with the project's writer, %zu with giflib's\n", own_total, giflib_total);
}

TEST_F(PictureImportTest, APhotoLikeBackgroundAndA64GreyLightMapFitTheirSlots) {
  // Today's tool refused both: the photo fitted only at 16 to 32 colours, and
  // the light map not at all.
  ASSERT_TRUE(magick("-seed 3 -size 640x480 plasma:fractal -blur 0x2 -quality 92 " + at("photo.jpg")));
  const PictureImport back = import_picture(read_or_fail(at("photo.jpg")), "tulm1.gif", palette_);
  ASSERT_TRUE(back.ok) << back.message;
  EXPECT_LE(back.gif.size(), slot_of("tulm1.gif"));
  EXPECT_GE(back.colours, 24) << back.message;
  std::printf("%s\n", back.message.c_str());

  // 64 greys from black at the left to white at the right.
  ASSERT_TRUE(magick("-size 1x64 gradient:black-white -rotate 270 -filter point -resize 640x480! -colorspace Gray " +
                     at("light.png")));
  const RgbaPicture grey = read_or_fail(at("light.png"));
  std::set<int> levels;
  for (std::size_t p = 0; p < grey.rgba.size(); p += 4) levels.insert(grey.rgba[p]);
  EXPECT_EQ(levels.size(), 64u);
  const PictureImport light = import_picture(grey, "tulm_li1.gif", palette_);
  ASSERT_TRUE(light.ok) << light.message;
  EXPECT_LE(light.gif.size(), slot_of("tulm_li1.gif"));
  std::printf("%s\n", light.message.c_str());
  const GiflibPicture g = giflib_decode(light.gif);
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.width, 640);
  ASSERT_GE(g.height, 430);
  // Values are the light itself: 0 at black, 174 at white, rising, none above 174.
  int previous = -1;
  for (int x = 0; x < 515; x += 5) {
    const int v = g.pixels[static_cast<std::size_t>(335) * 640 + x];
    EXPECT_GE(v, previous - 25) << x;  // dithering may step back a little, never far
    previous = std::max(previous, v);
  }
  EXPECT_LE(g.pixels[335 * 640 + 1], 12);
  EXPECT_NEAR(g.pixels[335 * 640 + 513], 513 * 174 / 639, 16);
  EXPECT_LE(*std::max_element(g.pixels.begin(), g.pixels.end()), 174);
  // White is the highest light, 174, and black none.
  ASSERT_TRUE(magick("-size 640x480 xc:white -fill black -draw 'rectangle 0,0 99,479' " + at("white.png")));
  const GiflibPicture w = giflib_decode(import_picture(read_or_fail(at("white.png")), "tulm_li1.gif", palette_).gif);
  ASSERT_TRUE(w.ok);
  ASSERT_EQ(w.pixels.size(), 640u * 430u);
  EXPECT_EQ(w.pixels[300 * 640 + 300], 174);
  EXPECT_EQ(w.pixels[300 * 640 + 50], 0);
  // Outside the window the show never reads the light map.
  for (int x = 0; x < 640; ++x) EXPECT_EQ(g.pixels[100 * 640 + x], 0);
}

TEST_F(PictureImportTest, TransparentPixelsBecomeColourZeroAndOpaqueOnesNever) {
  // An opaque black frame with a see-through hole in the window: black is the
  // palette's colour 0, so an opaque black pixel must take another colour.
  ASSERT_TRUE(magick("-size 640x480 xc:black -fill none -draw 'color 250,335 point' -alpha set "
                     "-region 200x120+60+270 -alpha transparent +region " + at("fg.png")));
  const RgbaPicture fg = read_or_fail(at("fg.png"));
  ASSERT_TRUE(fg.has_alpha);
  const PictureImport made = import_picture(fg, "tulm2.gif", palette_);
  ASSERT_TRUE(made.ok) << made.message;
  const Shown s = as_shown(made.gif, palette_.data());
  ASSERT_EQ(s.width, 640);
  ASSERT_GE(s.height, 430);
  long clear = 0, opaque_zero = 0;
  for (int y = 240; y < 430; ++y) {
    for (int x = 0; x < 515; ++x) {
      const std::uint8_t v = s.index[static_cast<std::size_t>(y) * 640 + x];
      const bool hole = x >= 60 && x < 260 && y >= 270 && y < 390;
      if (hole) clear += v == 0;
      else opaque_zero += v == 0;
    }
  }
  EXPECT_EQ(clear, 200 * 120);
  EXPECT_EQ(opaque_zero, 0);

  // A picture without alpha: its pixels of exactly colour 0's colour are the
  // see-through ones, as the show takes a GIF's.
  ASSERT_TRUE(magick("-size 640x480 xc:white -fill black -draw 'rectangle 100,300 199,349' -alpha off PNG24:" + at("fg.png")));
  const RgbaPicture flat = read_or_fail(at("fg.png"));
  EXPECT_FALSE(flat.has_alpha);
  const Shown f = as_shown(import_picture(flat, "tulm2.gif", palette_).gif, palette_.data());
  ASSERT_EQ(f.index.size(), 640u * 430u);
  EXPECT_EQ(f.index[320 * 640 + 150], 0);
  EXPECT_NE(f.index[320 * 640 + 300], 0);
}

TEST_F(PictureImportTest, TexturesAreResampledWholeAndPlacesKeepTheirAspect) {
  // Left half red, right half blue, four times as wide as high.
  ASSERT_TRUE(magick("-size 1280x320 xc:red -fill blue -draw 'rectangle 640,0 1279,319' " + at("wide.png")));
  const RgbaPicture wide = read_or_fail(at("wide.png"));
  auto red_at = [&](const Shown& s, int x, int y) {
    const std::uint8_t* c = &palette_[s.index[static_cast<std::size_t>(y) * s.width + x] * 3];
    return c[0] > 150 && c[2] < 100;
  };
  auto blue_at = [&](const Shown& s, int x, int y) {
    const std::uint8_t* c = &palette_[s.index[static_cast<std::size_t>(y) * s.width + x] * 3];
    return c[2] > 150 && c[0] < 100;
  };
  const Shown tex = as_shown(import_picture(wide, "t1.gif", palette_).gif, palette_.data());
  ASSERT_EQ(tex.width, 256);
  ASSERT_EQ(tex.height, 256);
  // Whole: the texture's left quarter is red and its right quarter blue, top to bottom.
  for (int y = 0; y < 256; y += 15) EXPECT_TRUE(red_at(tex, 20, y) && blue_at(tex, 235, y)) << y;

  // The background, cropped: the middle of the picture fills the screen.
  const Shown crop = as_shown(import_picture(wide, "tulm1.gif", palette_).gif, palette_.data());
  ASSERT_EQ(crop.width, 640);
  EXPECT_TRUE(red_at(crop, 10, 10) && red_at(crop, 10, 470) && blue_at(crop, 630, 240));
  // With bars: the whole picture, 640x160, between black bars.
  PictureOptions bars;
  bars.fit = PictureFit::kBars;
  const PictureImport barred = import_picture(wide, "tulm1.gif", palette_, bars);
  const Shown b = as_shown(barred.gif, palette_.data());
  ASSERT_EQ(b.height, 480);
  EXPECT_EQ(b.index[10 * 640 + 320], 0);
  EXPECT_EQ(b.index[470 * 640 + 320], 0);
  EXPECT_TRUE(red_at(b, 10, 240) && blue_at(b, 630, 240));
  EXPECT_NE(barred.message.find("bars"), std::string::npos) << barred.message;
}

TEST_F(PictureImportTest, ThePacksPaletteKeepsColourZeroBlackAndTakesTheOverlaysColours) {
  // A texture whose own colour table starts with red (today's --make-palette
  // took that as colour 0), and a background of a green no texture has.
  std::vector<std::uint8_t> table(768, 0);
  for (int i = 0; i < 256; ++i) table[i * 3] = static_cast<std::uint8_t>(255 - i / 2), table[i * 3 + 1] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> pixels(256 * 256);
  for (std::size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<std::uint8_t>((p / 256) ^ (p % 256));
  write_bytes(at("t1.gif"), gif_encode_indexed(256, 256, pixels, table));
  ASSERT_TRUE(magick("-size 640x480 xc:'rgb(20,200,40)' -fill 'rgb(200,30,220)' -draw 'rectangle 0,0 320,480' " +
                     at("green.png")));
  const ToolRun r = run_tool(TULM_PACK_TOOL, {"build", "--out", at("own.dat"), "--make-palette", "t1.gif=" + at("t1.gif"),
                                              "tulm1.gif=" + at("green.png")},
                             dir_.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tulm1.gif: kept at 640x480"), std::string::npos) << r.out;
  const std::vector<std::uint8_t> pack = file_bytes(at("own.dat"));
  ASSERT_GE(pack.size(), 768u);
  EXPECT_EQ(pack[0], 0);
  EXPECT_EQ(pack[1], 0);
  EXPECT_EQ(pack[2], 0);
  std::set<std::array<std::uint8_t, 3>> distinct;
  for (int i = 0; i < 256; ++i) distinct.insert({pack[i * 3], pack[i * 3 + 1], pack[i * 3 + 2]});
  EXPECT_EQ(distinct.size(), 256u);
  auto near = [&](int r0, int g0, int b0) {
    int best = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      const int dr = pack[i * 3] - r0, dg = pack[i * 3 + 1] - g0, db = pack[i * 3 + 2] - b0;
      best = std::min(best, dr * dr + dg * dg + db * db);
    }
    return best;
  };
  EXPECT_LE(near(20, 200, 40), 12);
  EXPECT_LE(near(200, 30, 220), 12);
  // The pack the show plays: check finds nothing wrong with its pictures.
  const ToolRun l = run_tool(TULM_PACK_TOOL, {"list", at("own.dat")}, dir_.path, "list");
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("made from the pack's palette"), std::string::npos) << l.out;
}

TEST_F(PictureImportTest, ToolBuildsFromEveryFormatAndRefusesWhatItCannotRead) {
  // Today's tool refused every one of these as "not a GIF picture".
  ASSERT_TRUE(magick("-seed 11 -size 300x200 plasma: " + at("p.webp")));
  ASSERT_TRUE(magick("-size 90x90 gradient:yellow-purple " + at("p.tga")));
  ASSERT_TRUE(magick("-size 64x700 gradient:white-black " + at("p.bmp")));
  write_bytes(at("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
  const ToolRun ok = run_tool(TULM_PACK_TOOL, {"build", "--out", at("a.dat"), "t2.gif=" + at("p.webp"),
                                               "t1.gif=" + at("p.tga"), "musky.gif=" + at("p.bmp")},
                              dir_.path);
  ASSERT_EQ(ok.status, 0) << ok.err;
  for (const char* e : {"t1.gif:", "t2.gif:", "musky.gif:"}) EXPECT_NE(ok.out.find(e), std::string::npos) << ok.out;
  const ToolRun list = run_tool(TULM_PACK_TOOL, {"list", at("a.dat")}, dir_.path, "list");
  EXPECT_NE(list.out.find("256x256"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("50x720"), std::string::npos) << list.out;

  const ToolRun bad = run_tool(TULM_PACK_TOOL, {"build", "--out", at("b.dat"), "t1.gif=" + at("broken.png")}, dir_.path);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("t1.gif: " + at("broken.png")), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("cannot be read as a picture"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(at("b.dat")));
  const ToolRun fit = run_tool(TULM_PACK_TOOL, {"build", "--out", at("b.dat"), "--fit", "stretch"}, dir_.path);
  EXPECT_EQ(fit.status, 2);
  EXPECT_NE(fit.err.find("crop or bars"), std::string::npos) << fit.err;
}

}  // namespace
