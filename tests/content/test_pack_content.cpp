// The generated pack "tulm.dat": its layout, its tables, its pictures (with
// giflib) and its scene (with the project's reader and with lib3ds).
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/material.h>
#include <lib3ds/camera.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/tempdir.h"
#include "anim/anim.h"
#include "base/memory.h"
#include "colour/colour.h"
#include "gif_read.h"
#include "pack/pack.h"
#include "pictures.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "show_pack.h"
#include "show_palette.h"

namespace {

const std::string kPackPath = std::string(TULM_DATA_DIR) + "/tulm.dat";

struct Slot {
  const char* name;
  int size;
  int offset;
};

// The directory as the show's program fixes it, written out here on purpose:
// the pack must match it byte for byte.
constexpr Slot kSlots[] = {
    {"tulm.pal", 768, 0},           {"tulm.tab", 32768, 768},      {"tulm.3ds", 5632, 33536},
    {"clovek.gif", 168346, 39168},  {"musky.gif", 5810, 207514},   {"osk.gif", 63756, 213324},
    {"t1.gif", 19556, 277080},      {"t2.gif", 17359, 296636},     {"tulm1.gif", 33239, 313995},
    {"tulm2.gif", 22267, 347234},   {"tulm_li1.gif", 14408, 369501},
};

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& pack_bytes() {
  static const std::vector<std::uint8_t> bytes = read_file(kPackPath);
  return bytes;
}

std::span<const std::uint8_t> entry(const char* name) {
  for (const Slot& s : kSlots)
    if (std::strcmp(s.name, name) == 0)
      return std::span<const std::uint8_t>(pack_bytes()).subspan(static_cast<std::size_t>(s.offset),
                                                                  static_cast<std::size_t>(s.size));
  return {};
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(ContentPack, LayoutMatchesTheFixedDirectory) {
  ASSERT_EQ(pack_bytes().size(), 383909u) << kPackPath;
  int expected_offset = 0;
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    EXPECT_EQ(kSlots[i].offset, expected_offset) << kSlots[i].name;
    EXPECT_STREQ(PackDirectory[i].name, kSlots[i].name);
    EXPECT_EQ(PackDirectory[i].size, kSlots[i].size) << kSlots[i].name;
    EXPECT_EQ(PackDirectory[i].offset, kSlots[i].offset) << kSlots[i].name;
    expected_offset += kSlots[i].size;
    std::string name = kSlots[i].name;
    std::span<const std::uint8_t> e = entry(kSlots[i].name);
    if (name.ends_with(".gif")) {
      EXPECT_EQ(std::string(e.begin(), e.begin() + 6), "GIF89a") << name;
    }
  }
  EXPECT_EQ(expected_offset, 383909);
  // The scene is one main chunk whose length is exactly its slot.
  std::span<const std::uint8_t> scene = entry("tulm.3ds");
  EXPECT_EQ(scene[0] | (scene[1] << 8), 0x4D4D);
  EXPECT_EQ(u32_at(scene, 2), 5632u);
}

TEST(ContentPack, PaletteEntriesAreDistinctAndTheShadeTableIsMadeFromIt) {
  std::span<const std::uint8_t> pal = entry("tulm.pal");
  std::set<std::uint32_t> colours;
  for (int i = 0; i < 256; ++i) colours.insert((pal[i * 3] << 16) | (pal[i * 3 + 1] << 8) | pal[i * 3 + 2]);
  // Distinct entries make the nearest-colour remap of a picture drawn in
  // this palette the identity.
  EXPECT_EQ(colours.size(), 256u);
  EXPECT_EQ(pal[0] + pal[1] + pal[2], 0);  // entry 0 is black: the window's see-through colour
  std::uint8_t* made = make_shade_table(pal.data());
  ASSERT_NE(made, nullptr);
  std::span<const std::uint8_t> tab = entry("tulm.tab");
  EXPECT_TRUE(std::equal(tab.begin(), tab.end(), made));
  mem_free(made);
}

struct PictureSpec {
  const char* name;
  int width, height;
};
constexpr PictureSpec kPictures[] = {{"clovek.gif", 100, 6000}, {"musky.gif", 50, 720}, {"osk.gif", 640, 480},
                                     {"t1.gif", 256, 256},      {"t2.gif", 256, 256},   {"tulm1.gif", 640, 480},
                                     {"tulm2.gif", 640, 480},   {"tulm_li1.gif", 640, 480}};

TEST(ContentPack, EveryPictureDecodesWithGiflibAtItsSize) {
  std::span<const std::uint8_t> show_palette = entry("tulm.pal");
  for (const PictureSpec& p : kPictures) {
    GiflibPicture pic = giflib_decode(entry(p.name));
    ASSERT_TRUE(pic.ok) << p.name;
    EXPECT_EQ(pic.width, p.width) << p.name;
    EXPECT_EQ(pic.height, p.height) << p.name;
    ASSERT_EQ(pic.palette.size(), 768u) << p.name;
    std::string name = p.name;
    if (name == "tulm_li1.gif") {
      EXPECT_LT(*std::max_element(pic.pixels.begin(), pic.pixels.end()), 176) << "light map above 175";
    } else if (name != "osk.gif") {
      // Drawn in the show palette, so remapping changes nothing.
      EXPECT_TRUE(std::equal(pic.palette.begin(), pic.palette.end(), show_palette.begin())) << p.name;
    }
  }
}

TEST(ContentPack, OverlaysRemapToThemselves) {
  std::span<const std::uint8_t> pal = entry("tulm.pal");
  for (const OverlayPicture& o : make_overlay_pictures()) {
    std::set<int> used(o.picture.pixels.begin(), o.picture.pixels.end());
    for (int k : used)
      EXPECT_EQ(find_nearest_colour(pal.data(), o.palette[k * 3], o.palette[k * 3 + 1], o.palette[k * 3 + 2]), k)
          << o.name << " colour " << k;
  }
}

TEST(ContentPack, CompositionRegionsHoldWhatTheFrameStepExpects) {
  GiflibPicture fg = giflib_decode(entry("tulm2.gif"));
  GiflibPicture bg = giflib_decode(entry("tulm1.gif"));
  GiflibPicture fly = giflib_decode(entry("musky.gif"));
  ASSERT_TRUE(fg.ok && bg.ok && fly.ok);
  // Most of the window lets the scene through, apart from the figure's stage
  // with its frame in the lower right corner.
  int open = 0, outside_stage = 0;
  for (int y = kWindowTop; y <= kWindowBottom; ++y)
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      if (x >= kFigureX - kStageFrame && y >= kFigureY - kStageFrame) continue;
      ++outside_stage;
      open += fg.pixels[y * 640 + x] == 0;
    }
  EXPECT_GT(open, outside_stage * 8 / 10);
  // The window's middle is open.
  EXPECT_EQ(fg.pixels[335 * 640 + 257], 0);
  // Each fly frame sits on the background it covers: its corners match it.
  for (int f = 0; f < kSpriteFrames; ++f)
    for (auto [x, y] : {std::pair{0, 0}, {49, 0}, {0, 119}, {49, 119}})
      EXPECT_EQ(fly.pixels[(f * 120 + y) * 50 + x], bg.pixels[(kSpriteY + y) * 640 + kSpriteX + x]) << "frame " << f;
}

