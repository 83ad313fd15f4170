// The scenes other software wrote (fixtures/, made by Blender's glTF, OBJ and
// FBX exporters and assimp's exporter), each made into a show of its own the
// way a person would: built into a data folder with the show's music beside
// it, checked, and captured. Every scene must cover at least a tenth of the
// window's see-through part in every frame the show renders, with the
// scene's own camera and, for those that carry one, without it
// (--no-file-camera: the orbit made around the model). The table of what
// each became goes to the test's output.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <thread>

#include "colour/colour.h"
#include "image/image.h"
#include "small_files.h"
#include "tool_run.h"
#include "tulm-pack/scene_import.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TULM_SOURCE_DIR) / "tests/tulm-pack/fixtures";
const std::string kTool = TULM_PACK_TOOL;
const std::string kCapture = TULM_CAPTURE_TOOL;
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";
const std::string kMusic = std::string(TULM_DATA_DIR) + "/tulm.xm";

// The window's rectangle on the screen (inclusive), as the frame step
// composes it.
constexpr int kLeft = 0, kTop = 240, kRight = 514, kBottom = 429;
constexpr double kLeastShare = 0.10;

struct Row {
  const char* file;
  bool own_camera;  // the file carries a camera, and it is kept
  bool file_has_camera;
};

const Row kRows[] = {
    {"animated.glb", true, true},  {"animated.glb", false, true}, {"animated.fbx", true, true},
    {"animated.fbx", false, true}, {"still.gltf", true, true},    {"still.gltf", false, true},
    {"still.fbx", true, true},     {"still.fbx", false, true},    {"assimp.dae", true, true},
    {"assimp.dae", false, true},   {"colours.obj", false, false}, {"mirrored.glb", false, false},
    {"assimp.3ds", false, false},  {"assimp.ply", false, false},
};

// A palette PNG frame's colour indices read from `f`; empty when it is not
// one.
std::vector<std::uint8_t> read_indices(std::FILE* f, int& width, int& height) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    out.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) std::copy(rows[y], rows[y] + width, out.begin() + static_cast<long>(y) * width);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

std::vector<std::uint8_t> png_indices(const fs::path& path, int& width, int& height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<std::uint8_t> out = read_indices(f, width, height);
  std::fclose(f);
  return out;
}

// The window's see-through pixels (screen offsets) of the show's own pack:
// where its foreground, remapped to the palette as the show remaps it, holds
// colour 0.
std::vector<std::size_t> see_through_pixels(const fs::path& scratch) {
  const fs::path fg = scratch / "fg.gif", pal = scratch / "pal";
  EXPECT_EQ(run_tool(kTool, {"extract", kPack, "tulm2.gif", "--out", fg.string()}, scratch).status, 0);
  EXPECT_EQ(run_tool(kTool, {"extract", kPack, "tulm.pal", "--out", pal.string()}, scratch).status, 0);
  const std::vector<std::uint8_t> gif = file_bytes(fg), palette = file_bytes(pal);
  fs::remove(fg);
  fs::remove(pal);
  std::vector<std::size_t> open;
  if (palette.size() != 768) return open;
  Image* image = gif_decode_bytes(gif);
  remap_image(image, palette.data());
  for (int y = kTop; y <= kBottom && y < image->height; ++y)
    for (int x = kLeft; x <= kRight; ++x)
      if (image->pixels[static_cast<std::size_t>(y) * image->width + x] == 0)
        open.push_back(static_cast<std::size_t>(y) * 640 + x);
  image_free(image);
  return open;
}

struct Result {
  int meshes = -1;
  long triangles = -1;
  std::string looks;     // "Crate: texture, ..." from check
  int check_status = -1;
  int check_cover = -1;  // check's mean share, percent
  int frames = 0;        // rendered frames measured
  double min_share = 0, mean_share = 0;
  int min_frame = -1;
};

std::string row_name(const Row& r) { return std::string(r.file) + (r.own_camera ? "" : r.file_has_camera ? " (no camera)" : ""); }

