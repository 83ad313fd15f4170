// The show's scene with object nodes in its keyframer: the show's reader reads
// the same scene whatever form the nodes take, lib3ds finds a node for every
// mesh and puts the mesh where the file has it, and assimp (Debian's
// assimp-utils) reads every mesh and the camera.
#include <gtest/gtest.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <cmath>
#include <sstream>

#include "pack/pack.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "show_pack.h"
#include "show_scene.h"
#include "scene/tds_writer.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The scene file as the generator writes it with nodes of `form`.
Bytes scene_with(TdsNodeForm form) {
  const TdsNodeForm kept = TdsObjectNodeForm;
  TdsObjectNodeForm = form;
  Bytes bytes = make_show_scene_unpadded();
  TdsObjectNodeForm = kept;
  return bytes;
}

Bytes pack_scene_entry() {
  const Bytes pack = file_bytes(std::string(TULM_DATA_DIR) + "/tulm.dat");
  const PackEntry& e = PackDirectory[2];
  if (pack.size() < static_cast<std::size_t>(e.offset + e.size)) return {};
  return Bytes(pack.begin() + e.offset, pack.begin() + e.offset + e.size);
}

struct Read {
  Scene* scene;
  TrackList* tracks;
};

Read read_ours(const Bytes& bytes) {
  Read r{scene_create(640, 160), track_list_create()};
  EXPECT_EQ(load_3ds_memory(bytes, r.scene, r.tracks), 1);
  return r;
}

// Everything the show keeps of a scene, as text, so that two reads compare
// field by field with a readable difference.
std::string describe(const Read& r) {
  std::ostringstream s;
  s.precision(9);
  const Scene& sc = *r.scene;
  for (int i = 0; i < sc.material_count; ++i) {
    const Material& m = *sc.materials[i];
    s << "material " << m.name << " " << (m.texture_file ? m.texture_file : "-") << " "
      << (m.reflection_file ? m.reflection_file : "-") << " " << (m.bump_file ? m.bump_file : "-") << " " << m.shading
      << "\n";
  }
  for (int i = 0; i < sc.mesh_count; ++i) {
    const Mesh& m = *sc.meshes[i];
    s << "mesh " << m.name << " " << m.vertex_count << " " << m.face_count << " " << m.texel_count << "\n";
    for (int k = 0; k < 16; ++k) s << m.matrix[k] << " ";
    s << "\n";
    for (int v = 0; v < m.vertex_count; ++v) s << m.vertices[v].x << "," << m.vertices[v].y << "," << m.vertices[v].z << " ";
    s << "\n";
    for (int f = 0; f < m.face_count; ++f) {
      const Face& face = m.faces[f];
      s << (face.material ? face.material->name : "-") << ":" << face.wrap;
      for (const FaceCorner* c = face.corners; c; c = c->next)
        s << " " << (c->vertex - m.vertices) << "/" << (c->texel ? c->texel->u : -9) << "/" << (c->texel ? c->texel->v : -9);
      s << "\n";
    }
  }
  for (int i = 0; i < sc.camera_count; ++i) {
    const Camera& c = *sc.cameras[i];
    s << "camera " << c.name << " " << c.x << "," << c.y << "," << c.z << " " << c.target_x << "," << c.target_y << ","
      << c.target_z << " " << c.fov << " " << c.roll << "\n";
  }
  s << "frames " << r.tracks->start_frame << " " << r.tracks->end_frame << "\n";
  for (int i = 0; i < r.tracks->track_count; ++i) {
    const Track& t = *r.tracks->tracks[i];
    s << "track " << t.name << "\n";
    for (const PositionKey* k = t.position_keys; k; k = k->next) s << " e" << k->frame << ":" << k->x << "," << k->y << "," << k->z;
    for (const PositionKey* k = t.target_keys; k; k = k->next) s << " t" << k->frame << ":" << k->x << "," << k->y << "," << k->z;
    s << "\n";
  }
  return s.str();
}

constexpr TdsNodeForm kForms[] = {TdsNodeForm::kNamed, TdsNodeForm::kPlaced, TdsNodeForm::kFull};

TEST(SceneNodes, TheShowsReaderReadsTheSameSceneWhateverTheNodes) {
  const std::string without = describe(read_ours(scene_with(TdsNodeForm::kNone)));
  ASSERT_NE(without.find("mesh Ring"), std::string::npos);
  for (TdsNodeForm form : kForms) {
    const Bytes bytes = scene_with(form);
    EXPECT_GT(bytes.size(), scene_with(TdsNodeForm::kNone).size());
    EXPECT_EQ(describe(read_ours(bytes)), without) << static_cast<int>(form);
  }
  // The scene in the generated pack, padded to its slot, too.
  const Bytes entry = pack_scene_entry();
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(describe(read_ours(entry)), without);
}

struct Lib3ds {
  Lib3dsFile* file = nullptr;
};