// The rule for the places the frame step draws over: the figure's rectangle
// holds only the stage's curtain, in the background and, where it overlaps
// the window, in the foreground too (opaque and the same pixels, so neither
// the scene nor anything else shows there and is covered); the sprite's
// rectangle in the background is one flat colour, the inside of its box,
// which every sprite frame keeps as its backdrop.
TEST(ContentPack, TheFigureAndSpritePlacesHoldOnlyWhatTheyCover) {
  GiflibPicture fg = giflib_decode(entry("tulm2.gif"));
  GiflibPicture bg = giflib_decode(entry("tulm1.gif"));
  GiflibPicture fly = giflib_decode(entry("musky.gif"));
  ASSERT_TRUE(fg.ok && bg.ok && fly.ok);
  int off_stage = 0, scene_shows = 0;
  for (int y = kFigureY; y < kFigureY + kFigureH; ++y)
    for (int x = kFigureX; x < kFigureX + kFigureW; ++x) {
      const int o = y * 640 + x;
      off_stage += !is_stage_colour(bg.pixels[o]);
      if (x <= kWindowRight && y <= kWindowBottom) {
        scene_shows += fg.pixels[o] == 0;
        off_stage += fg.pixels[o] != 0 && fg.pixels[o] != bg.pixels[o];
      }
    }
  EXPECT_EQ(off_stage, 0) << "pixels other than the curtain under the figure";
  EXPECT_EQ(scene_shows, 0) << "the scene shows where the figure appears";
  // The stage is framed: just outside the rectangle nothing is curtain.
  for (int x = kFigureX - 1; x <= kFigureX + kFigureW; ++x)
    EXPECT_FALSE(is_stage_colour(bg.pixels[(kFigureY - 1) * 640 + x])) << "x " << x;

  const std::uint8_t box = bg.pixels[kSpriteY * 640 + kSpriteX];
  int other = 0;
  for (int y = kSpriteY; y < kSpriteY + kSpriteH; ++y)
    for (int x = kSpriteX; x < kSpriteX + kSpriteW; ++x) other += bg.pixels[y * 640 + x] != box;
  EXPECT_EQ(other, 0) << "something drawn where the sprite always covers it";
  for (int f = 0; f < kSpriteFrames; ++f) EXPECT_EQ(fly.pixels[f * 120 * 50], box) << "frame " << f;
}