double number_after(const std::string& text, const std::string& before) {
  const std::size_t at = text.find(before);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + before.size());
}

class SceneTable : public testing::Test {
 protected:
  static void SetUpTestSuite() { results_ = new std::vector<std::pair<std::string, Result>>; }
  static void TearDownTestSuite() {
    // The table, one line a scene.
    std::printf("\n%-28s %6s %9s  %-14s %-14s  %s\n", "scene", "meshes", "triangles", "coverage min", "mean (check)",
                "looks");
    for (const auto& [name, r] : *results_) {
      char min[32], mean[32];
      std::snprintf(min, sizeof min, "%.1f %% (f%d)", r.min_share * 100, r.min_frame);
      std::snprintf(mean, sizeof mean, "%.1f %% (%d %%)", r.mean_share * 100, r.check_cover);
      std::printf("%-28s %6d %9ld  %-14s %-14s  %s\n", name.c_str(), r.meshes, r.triangles, min, mean, r.looks.c_str());
    }
    std::printf("(coverage: the share of the window's see-through pixels the scene covers, over the %s)\n\n",
                "rendered frames of the capture, the figure sequence's held picture left out");
    delete results_;
  }
  static std::vector<std::pair<std::string, Result>>* results_;
};
std::vector<std::pair<std::string, Result>>* SceneTable::results_ = nullptr;

