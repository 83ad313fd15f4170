#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "colour/colour.h"
#include "colour/colour_internal.h"
#include "base/messages.h"
#include "fixtures.h"
#include "reference.h"

namespace {

void set_entry(Palette& p, int k, int r, int g, int b) {
  p[k * 3] = static_cast<std::uint8_t>(r);
  p[k * 3 + 1] = static_cast<std::uint8_t>(g);
  p[k * 3 + 2] = static_cast<std::uint8_t>(b);
}

// 256 colours on a 16 x 16 grid, every pair at least 256 apart.
Palette palette_spread() {
  Palette p(768);
  for (int k = 0; k < 256; ++k) set_entry(p, k, (k % 16) * 16, (k / 16) * 16, 128);
  return p;
}

std::vector<std::uint8_t> palette_of_scene(std::vector<TestPicture*> textures, std::vector<TestPicture*> reflections = {}) {
  TestScene s;
  s.materials.resize(std::max(textures.size(), reflections.size()));
  for (std::size_t m = 0; m < s.materials.size(); ++m) {
    if (m < textures.size() && textures[m] != nullptr) {
      s.materials[m].texture = &textures[m]->image;
      s.materials[m].texture_file = const_cast<char*>("tex.gif");
    }
    if (m < reflections.size() && reflections[m] != nullptr) {
      s.materials[m].reflection = &reflections[m]->image;
      s.materials[m].reflection_file = const_cast<char*>("refl.gif");
    }
  }
  scene_bind(s);
  std::uint8_t* p = make_palette(&s.scene);
  if (p == nullptr) return {};
  return std::vector<std::uint8_t>(p, p + 768);
}

TEST(MakePalette, NoPicturesGiveNone) {
  TestScene s;
  scene_bind(s);
  EXPECT_EQ(make_palette(&s.scene), nullptr);
  std::mt19937 rng(1);
  TestPicture bump = picture_make(256, 256, palette_random(rng));
  s.materials.resize(2);
  s.materials[1].bump = &bump.image;  // bump pictures take no part
  s.materials[1].bump_file = const_cast<char*>("bump.gif");
  scene_bind(s);
  EXPECT_EQ(make_palette(&s.scene), nullptr);
}

TEST(MakePalette, OnePictureGivesItsOwnPalette) {
  std::mt19937 rng(2);
  Palette with_duplicates = palette_with_duplicates(rng);
  TestPicture t = picture_make(256, 256, with_duplicates);
  pixels_random(t, rng);
  EXPECT_EQ(palette_of_scene({&t}), with_duplicates);
  EXPECT_STREQ(MessageBuffer, "OK");

  // A 4-colour picture: the other 252 entries are black.
  TestPicture small = picture_make(256, 256, Palette{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  Palette expected(768, 0);
  for (int i = 0; i < 12; ++i) expected[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(palette_of_scene({&small}), expected);
}

TEST(MakePalette, ColoursWithinEightAreNotAdded) {
  const Palette first = palette_spread();
  TestPicture a = picture_make(256, 256, first);
  // Every colour of the second picture is a step of squared length 8 or less
  // from an entry of the first.
  Palette near = first;
  for (int k = 0; k < 256; ++k) {
    const int step[][3] = {{2, 2, 0}, {0, 2, -2}, {1, 1, 1}, {-2, 0, 2}};
    for (int i = 0; i < 3; ++i) near[k * 3 + i] = static_cast<std::uint8_t>(std::clamp(first[k * 3 + i] + step[k % 4][i], 0, 255));
  }
  TestPicture b = picture_make(256, 256, near);
  for (int n = 0; n < 65536; ++n) b.pixels[n] = static_cast<std::uint8_t>(n);
  EXPECT_EQ(palette_of_scene({&a, &b}), first);

  // One step further (squared distance 9) is a new colour.
  set_entry(b.palette, 17, first[17 * 3] + 3, first[17 * 3 + 1], first[17 * 3 + 2]);
  picture_bind(b);
  const auto grown = palette_of_scene({&a, &b});
  EXPECT_NE(grown, first);
  EXPECT_EQ(grown, ref::make_palette({&a.image, &b.image}));
}

TEST(MakePalette, DuplicateEntriesAreMergedFirst) {
  Palette first = palette_spread();
  set_entry(first, 20, first[30], first[31], first[32]);  // entry 20 repeats entry 10
  TestPicture a = picture_make(256, 256, first);
  Palette second(768, 0);
  set_entry(second, 0, 250, 250, 250);
  TestPicture b = picture_make(256, 256, second);
  const auto result = palette_of_scene({&a}, {&b});  // the second picture as a reflection map
  Palette expected = first;
  set_entry(expected, 20, 250, 250, 250);
  EXPECT_EQ(result, expected);
}

TEST(MergeClosestPair, MatchesTheLiteralMerge) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    Palette p = round % 3 == 0 ? palette_random(rng) : round % 3 == 1 ? palette_near(rng) : palette_with_duplicates(rng);
    Palette q = p;
    const int fast = merge_closest_pair(p.data());
    const int slow = ref::merge_closest_pair(q.data());
    ASSERT_EQ(fast, slow);
    ASSERT_EQ(p, q);
  }
}

TEST(MergeClosestPair, TakesTheFirstPairBelowFourNotTheClosest) {
  Palette p = palette_spread();
  set_entry(p, 2, 0, 0, 129);   // pair (0, 2) at 1... but pair (0, 1)? far
  set_entry(p, 1, 1, 1, 129);   // pair (0, 1) at 3, pair (1, 2) at 2
  // Scan order meets (0, 1) first: distance 3 < 4 ends the scan.
  const int freed = merge_closest_pair(p.data());
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 128);
  // No pair below 4: the first pair of the smallest distance.
  Palette q = palette_spread();
  set_entry(q, 100, q[40 * 3] + 3, q[40 * 3 + 1], q[40 * 3 + 2]);  // (40, 100) at 9
  set_entry(q, 200, q[60 * 3], q[60 * 3 + 1] + 3, q[60 * 3 + 2]);  // (60, 200) at 9
  EXPECT_EQ(merge_closest_pair(q.data()), 100);
}

// The fast quantizer against the literal one.
struct QuantizeCase {
  const char* name;
  int pictures;
  Palette (*palette)(std::mt19937&);
  int colour_count;  // 256, or fewer for a small picture palette
};

Palette palette_near_fn(std::mt19937& rng) { return palette_near(rng); }
Palette palette_random_fn(std::mt19937& rng) { return palette_random(rng); }
Palette palette_duplicates_fn(std::mt19937& rng) { return palette_with_duplicates(rng); }

TEST(MakePalette, MatchesTheLiteralQuantizer) {
  const QuantizeCase cases[] = {
      {"two random pictures", 2, palette_random_fn, 256},
      {"duplicate entries", 3, palette_duplicates_fn, 256},
      {"many near colours", 3, palette_near_fn, 256},
      {"several pictures", 5, palette_random_fn, 256},
      {"small picture palettes", 4, palette_random_fn, 16},
  };
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    std::vector<TestPicture> pictures;
    for (int n = 0; n < c.pictures; ++n) {
      Palette p = c.palette(rng);
      p.resize(static_cast<std::size_t>(c.colour_count) * 3);
      pictures.push_back(picture_make(256, 256, p));
      // Regions of one colour and noise, so colours come back after merges.
      for (int i = 0; i < 65536; ++i) {
        pictures.back().pixels[i] = static_cast<std::uint8_t>(i % 7 == 0 ? rng() % 256 : (i / 997) % 256);
      }
    }
    std::vector<TestPicture*> textures;
    std::vector<const Image*> images;
    for (auto& p : pictures) {
      picture_bind(p);
      textures.push_back(&p);
      images.push_back(&p.image);
    }
    const auto slow = ref::make_palette(images);
    EXPECT_EQ(palette_of_scene(textures), slow) << c.name;
  }
}

// Texture and reflection of each material are folded in material order.
TEST(MakePalette, FoldsTexturesAndReflectionsInMaterialOrder) {
  std::mt19937 rng(12);
  std::vector<TestPicture> pics;
  for (int n = 0; n < 3; ++n) {
    pics.push_back(picture_make(256, 256, palette_random(rng)));
    pixels_random(pics.back(), rng);
  }
  for (auto& p : pics) picture_bind(p);
  const auto slow = ref::make_palette({&pics[0].image, &pics[1].image, &pics[2].image});
  // Material 0: texture 0 and reflection 1; material 1: texture 2.
  EXPECT_EQ(palette_of_scene({&pics[0], &pics[2]}, {&pics[1], nullptr}), slow);
}

}  // namespace
