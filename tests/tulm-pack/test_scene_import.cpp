// The scene importer on scenes other software wrote (Blender's glTF, OBJ and
// FBX exporters, assimp's exporter; see fixtures/make_scenes.sh): what each
// becomes, read back through the show's own 3DS reader, and the damaged
// scenes tulm-pack build refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "scene/load3ds.h"
#include "scene/scene.h"
#include "support/png_rgb.h"
#include "tool_run.h"
#include "tulm-pack/scene_import_internal.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TULM_SOURCE_DIR) / "tests/tulm-pack/fixtures";
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";

std::vector<std::uint8_t> grey_palette() {
  std::vector<std::uint8_t> p(768);
  for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<std::uint8_t>(i);
  return p;
}

ImportOptions plain_options() {
  ImportOptions o;
  o.palette = grey_palette();
  return o;
}

struct Expected {
  const char* file;
  int meshes;
  long triangles;
  std::map<std::string, MaterialLook> looks;
  std::set<std::string> from_colour;  // materials whose texture is made from their colour
  bool camera;                        // the file has a camera of its own
  int mirrored;
};

const MaterialLook kTex = MaterialLook::kTexture, kRefl = MaterialLook::kReflection,
                   kBoth = MaterialLook::kTextureWithReflection;

const Expected kScenes[] = {
    {"animated.glb", 3, 34, {{"Crate", kTex}, {"Chrome", kRefl}, {"Shiny", kBoth}}, {}, true, 0},
    {"animated.fbx", 3, 34, {{"Crate", kTex}, {"Chrome", kRefl}, {"Shiny", kBoth}}, {}, true, 0},
    {"still.gltf", 1, 12, {{"Crate", kTex}}, {}, true, 0},
    {"still.fbx", 1, 12, {{"Crate", kTex}}, {}, true, 0},
    {"colours.obj", 2, 24, {{"Red", kTex}, {"Blue", kTex}}, {"Red", "Blue"}, false, 0},
    {"mirrored.glb", 2, 24, {{"Red", kTex}}, {"Red"}, false, 1},
    {"assimp.3ds", 1, 12, {{"Crate_0", kTex}}, {}, false, 0},
    {"assimp.dae", 1, 12, {{"Crate", kTex}}, {}, true, 0},
    {"assimp.ply", 1, 24, {{"Material", kTex}}, {"Material"}, false, 0},
};

// Faces that turn their front inwards: the face's plane, as the show's
// reader computes it, has the middle of its piece of the mesh (the faces
// joined to it through shared vertices) on its front side. For the closed
// convex pieces of the fixtures (cubes, spheres) that is none; a flat floor
// has its middle on every plane and counts none either.
int faces_turned_inwards(const Mesh& m) {
  std::vector<int> root(static_cast<std::size_t>(m.vertex_count));
  for (int i = 0; i < m.vertex_count; ++i) root[i] = i;
  auto find = [&](int v) {
    while (root[v] != v) v = root[v] = root[root[v]];
    return v;
  };
  auto index = [&](const FaceCorner* c) { return static_cast<int>(c->vertex - m.vertices); };
  for (int f = 0; f < m.face_count; ++f)
    for (const FaceCorner* c = m.faces[f].corners->next; c != nullptr; c = c->next)
      root[find(index(c))] = find(index(m.faces[f].corners));
  std::map<int, std::array<double, 4>> middle;  // piece -> sum x, y, z, count
  for (int i = 0; i < m.vertex_count; ++i) {
    auto& s = middle[find(i)];
    s[0] += m.vertices[i].x, s[1] += m.vertices[i].y, s[2] += m.vertices[i].z, s[3] += 1;
  }
  int inwards = 0;
  for (int f = 0; f < m.face_count; ++f) {
    const auto& s = middle[find(index(m.faces[f].corners))];
    const FacePlane& p = *m.faces[f].plane;
    const double side = (p.nx * s[0] + p.ny * s[1] + p.nz * s[2]) / s[3] + p.d;
    if (side > 1e-4) ++inwards;
  }
  return inwards;
}