Lib3ds lib3ds_read(const Bytes& bytes) {
  TempDir dir = tempdir_make("tulm-nodes");
  const fs::path p = dir.path / "scene.3ds";
  write_bytes(p, bytes);
  Lib3ds l{lib3ds_file_load(p.c_str())};
  tempdir_remove(dir);
  return l;
}

int count_meshes(Lib3dsFile* f) {
  int n = 0;
  for (Lib3dsMesh* m = f->meshes; m; m = m->next) ++n;
  return n;
}

TEST(SceneNodes, Lib3dsFindsANodeForEveryMeshAndPutsTheMeshWhereTheFileHasIt) {
  for (TdsNodeForm form : kForms) {
    SCOPED_TRACE(static_cast<int>(form));
    Lib3ds l = lib3ds_read(scene_with(form));
    ASSERT_NE(l.file, nullptr);
    EXPECT_EQ(count_meshes(l.file), 5);
    lib3ds_file_eval(l.file, 0);
    for (Lib3dsMesh* m = l.file->meshes; m; m = m->next) {
      Lib3dsNode* node = lib3ds_file_node_by_name(l.file, m->name, LIB3DS_OBJECT_NODE);
      ASSERT_NE(node, nullptr) << m->name;
      // The named form carries no keys: only meshes in the world's frame are
      // placed by it.
      bool identity = true;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) identity = identity && std::fabs(m->matrix[i][j] - (i == j ? 1.0f : 0.0f)) < 1e-6f;
      if (form == TdsNodeForm::kNamed && !identity) continue;
      // A viewer draws a mesh point p at node matrix x (p - pivot in the mesh's frame).
      Lib3dsMatrix inverse;
      lib3ds_matrix_copy(inverse, m->matrix);
      ASSERT_TRUE(lib3ds_matrix_inv(inverse));
      Lib3dsMatrix place;
      lib3ds_matrix_copy(place, node->matrix);
      const Lib3dsObjectData& d = node->data.object;
      lib3ds_matrix_translate_xyz(place, -d.pivot[0], -d.pivot[1], -d.pivot[2]);
      lib3ds_matrix_mult(place, inverse);
      for (Lib3dsDword i = 0; i < m->points; ++i) {
        Lib3dsVector drawn;
        lib3ds_vector_transform(drawn, place, m->pointL[i].pos);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(drawn[k], m->pointL[i].pos[k], 1e-3f) << m->name << " point " << i;
      }
    }
    lib3ds_file_free(l.file);
  }
  // The pack's own scene: every mesh has its node, and the camera is there.
  Lib3ds pack = lib3ds_read(pack_scene_entry());
  ASSERT_NE(pack.file, nullptr);
  for (Lib3dsMesh* m = pack.file->meshes; m; m = m->next)
    EXPECT_NE(lib3ds_file_node_by_name(pack.file, m->name, LIB3DS_OBJECT_NODE), nullptr) << m->name;
  ASSERT_NE(pack.file->cameras, nullptr);
  EXPECT_STREQ(pack.file->cameras->name, "Camera01");
  lib3ds_file_free(pack.file);
}

// Meshes whose frames are turned about many axes, scaled and mirrored: the
// still keys computed from each mesh matrix give lib3ds the same frame.
TEST(SceneNodes, StillKeysReproduceTurnedScaledAndMirroredFrames) {
  std::uint32_t seed = 12345;
  auto uniform = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>((seed >> 8) % 100000) / 100000.0f;
  };
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  const int meshes = 24;
  for (int i = 0; i < meshes; ++i) {
    // A unit axis (a longer one would shear the frame, which no key holds).
    float ax, ay, az, len;
    do {
      ax = uniform(-1, 1), ay = uniform(-1, 1), az = uniform(-1, 1);
      len = std::sqrt(ax * ax + ay * ay + az * az);
    } while (len < 0.2f);
    ax /= len, ay /= len, az /= len;
    // Turns up to a half turn and a little past, so every branch of the
    // matrix-to-rotation step is met.
    const float a = i == 0 ? 0.0f : i == 1 ? 3.14159265f : uniform(-3.3f, 3.3f);
    const float c = std::cos(a), sn = std::sin(a), t = 1 - c;
    // Each axis scaled on its own; every third frame mirrored.
    const float kx = uniform(0.5f, 2.0f) * (i % 3 == 2 ? -1.0f : 1.0f), ky = uniform(0.5f, 2.0f), kz = uniform(0.5f, 2.0f);
    const std::array<float, 9> axes = {kx * (t * ax * ax + c), kx * (t * ax * ay + sn * az), kx * (t * ax * az - sn * ay),
                                       ky * (t * ax * ay - sn * az), ky * (t * ay * ay + c), ky * (t * ay * az + sn * ax),
                                       kz * (t * ax * az + sn * ay), kz * (t * ay * az - sn * ax), kz * (t * az * az + c)};
    std::vector<TdsPoint> points;
    for (int p = 0; p < 4; ++p) points.push_back({uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)});
    const std::vector<TdsFace> faces = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    tds_object_begin(w, "M" + std::to_string(i));
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, points);
    tds_mesh_matrix(w, axes, {uniform(-100, 100), uniform(-100, 100), uniform(-100, 100)});
    tds_face_list_begin(w, faces);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }
  tds_end(w);
  tds_begin(w, tds::kKeyframer);
  tds_frames(w, 0, 100);
  tds_end(w);
  tds_end(w);
  Lib3ds l = lib3ds_read(tds_finish(w));
  ASSERT_NE(l.file, nullptr);
  ASSERT_EQ(count_meshes(l.file), meshes);
  lib3ds_file_eval(l.file, 0);
  for (Lib3dsMesh* m = l.file->meshes; m; m = m->next) {
    Lib3dsNode* node = lib3ds_file_node_by_name(l.file, m->name, LIB3DS_OBJECT_NODE);
    ASSERT_NE(node, nullptr) << m->name;
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, m->matrix);
    ASSERT_TRUE(lib3ds_matrix_inv(inverse));
    Lib3dsMatrix place;
    lib3ds_matrix_copy(place, node->matrix);
    lib3ds_matrix_mult(place, inverse);
    for (Lib3dsDword i = 0; i < m->points; ++i) {
      Lib3dsVector drawn;
      lib3ds_vector_transform(drawn, place, m->pointL[i].pos);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(drawn[k], m->pointL[i].pos[k], 2e-2f) << m->name << " point " << i;
    }
  }
  lib3ds_file_free(l.file);
}