// The end picture is painted all over: no pixel is left pure black, the
// colour it is drawn on. The sun's bands of sky and the dips between the
// hills below the horizon show the sky there, not a black wedge.
TEST(ContentPack, TheEndPictureLeavesNothingBlack) {
  GiflibPicture end = giflib_decode(entry("osk.gif"));
  ASSERT_TRUE(end.ok);
  ASSERT_EQ(end.pixels.size(), 640u * 480u);
  int black = 0, left = 640, right = -1, top = 480, bottom = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int k = end.pixels[y * 640 + x];
      if (end.palette[3 * k] + end.palette[3 * k + 1] + end.palette[3 * k + 2] != 0) continue;
      ++black;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(black, 0) << "pure black in x " << left << ".." << right << ", y " << top << ".." << bottom;
}

TEST(ContentPack, GeneratorRunsGiveIdenticalFiles) {
  ScopedTempDir dir("tulm-content");
  ASSERT_FALSE(dir.path.empty());
  std::string a = (dir.path / "a.dat").string(), b = (dir.path / "b.dat").string();
  ASSERT_EQ(std::system((std::string(TULM_CONTENT_GENERATOR) + " " + a).c_str()), 0);
  ASSERT_EQ(std::system((std::string(TULM_CONTENT_GENERATOR) + " " + b).c_str()), 0);
  std::vector<std::uint8_t> first = read_file(a), second = read_file(b);
  EXPECT_EQ(first.size(), 383909u);
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(first == pack_bytes()) << "the built pack is not what the generator makes";
}

TEST(ContentPackDeathTest, AnEntryThatDoesNotFitIsAnErrorNamingIt) {
  PackPiece big{"t1.gif", std::vector<std::uint8_t>(20000, 0)};
  // The message goes to standard output; the death test reads standard error.
  EXPECT_EXIT((dup2(2, 1), fit_to_slot(big, 19556)), testing::ExitedWithCode(1),
              "t1.gif: 20000 bytes do not fit its slot of 19556 bytes");
  PackPiece table{"tulm.tab", std::vector<std::uint8_t>(100, 0)};
  EXPECT_EXIT((dup2(2, 1), fit_to_slot(table, 32768)), testing::ExitedWithCode(1), "tulm.tab: 100 bytes");
}