class Fixture : public ::testing::TestWithParam<Expected> {};

TEST_P(Fixture, BecomesTheShowsSceneWithEveryFaceFacingOutAndALookForEveryMaterial) {
  const Expected& e = GetParam();
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / e.file).string(), plain_options(), s, error)) << error;
  EXPECT_EQ(s.mesh_count, e.meshes);
  EXPECT_EQ(s.triangle_count, e.triangles);
  EXPECT_EQ(s.mirrored_meshes, e.mirrored);
  ASSERT_EQ(s.materials.size(), e.looks.size());
  for (const ImportedMaterial& m : s.materials) {
    ASSERT_TRUE(e.looks.count(m.name)) << m.name;
    EXPECT_EQ(m.look, e.looks.at(m.name)) << m.name;
    EXPECT_EQ(m.from_colour, e.from_colour.count(m.name) == 1) << m.name;
    EXPECT_EQ(m.texture_entry.empty(), m.look == kRefl) << m.name;
    EXPECT_EQ(m.reflection_entry.empty(), m.look == kTex) << m.name;
  }
  // Every entry a material names is a picture the import made.
  std::set<std::string> made;
  for (const ImportedPicture& p : s.pictures) {
    EXPECT_FALSE(p.gif.empty());
    made.insert(p.entry);
  }
  for (const ImportedMaterial& m : s.materials) {
    if (!m.texture_entry.empty()) EXPECT_TRUE(made.count(m.texture_entry)) << m.texture_entry;
    if (!m.reflection_entry.empty()) EXPECT_TRUE(made.count(m.reflection_entry)) << m.reflection_entry;
  }
  // The file's own camera is kept; without one, a camera looks at the scene.
  const bool said_own = std::any_of(s.messages.begin(), s.messages.end(), [](const std::string& m) {
    return m.find("camera: the scene's own animated camera") != std::string::npos ||
           m.find("camera: the scene's camera does not move") != std::string::npos;
  });
  EXPECT_EQ(said_own, e.camera);

  // Read back by the show's reader: the same meshes, triangles and maps.
  Scene* scene = scene_create(640, 160);
  TrackList* tracks = track_list_create();
  ASSERT_EQ(load_3ds_memory(s.tds, scene, tracks), 1);
  ASSERT_EQ(scene->mesh_count, e.meshes);
  ASSERT_EQ(scene->camera_count, 1);
  long faces = 0;
  for (int i = 0; i < scene->mesh_count; ++i) {
    const Mesh& m = *scene->meshes[i];
    faces += m.face_count;
    EXPECT_EQ(faces_turned_inwards(m), 0) << e.file << " mesh " << m.name;
    for (int f = 0; f < m.face_count; ++f) {
      const Material* mat = m.faces[f].material;
      ASSERT_NE(mat, nullptr) << "a face without a material is drawn as an outline";
      const MaterialLook look = e.looks.at(mat->name);
      EXPECT_EQ(mat->texture_file != nullptr, look != kRefl);
      EXPECT_EQ(mat->reflection_file != nullptr, look != kTex);
      if (look != kRefl) EXPECT_NE(m.texels, nullptr);
    }
  }
  EXPECT_EQ(faces, e.triangles);
}

INSTANTIATE_TEST_SUITE_P(OtherSoftware, Fixture, ::testing::ValuesIn(kScenes),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(SceneImport, MirroredMeshKeepsEveryFaceTurnedOutwards) {
  // Left is Right scaled by -1 along x by its node; without the winding
  // turned back every one of its faces would face inwards and vanish.
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "mirrored.glb").string(), plain_options(), s, error)) << error;
  Scene* scene = scene_create(640, 160);
  TrackList* tracks = track_list_create();
  ASSERT_EQ(load_3ds_memory(s.tds, scene, tracks), 1);
  ASSERT_EQ(scene->mesh_count, 2);
  for (int i = 0; i < 2; ++i) {
    const Mesh& m = *scene->meshes[i];
    EXPECT_EQ(m.face_count, 12);
    EXPECT_EQ(faces_turned_inwards(m), 0) << m.name;
  }
}