// "Meshes:  5" and the like from `assimp info`.
int info_count(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label + ":");
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + label.size() + 1);
}

class AssimpReads : public testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("assimp")) GTEST_SKIP() << "assimp is not installed (apt-get install assimp-utils)";
    dir_ = tempdir_make("tulm-assimp");
    ASSERT_FALSE(dir_.path.empty());
  }
  void TearDown() override { tempdir_remove(dir_); }
  TempDir dir_;
};

TEST_F(AssimpReads, EveryMeshAndTheCameraOfThePacksScene) {
  // The entry as tulm-pack extract gives it: the main chunk, without padding.
  Bytes entry = pack_scene_entry();
  ASSERT_GE(entry.size(), 6u);
  const std::uint32_t length = entry[2] | (entry[3] << 8) | (entry[4] << 16) | (static_cast<std::uint32_t>(entry[5]) << 24);
  ASSERT_LE(length, entry.size());
  entry.resize(length);
  const fs::path file = dir_.path / "tulm.3ds";
  write_bytes(file, entry);
  const ToolRun r = run_tool("assimp", {"info", file.string()}, dir_.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(info_count(r.out, "Meshes"), 5) << r.out << r.err;
  EXPECT_EQ(info_count(r.out, "Cameras"), 1) << r.out;
  for (const char* mesh : {"Grid", "Monolith1", "Monolith2", "Orb", "Ring"})
    EXPECT_NE(r.out.find(mesh), std::string::npos) << mesh << " in\n" << r.out;
  EXPECT_EQ((r.out + r.err).find("orphaned"), std::string::npos);
}

TEST_F(AssimpReads, TheFullNodesPutEveryVertexWhereTheFileHasIt) {
  const Bytes bytes = scene_with(TdsNodeForm::kFull);
  const fs::path file = dir_.path / "full.3ds", obj = dir_.path / "full.obj";
  write_bytes(file, bytes);
  const ToolRun r = run_tool("assimp", {"export", file.string(), obj.string()}, dir_.path);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::array<float, 3>> drawn;
  std::istringstream in(file_text(obj));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("v ")) continue;
    std::array<float, 3> v{};
    std::istringstream(line.substr(2)) >> v[0] >> v[1] >> v[2];
    drawn.push_back(v);
  }
  // The file's points (world coordinates, z up) as assimp's y-up world.
  Lib3ds l = lib3ds_read(bytes);
  ASSERT_NE(l.file, nullptr);
  std::vector<std::array<float, 3>> expected;
  for (Lib3dsMesh* m = l.file->meshes; m; m = m->next)
    for (Lib3dsDword i = 0; i < m->points; ++i)
      expected.push_back({m->pointL[i].pos[0], m->pointL[i].pos[2], -m->pointL[i].pos[1]});
  lib3ds_file_free(l.file);
  ASSERT_FALSE(drawn.empty());
  auto near_one = [](const std::array<float, 3>& p, const std::vector<std::array<float, 3>>& set) {
    for (const auto& q : set)
      if (std::fabs(p[0] - q[0]) < 1e-2f && std::fabs(p[1] - q[1]) < 1e-2f && std::fabs(p[2] - q[2]) < 1e-2f) return true;
    return false;
  };
  for (const auto& p : expected) EXPECT_TRUE(near_one(p, drawn)) << p[0] << "," << p[1] << "," << p[2];
  for (const auto& p : drawn) EXPECT_TRUE(near_one(p, expected)) << p[0] << "," << p[1] << "," << p[2];
}

}  // namespace