TEST(ContentPack, ShortGifIsPaddedAfterItsTrailer) {
  PackPiece gif{"x.gif", {'G', 'I', 'F', '8', '9', 'a', ';'}};
  std::vector<std::uint8_t> out = fit_to_slot(gif, 20);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_TRUE(std::equal(gif.bytes.begin(), gif.bytes.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 7, out.end(), [](std::uint8_t b) { return b == 0; }));
}

// --- The scene -----------------------------------------------------------

struct LoadedScene {
  Scene* scene;
  TrackList* tracks;
};

LoadedScene load_scene_from_pack() {
  pack_open_directory_at(kPackPath.c_str());
  LoadedScene s{scene_create(640, 160), track_list_create()};
  int result = load_3ds("tulm.3ds", s.scene, s.tracks);
  pack_close();
  EXPECT_EQ(result, 1);
  return s;
}

Mesh* mesh_named(Scene* s, const char* name) {
  for (int i = 0; i < s->mesh_count; ++i)
    if (std::strcmp(s->meshes[i]->name, name) == 0) return s->meshes[i];
  return nullptr;
}

// Volume enclosed by the faces as the loader orders their corners; positive
// when every face's normal points out of the solid.
double signed_volume(const Mesh* m) {
  double v = 0;
  for (int i = 0; i < m->face_count; ++i) {
    const FaceCorner* c = m->faces[i].corners;
    const Vertex *a = c->vertex, *b = c->next->vertex, *d = c->next->next->vertex;
    v += (a->x * (b->y * d->z - b->z * d->y) - a->y * (b->x * d->z - b->z * d->x) + a->z * (b->x * d->y - b->y * d->x)) / 6.0;
  }
  return v;
}

TEST(ContentScene, ProjectReaderFindsEveryLook) {
  LoadedScene s = load_scene_from_pack();
  ASSERT_EQ(s.scene->mesh_count, 5);
  ASSERT_EQ(s.scene->material_count, 3);
  ASSERT_EQ(s.scene->camera_count, 1);
  EXPECT_STREQ(s.scene->cameras[0]->name, "Camera01");

  Mesh* grid = mesh_named(s.scene, "Grid");
  Mesh* orb = mesh_named(s.scene, "Orb");
  Mesh* ring = mesh_named(s.scene, "Ring");
  Mesh* mono = mesh_named(s.scene, "Monolith1");
  ASSERT_TRUE(grid && orb && ring && mono && mesh_named(s.scene, "Monolith2"));

  auto all_faces = [](const Mesh* m, auto pred) {
    for (int i = 0; i < m->face_count; ++i)
      if (!pred(m->faces[i])) return false;
    return true;
  };
  // Outline: no material.
  EXPECT_TRUE(all_faces(grid, [](const Face& f) { return f.material == nullptr; }));
  // Textured through the box mapping: texture only, and every corner has a texel.
  EXPECT_TRUE(all_faces(mono, [](const Face& f) {
    const FaceCorner* c = f.corners;
    return f.material && f.material->texture_file && !f.material->reflection_file && c->texel && c->next->texel &&
           c->next->next->texel;
  }));
  EXPECT_STREQ(mono->faces[0].material->texture_file, "t1.gif");
  // Environment-mapped: reflection only.
  EXPECT_TRUE(all_faces(orb, [](const Face& f) {
    return f.material && !f.material->texture_file && f.material->reflection_file &&
           std::strcmp(f.material->reflection_file, "t2.gif") == 0;
  }));
  // Blended: both maps.
  EXPECT_TRUE(all_faces(ring, [](const Face& f) {
    return f.material && f.material->texture_file && f.material->reflection_file;
  }));

  // The ring carries a tilted frame; the others the identity.
  bool identity = true;
  for (int i = 0; i < 16; ++i) identity = identity && ring->matrix[i] == ((i % 5 == 0) ? 1.0f : 0.0f);
  EXPECT_FALSE(identity);

  // Closed solids face outwards; the grid faces up (scene up is -y).
  for (const char* name : {"Orb", "Ring", "Monolith1", "Monolith2"})
    EXPECT_GT(signed_volume(mesh_named(s.scene, name)), 1000.0) << name;
  EXPECT_TRUE(all_faces(grid, [](const Face& f) { return f.plane->ny < -0.99f; }));

  // Smooth meshes share their vertices: every vertex belongs to several faces.
  for (Mesh* m : {orb, ring}) {
    std::vector<int> uses(static_cast<std::size_t>(m->vertex_count), 0);
    for (int i = 0; i < m->face_count; ++i)
      for (const FaceCorner* c = m->faces[i].corners; c; c = c->next) ++uses[static_cast<std::size_t>(c->vertex - m->vertices)];
    EXPECT_GE(*std::min_element(uses.begin(), uses.end()), 3) << m->name;
  }
}