TEST(SceneImport, WeldsCornersThatShareAPlaceAndMapping) {
  // Blender writes a cube as 24 vertices (one set a side); welded by place
  // and mapping, its 8 corners plus the seams of its unwrap remain (14), and
  // a colour-only cube, whose mapping is one tile, keeps its 8 corners.
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "still.gltf").string(), plain_options(), s, error)) << error;
  EXPECT_EQ(s.vertex_count, 14);
  ASSERT_TRUE(scene_import((kFixtures / "colours.obj").string(), plain_options(), s, error)) << error;
  EXPECT_EQ(s.vertex_count, 16);
}

TEST(SceneImport, LooksFollowWhatTheMaterialOffers) {
  struct Case {
    MaterialFacts facts;
    MaterialLook look;
    bool from_colour;
  };
  const Case cases[] = {
      {{true, false, 0, 0}, kTex, false},     {{false, true, 0, 0}, kRefl, false},
      {{false, false, 1, 0}, kRefl, false},   {{false, false, 0, 0.6f}, kRefl, false},
      {{true, false, 1, 0}, kBoth, false},    {{true, true, 0, 0}, kBoth, false},
      {{false, false, 0.4f, 0.2f}, kTex, true}, {{false, false, 0, 0}, kTex, true},
  };
  for (const Case& c : cases) {
    bool from_colour = !c.from_colour;
    EXPECT_EQ(choose_look(c.facts, from_colour), c.look);
    EXPECT_EQ(from_colour, c.from_colour);
  }
}

TEST(SceneImport, ColourOnlyMaterialsEachMapToATileOfTheirOwnColour) {
  // The made picture holds each colour-only material's colour, and its
  // faces' mapping lands inside that tile.
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "colours.obj").string(), plain_options(), s, error)) << error;
  Scene* scene = scene_create(640, 160);
  TrackList* tracks = track_list_create();
  ASSERT_EQ(load_3ds_memory(s.tds, scene, tracks), 1);
  std::set<std::pair<int, int>> tiles;
  for (int i = 0; i < scene->mesh_count; ++i) {
    const Mesh& m = *scene->meshes[i];
    ASSERT_NE(m.texels, nullptr);
    const Texel& t = m.texels[0];
    const int column = static_cast<int>(t.u * 256) / kColourTile, row = static_cast<int>(t.v * 256) / kColourTile;
    for (int k = 0; k < m.texel_count; ++k) {
      EXPECT_EQ(static_cast<int>(m.texels[k].u * 256) / kColourTile, column);
      EXPECT_EQ(static_cast<int>(m.texels[k].v * 256) / kColourTile, row);
    }
    tiles.insert({column, row});
  }
  EXPECT_EQ(tiles.size(), 2u) << "red and blue share a tile";
}

TEST(SceneImport, ThreePicturesForTwoEntriesAreSharedAndSaidSo) {
  // A second picture of its own for the chrome material: crate, that one and
  // the environment picture do not fit t1.gif and t2.gif.
  ScopedTempDir dir("scene-import");
  RgbPicture p;
  p.width = p.height = 8;
  p.pixels.assign(64, 0x3366ccu);
  ASSERT_TRUE(write_png(dir.path / "blue.png", p));
  ImportOptions o = plain_options();
  o.material_pictures = {{"Chrome", (dir.path / "blue.png").string()}};
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "animated.glb").string(), o, s, error)) << error;
  EXPECT_EQ(s.pictures.size(), 2u);
  int sharing = 0;
  for (const std::string& m : s.messages) sharing += m.find("shares") != std::string::npos;
  EXPECT_GE(sharing, 1);
  for (const ImportedMaterial& m : s.materials)
    if (m.name == "Chrome") EXPECT_EQ(m.look, kBoth);

  // With t1.gif named on the command line, only t2.gif is the import's.
  o.material_pictures.clear();
  o.t1_free = false;
  ASSERT_TRUE(scene_import((kFixtures / "animated.glb").string(), o, s, error)) << error;
  ASSERT_EQ(s.pictures.size(), 1u);
  EXPECT_EQ(s.pictures[0].entry, "t2.gif");
}