TEST_F(SceneTable, EveryScenePlaysAndCoversATenthOfTheWindowInEveryFrame) {
  ScopedTempDir dir("scene-table");
  const std::vector<std::size_t> open = see_through_pixels(dir.path);
  ASSERT_GT(open.size(), 10000u) << "the show's window has see-through pixels";
  // For the capture, the same show with a black background and the light map
  // at full light, so that every scene pixel the window shows is told apart
  // from colour 0, which the scene never draws (the frame step leaves colour
  // 0 of the scene to the background). The scene and its path are the same.
  const fs::path black = dir.path / "black.gif", bright = dir.path / "bright.gif";
  write_bytes(black, flat_gif(640, 480, 0));
  write_bytes(bright, flat_gif(640, 430, 255));

  int n = 0;
  for (const Row& row : kRows) {
    const std::string name = row_name(row);
    SCOPED_TRACE(name);
    Result res;
    const fs::path scene = kFixtures / row.file;
    const fs::path show = dir.path / ("show" + std::to_string(n)), measured = dir.path / ("measured" + std::to_string(n));
    ++n;
    std::vector<std::string> build = {"build", "--out", "", "--base", kPack, "tulm.3ds=" + scene.string()};
    if (!row.own_camera && row.file_has_camera) build.push_back("--no-file-camera");

    // Built, with the music beside it so the path lasts past its end.
    fs::create_directories(show);
    fs::copy_file(kMusic, show / "tulm.xm");
    build[2] = (show / "tulm.dat").string();
    const ToolRun b = run_tool(kTool, build, dir.path, "build");
    ASSERT_EQ(b.status, 0) << b.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(b.out, m, std::regex("imported (\\d+) meshes, (\\d+) triangles"))) << b.out;
    res.meshes = std::stoi(m[1]);
    res.triangles = std::stol(m[2]);
    // The camera the path comes from.
    if (row.own_camera)
      EXPECT_TRUE(b.out.find("camera: the scene's own animated camera") != std::string::npos ||
                  b.out.find("camera: the scene's camera does not move") != std::string::npos)
          << b.out;
    else
      EXPECT_NE(b.out.find("camera: the scene has no camera; an orbit around its bounds"), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find("left out (--no-file-camera)") != std::string::npos, !row.own_camera && row.file_has_camera)
        << b.out;

    // Checked: nothing stops the show; the looks of its materials.
    const ToolRun c = run_tool(kTool, {"check", show.string()}, dir.path, "check");
    res.check_status = c.status;
    EXPECT_TRUE(c.status == 0 || c.status == 1) << c.out << c.err;
    EXPECT_EQ(c.out.find("would not start"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("would stop"), std::string::npos) << c.out;
    const std::regex look("material \"([^\"]+)\" looks: ([a-z ]+) \\((\\d+) faces\\)");
    for (auto it = std::sregex_iterator(c.out.begin(), c.out.end(), look); it != std::sregex_iterator(); ++it)
      res.looks += (res.looks.empty() ? "" : ", ") + (*it)[1].str() + ": " + (*it)[2].str();
    EXPECT_FALSE(res.looks.empty()) << c.out;
    EXPECT_EQ(res.looks.find("outline"), std::string::npos) << "every material gets a look, not a wire outline";
    res.check_cover = static_cast<int>(number_after(c.out, "the scene covers "));
    const double sequence_from = number_after(c.out, "the figure sequence plays from ");
    const double music_end = number_after(c.out, "before the music ends at ");
    ASSERT_GT(sequence_from, 0) << c.out;
    ASSERT_GT(music_end, sequence_from) << c.out;
    const std::size_t to_at = c.out.find(" s to ", c.out.find("the figure sequence plays from "));
    ASSERT_NE(to_at, std::string::npos);
    const double sequence_end = std::atof(c.out.c_str() + to_at + 6);

    // Captured to the music's end, every tick a frame.
    fs::create_directories(measured);
    fs::copy_file(kMusic, measured / "tulm.xm");
    build[2] = (measured / "tulm.dat").string();
    build.push_back("tulm1.gif=" + black.string());
    build.push_back("tulm_li1.gif=" + bright.string());
    ASSERT_EQ(run_tool(kTool, build, dir.path, "build").status, 0);
    const fs::path frames = dir.path / "frames";
    char to[32];
    std::snprintf(to, sizeof to, "%.2f", music_end);
    const ToolRun cap = run_tool(kCapture, {"--data", measured.string(), "--out", frames.string(), "--no-video",
                                            "--no-audio", "--no-progress", "--to", to},
                                 dir.path, "capture");
    ASSERT_EQ(cap.status, 0) << cap.err;
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(frames))
      if (e.path().extension() == ".png") pngs.push_back(e.path());
    std::sort(pngs.begin(), pngs.end());
    ASSERT_GT(pngs.size(), 60 * music_end);
    // Each frame's share, read by a few threads (-1: not a frame of the
    // scene's own, -2: not a 640x480 palette PNG).
    std::vector<double> shares(pngs.size(), -1);
    std::vector<std::thread> readers;
    constexpr std::size_t kReaders = 4;
    for (std::size_t k = 0; k < kReaders; ++k)
      readers.emplace_back([&, k] {
        for (std::size_t i = k; i < pngs.size(); i += kReaders) {
          // The figure sequence holds the frame before it on the screen,
          // with the figure drawn over the window: no frame of the scene's.
          const double t = static_cast<double>(i) / 70.0;
          if (t >= sequence_from - 0.05 && t <= sequence_end + 0.05) continue;
          int w = 0, h = 0;
          const std::vector<std::uint8_t> px = png_indices(pngs[i], w, h);
          if (w != 640 || h != 480) {
            shares[i] = -2;
            continue;
          }
          long covered = 0;
          for (std::size_t o : open) covered += px[o] != 0;
          shares[i] = static_cast<double>(covered) / static_cast<double>(open.size());
        }
      });
    for (std::thread& t : readers) t.join();
    double sum = 0;
    res.min_share = 1;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      ASSERT_NE(shares[i], -2) << pngs[i] << " is not a 640x480 palette frame";
      if (shares[i] < 0) continue;
      if (shares[i] < res.min_share) res.min_share = shares[i], res.min_frame = static_cast<int>(i);
      sum += shares[i];
      ++res.frames;
    }
    fs::remove_all(frames);
    fs::remove_all(show);
    fs::remove_all(measured);
    res.mean_share = res.frames > 0 ? sum / res.frames : 0;
    EXPECT_GE(res.min_share, kLeastShare) << "frame " << res.min_frame << " at " << res.min_frame / 70.0 << " s";
    // The check's own measure (the render buffer, over the whole show) and
    // the capture's agree.
    EXPECT_NEAR(res.mean_share * 100, res.check_cover, 6.0);
    results_->emplace_back(name, res);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2) << "only the two pictures left";
}