TEST(ContentScene, CameraPathLastsAndKeepsTheOrbInTheWindow) {
  LoadedScene s = load_scene_from_pack();
  ASSERT_EQ(s.tracks->track_count, 1);
  EXPECT_EQ(s.tracks->start_frame, 0);
  EXPECT_GE(s.tracks->end_frame, 2000);  // well past the music's end even at the fast speed
  anim_link(s.tracks, s.scene);
  ASSERT_NE(s.tracks->tracks[0]->camera, nullptr);
  Camera* cam = s.scene->cameras[0];
  int inside = 0, samples = 0;
  std::string outside;
  for (int f = 0; f <= s.tracks->end_frame; f += 5) {
    ASSERT_EQ(anim_update(s.tracks, static_cast<float>(f)), 1);
    const float* m = cam->matrix;
    // The orb's centre, file (0, 0, 75), is (0, -75, 0) in scene coordinates.
    double qx = 0 - m[12], qy = -75 - m[13], qz = 0 - m[14];
    double x = qx * m[0] + qy * m[1] + qz * m[2];
    double y = qx * m[4] + qy * m[5] + qz * m[6];
    double z = qx * m[8] + qy * m[9] + qz * m[10];
    ASSERT_GT(z, 100.0) << "frame " << f;
    double sx = 320 + 640 * x / z, sy = 240 - 640 * y / z;
    ++samples;
    if (sx > 40 && sx < 480 && sy > 255 && sy < 415) ++inside;
    else outside += " " + std::to_string(f);
    // The eye stays out of the orb and ring and above the grid.
    double ex = m[12], ey = m[13], ez = m[14];
    EXPECT_GT(std::sqrt(ex * ex + (ey + 75) * (ey + 75) + ez * ez), 150.0) << "frame " << f;
    EXPECT_LT(ey, -20.0) << "frame " << f;
  }
  EXPECT_GT(inside, samples * 9 / 10) << "frames with the orb outside the window:" << outside;
}

TEST(ContentScene, Lib3dsReadsTheSameScene) {
  ScopedTempDir dir("tulm-3ds");
  std::string path = (dir.path / "tulm.3ds").string();
  std::span<const std::uint8_t> bytes = entry("tulm.3ds");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Lib3dsFile* f = lib3ds_file_load(path.c_str());
  ASSERT_NE(f, nullptr);
  int meshes = 0, faces = 0, materials = 0, cameras = 0;
  for (Lib3dsMesh* m = f->meshes; m; m = m->next) {
    ++meshes;
    faces += static_cast<int>(m->faces);
  }
  for (Lib3dsMaterial* m = f->materials; m; m = m->next) ++materials;
  for (Lib3dsCamera* c = f->cameras; c; c = c->next) ++cameras;
  EXPECT_EQ(meshes, 5);
  EXPECT_EQ(materials, 3);
  EXPECT_EQ(cameras, 1);
  EXPECT_EQ(f->segment_from, 0);
  EXPECT_EQ(f->segment_to, 2400);

  LoadedScene s = load_scene_from_pack();
  int ours = 0;
  for (int i = 0; i < s.scene->mesh_count; ++i) ours += s.scene->meshes[i]->face_count;
  EXPECT_EQ(faces, ours);
  lib3ds_file_free(f);
}

}  // namespace