TEST(SceneImport, MapGivesAMaterialAPictureByHandAndAnUnknownNameIsRefused) {
  ImportOptions o = plain_options();
  o.material_pictures = {{"Red", (kFixtures / "crate.png").string()}, {"Blue", "t2.gif"}};
  ImportedScene s;
  std::string error;
  ASSERT_TRUE(scene_import((kFixtures / "colours.obj").string(), o, s, error)) << error;
  for (const ImportedMaterial& m : s.materials) {
    EXPECT_FALSE(m.from_colour) << m.name;
    EXPECT_EQ(m.texture_entry, m.name == "Blue" ? "t2.gif" : "t1.gif");
  }
  o.material_pictures = {{"Green", (kFixtures / "crate.png").string()}};
  EXPECT_FALSE(scene_import((kFixtures / "colours.obj").string(), o, s, error));
  EXPECT_NE(error.find("Green"), std::string::npos);
  EXPECT_NE(error.find("Red"), std::string::npos) << "the message names the scene's materials";
}

TEST(PackBuild, DamagedScenesAreRefusedWithAMessageAndNothingWritten) {
  ScopedTempDir dir("scene-import");
  for (const char* file : {"broken_truncated.gltf", "broken_faces.obj"}) {
    const fs::path out = dir.path / "tulm.dat";
    const ToolRun r = run_tool(TULM_PACK_TOOL, {"build", "--out", out.string(), "--base", kPack,
                                                "tulm.3ds=" + (kFixtures / file).string()},
                               dir.path);
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_NE(r.err.find("cannot be read as a scene"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << file;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 0);
}

TEST(PackBuild, ImportedSceneAndItsPicturesGoIntoThePack) {
  ScopedTempDir dir("scene-import");
  const fs::path out = dir.path / "tulm.dat";
  const ToolRun r = run_tool(TULM_PACK_TOOL, {"build", "--out", out.string(), "--base", kPack,
                                              "tulm.3ds=" + (kFixtures / "animated.glb").string()},
                             dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("material Chrome: reflection"), std::string::npos) << r.out;
  const ToolRun list = run_tool(TULM_PACK_TOOL, {"list", out.string()}, dir.path, "list");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("3 meshes, 34 faces"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("3 materials, 1 cameras"), std::string::npos) << list.out;
  // The made pictures are GIFs the show's reader takes, 256x256.
  EXPECT_EQ(list.out.find("unreadable"), std::string::npos) << list.out;
  for (const char* entry : {"t1.gif", "t2.gif"}) {
    const std::size_t line = list.out.find(entry);
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(list.out.substr(line, list.out.find('\n', line) - line).find("256x256"), std::string::npos) << entry;
  }
  // The pack's own t1.gif is replaced by the scene's texture.
  const std::vector<std::uint8_t> made = file_bytes(out), base = file_bytes(kPack);
  ASSERT_EQ(made.size(), base.size());
  EXPECT_FALSE(std::equal(made.begin() + 277080, made.begin() + 296636, base.begin() + 277080));
}

TEST(PackBuild, TheShowsOwnSceneGoesInUnchanged) {
  // Extract, then build from it: the same pack, byte for byte (a 3DS with a
  // camera path is not imported).
  ScopedTempDir dir("scene-import");
  const fs::path scene = dir.path / "tulm.3ds", out = dir.path / "tulm.dat";
  ASSERT_EQ(run_tool(TULM_PACK_TOOL, {"extract", kPack, "tulm.3ds", "--out", scene.string()}, dir.path).status, 0);
  const ToolRun r = run_tool(TULM_PACK_TOOL,
                             {"build", "--out", out.string(), "--base", kPack, "tulm.3ds=" + scene.string()}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("imported"), std::string::npos) << r.out;
  EXPECT_EQ(file_bytes(out), file_bytes(kPack));
}

}  // namespace