// What was wrong with the file cameras before, each against the other
// tools' file of the same scene: Blender's glTF and FBX of one still camera
// at (3, -5, 3) looking at the cube's middle, the FBX in centimetres.
TEST(FileCamera, GltfAndFbxPlaceTheSameCameraAndLens) {
  std::vector<std::uint8_t> grey(768);
  for (int i = 0; i < 768; ++i) grey[i] = static_cast<std::uint8_t>(i / 3);
  struct Case {
    const char* file;
    float unit;
    const char* lens;  // Blender's 35 mm lens on its 36 mm sensor: 54.4 degrees; glTF keeps it vertically
  };
  for (const Case& c : {Case{"still.gltf", 1.0f, "lens of 57.4 degrees"}, Case{"still.fbx", 100.0f, "lens of 54.4 degrees"}}) {
    SCOPED_TRACE(c.file);
    ImportOptions o;
    o.palette = grey;
    ImportedScene s;
    std::string error;
    ASSERT_TRUE(scene_import((kFixtures / c.file).string(), o, s, error)) << error;
    // The orbit starts at the file camera's own place, at its distance from
    // the cube's middle (the glTF reader once gave the node's place twice).
    EXPECT_NEAR(s.camera.eye.x, 3 * c.unit, 1e-3 * c.unit);
    EXPECT_NEAR(s.camera.eye.y, -5 * c.unit, 1e-3 * c.unit);
    EXPECT_NEAR(s.camera.eye.z, 3 * c.unit, 1e-3 * c.unit);
    std::string said;
    for (const std::string& m : s.messages) said += m + "\n";
    EXPECT_NE(said.find(c.lens), std::string::npos) << said;
    char distance[64];
    std::snprintf(distance, sizeof distance, "(%.4g) kept", std::sqrt(43.0) * c.unit);
    EXPECT_NE(said.find(distance), std::string::npos) << said;

    // Without it, the orbit around the bounds.
    o.ignore_file_camera = true;
    ASSERT_TRUE(scene_import((kFixtures / c.file).string(), o, s, error)) << error;
    said.clear();
    for (const std::string& m : s.messages) said += m + "\n";
    EXPECT_NE(said.find("the scene has no camera; an orbit around its bounds"), std::string::npos) << said;
  }
}

TEST(FileCamera, AStillCameraLookingPastTheModelOrbitsTheModelFromItsPlace) {
  // assimp's Collada export of still.gltf keeps a camera that looks 2.8
  // units past the cube of side 2.
  std::vector<std::uint8_t> grey(768);
  ImportOptions o;
  o.palette = grey;
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "assimp.dae").string(), o, s, error)) << error;
  std::string said;
  for (const std::string& m : s.messages) said += m + "\n";
  EXPECT_NE(said.find("the scene's camera looks past the model"), std::string::npos) << said;
  // The camera's place is kept.
  EXPECT_NEAR(s.camera.eye.x, 8.566f, 1e-3);
  EXPECT_NEAR(s.camera.eye.y, -8.446f, 1e-3);
  EXPECT_NEAR(s.camera.eye.z, 2.620f, 1e-3);
  // A camera aimed at the model keeps its target: nothing of the kind said.
  ASSERT_TRUE(scene_import((kFixtures / "still.gltf").string(), o, s, error)) << error;
  for (const std::string& m : s.messages) EXPECT_EQ(m.find("looks past the model"), std::string::npos) << m;
}

TEST(FileCamera, NoFileCameraIsRefusedWithoutASceneToConvert) {
  ScopedTempDir dir("scene-table");
  const fs::path out = dir.path / "tulm.dat";
  const ToolRun r = run_tool(kTool, {"build", "--out", out.string(), "--base", kPack, "--no-file-camera"}, dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--no-file-camera: no scene to convert"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
