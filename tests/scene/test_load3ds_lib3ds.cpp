// The reader against lib3ds: both read the same written files, and what the
// show keeps must agree with what lib3ds reads, after the show's coordinate
// mapping (x, y, z) -> (x, -z, -y) and the inverse mesh matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include "scene_files.h"

namespace {

// A small deterministic generator, so that every run writes the same files.
struct Rng {
  std::uint32_t state;
};
// The multiplication wraps at 32 bits, which is well defined for unsigned values. The weak low
// bits are shifted out, so the result is below 2^24.
std::uint32_t next(Rng& r) {
  r.state = r.state * 1664525u + 1013904223u;
  return r.state >> 8;
}
// Picks one of 100000 even steps starting at lo; hi itself is not among them. For -1 to 1 a step
// is 0.00002.
float uniform(Rng& r, float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next(r) % 100000) / 100000.0f; }
// Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
int below(Rng& r, int n) { return static_cast<int>(next(r) % static_cast<std::uint32_t>(n)); }

// A rotation about an arbitrary axis, scaled, as the axes of a mesh matrix.
std::array<float, 9> random_axes(Rng& r) {
  float ax = uniform(r, -1, 1), ay = uniform(r, -1, 1), az = uniform(r, -1, 1);
  // The small addend keeps the division defined if all three draws are zero; it leaves the axis
  // slightly shorter than one.
  const float len = std::sqrt(ax * ax + ay * ay + az * az) + 1e-3f;
  ax /= len, ay /= len, az /= len;
  const float a = uniform(r, 0, 6.28f), c = std::cos(a), s = std::sin(a), t = 1 - c;
  // A scale other than 1 makes the inverse differ from the transpose, so a reader that merely
  // transposed the axes would disagree with lib3ds.
  const float k = uniform(r, 0.5f, 2.0f);
  // The axis-angle rotation formula, with each entry multiplied by k.
  return {k * (t * ax * ax + c), k * (t * ax * ay + s * az), k * (t * ax * az - s * ay),
          k * (t * ax * ay - s * az), k * (t * ay * ay + c), k * (t * ay * az + s * ax),
          k * (t * ax * az + s * ay), k * (t * ay * az - s * ax), k * (t * az * az + c)};
}

std::string map_name(Rng& r) {
  // Upper and lower case are mixed because compare_materials wants the names back exactly as
  // written.
  static const char* names[] = {"T1.GIF", "t2.gif", "tulm1.gif", "BUMP.GIF", "Env.Gif"};
  return names[below(r, 5)];
}

// A scene file with several meshes, materials with maps, cameras and camera
// tracks, drawn from the seed.
Bytes random_scene(std::uint32_t seed) {
  Rng r{seed};
  // 2 to 5 materials, 2 to 5 meshes and 1 to 3 cameras. Every draw moves the shared state, so
  // adding or reordering one changes all that follows for the same seed.
  const int materials = 2 + below(r, 4), meshes = 2 + below(r, 4), cameras = 1 + below(r, 3);
  return scene_file(
      [&](TdsWriter& w) {
        for (int m = 0; m < materials; ++m)
          material_block(w, "Mat" + std::to_string(m), [&](TdsWriter& v) {
            tds_colour_bytes(v, tds::kDiffuseColour, 200, 100, 50);
            tds_shading(v, static_cast<std::uint16_t>(below(r, 4)));
            // Present in two cases out of three, the two maps below in one of two, so materials
            // with missing maps are compared as well.
            if (below(r, 3)) tds_map(v, tds::kTextureMap, map_name(r));
            if (below(r, 2)) tds_map(v, tds::kBumpMap, map_name(r));
            if (below(r, 2)) tds_map(v, tds::kReflectionMap, map_name(r));
          });
        for (int m = 0; m < meshes; ++m) {
          // 3 to 32 vertices and 1 to 40 faces.
          const int nv = 3 + below(r, 30), nf = 1 + below(r, 40);
          std::vector<TdsPoint> points(nv);
          for (TdsPoint& p : points) p = {uniform(r, -500, 500), uniform(r, -500, 500), uniform(r, -500, 500)};
          std::vector<TdsFace> faces(nf);
          // Corners are drawn independently, so a face may use the same vertex twice. Such faces
          // must be kept too, as the comparison goes by face number.
          for (TdsFace& f : faces)
            f = {static_cast<std::uint16_t>(below(r, nv)), static_cast<std::uint16_t>(below(r, nv)),
                 static_cast<std::uint16_t>(below(r, nv)), static_cast<std::uint16_t>(below(r, 32))};
          std::vector<TdsUv> uvs(nv);
          for (TdsUv& t : uvs) t = {uniform(r, -2, 2), uniform(r, -2, 2)};
          // About one mesh in four goes without a mapping list.
          const bool mapped = below(r, 4) != 0;
          tds_object_begin(w, "Obj" + std::to_string(m));
          tds_begin(w, tds::kTriMesh);
          tds_vertex_list(w, points);
          if (mapped) tds_mapping_list(w, uvs);
          tds_mesh_matrix(w, random_axes(r), {uniform(r, -100, 100), uniform(r, -100, 100), uniform(r, -100, 100)});
          tds_face_list_begin(w, faces);
          // Even faces go to the first group and odd ones to the second, so each face has exactly
          // one material. With a single face the second group is empty, and both groups may draw
          // the same material.
          for (int g = 0; g < 2; ++g) {
            std::vector<std::uint16_t> group;
            for (int f = g; f < nf; f += 2) group.push_back(static_cast<std::uint16_t>(f));
            tds_face_material(w, "Mat" + std::to_string(below(r, materials)), group);
          }
          tds_end(w);
          tds_end(w);
          tds_end(w);
        }
        for (int c = 0; c < cameras; ++c) {
          tds_object_begin(w, "Camera" + std::to_string(c));
          tds_camera(w, {uniform(r, -900, 900), uniform(r, -900, 900), uniform(r, -900, 900)},
                     {uniform(r, -50, 50), uniform(r, -50, 50), uniform(r, -50, 50)}, uniform(r, -180, 180),
                     uniform(r, 10, 200));
          tds_end(w);
        }
      },
      [&](TdsWriter& w) {
        tds_frames(w, below(r, 10), 100 + below(r, 900));
        // Counts on through all tracks, so no two nodes in the file share an id.
        std::uint16_t id = 0;
        for (int c = 0; c < cameras; ++c) {
          for (std::uint16_t block : {tds::kCameraTrack, tds::kCameraTargetTrack}) {
            const int nk = 1 + below(r, 6);
            std::vector<TdsPositionKey> keys;
            for (int k = 0; k < nk; ++k) {
              // Key k falls between frames 20k and 20k + 18, so the frames rise strictly and the
              // key order is never in doubt.
              TdsPositionKey key = pos_key(static_cast<std::uint32_t>(k * 20 + below(r, 19)), uniform(r, -900, 900),
                                           uniform(r, -900, 900), uniform(r, -900, 900));
              key.key.flags = static_cast<std::uint16_t>(below(r, 32));  // tension .. ease from
              for (float& p : key.key.params) p = uniform(r, -1, 1);
              keys.push_back(key);
            }
            tds_begin(w, block);
            tds_node_id(w, id++);
            tds_node_header(w, "Camera" + std::to_string(c));
            tds_position_keys(w, keys);
            // Roll keys go only into the eye's track; the target's track has positions alone.
            if (block == tds::kCameraTrack) {
              const TdsRollKey roll[] = {{tds_key(0), uniform(r, -90, 90)}};
              tds_roll_keys(w, roll);
            }
            tds_end(w);
          }
        }
        // An object track, which the show ignores.
        tds_begin(w, tds::kObjectTrack);
        tds_node_id(w, id++);
        tds_node_header(w, "Obj0");
        tds_pivot(w, {1, 2, 3});
        tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 1, 2, 3)});
        tds_end(w);
      });
}

// Plain holder without a destructor: whoever calls lib3ds_read frees the file with
// lib3ds_file_free.
struct Lib3ds {
  Lib3dsFile* file;
};

Lib3ds lib3ds_read(const Bytes& bytes) {
  TempDir dir = tempdir_make("tulm-lib3ds");
  const std::string path = (dir.path / "scene.3ds").string();
  // The stream is a temporary and closes at the end of this statement, so the data is on disk
  // before lib3ds opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Lib3ds l{lib3ds_file_load(path.c_str())};
  // The directory can go at once, because lib3ds has read the scene into memory by the time the
  // load returns. The pointer is null if it failed, which the tests check.
  tempdir_remove(dir);
  return l;
}

// Works for any lib3ds list linked through next; a null head counts as 0.
template <typename T>
int list_length(const T* p) {
  int n = 0;
  for (; p; p = p->next) ++n;
  return n;
}

// Takes the expected point in file axes and maps it here: a file point (1, 2, 3) must appear as
// (1, -3, -2).
void expect_mapped(float x, float y, float z, const float* file, float tol, const std::string& what) {
  EXPECT_NEAR(x, file[0], tol) << what;
  EXPECT_NEAR(y, -file[2], tol) << what;
  EXPECT_NEAR(z, -file[1], tol) << what;
}

// The show leaves a missing map name null where lib3ds has an empty array, and EXPECT_STREQ treats
// null and "" as different.
const char* or_empty(const char* s) { return s ? s : ""; }

void compare_meshes(const Loaded& ours, const Lib3dsFile* theirs) {
  // The meshes are then paired by position, so the counts must agree first. A failed ASSERT leaves
  // only this function; the caller goes on with its other comparisons.
  ASSERT_EQ(ours.scene->mesh_count, list_length(theirs->meshes));
  int i = 0;
  for (const Lib3dsMesh* lm = theirs->meshes; lm; lm = lm->next, ++i) {
    const Mesh& m = *ours.scene->meshes[i];
    const std::string name = lm->name;
    EXPECT_EQ(std::string(m.name), name);
    ASSERT_EQ(m.vertex_count, static_cast<int>(lm->points)) << name;
    ASSERT_EQ(m.face_count, static_cast<int>(lm->faces)) << name;

    // lib3ds keeps the file's world positions and the mesh matrix; its own
    // inverse takes them into the local frame.
    Lib3dsMatrix inv;
    // A copy, since lib3ds_matrix_inv overwrites its argument and the original must stay intact.
    std::memcpy(inv, lm->matrix, sizeof inv);
    ASSERT_TRUE(lib3ds_matrix_inv(inv));
    for (int v = 0; v < m.vertex_count; ++v) {
      Lib3dsVector local;
      lib3ds_vector_transform(local, inv, const_cast<float*>(lm->pointL[v].pos));
      // World points up to 500 with a scale down to 0.5 give local coordinates of up to about
      // 2000, where neighbouring floats are already some 1e-4 apart; the tolerance leaves room for
      // several roundings.
      expect_mapped(m.vertices[v].x, m.vertices[v].y, m.vertices[v].z, local, 2e-3f,
                    name + " vertex " + std::to_string(v));
    }
    // The mesh's matrix is lib3ds's, conjugated by the mapping: it takes the
    // local positions back to the mapped world positions.
    for (int v = 0; v < m.vertex_count; ++v) {
      const Vertex& p = m.vertices[v];
      const float* M = m.matrix;
      // The position is a row vector, so each sum runs down a column of the matrix and the
      // translation sits in elements 12 to 14.
      const float wx = p.x * M[0] + p.y * M[4] + p.z * M[8] + M[12];
      const float wy = p.x * M[1] + p.y * M[5] + p.z * M[9] + M[13];
      const float wz = p.x * M[2] + p.y * M[6] + p.z * M[10] + M[14];
      expect_mapped(wx, wy, wz, lm->pointL[v].pos, 2e-3f, name + " world " + std::to_string(v));
    }
    for (int f = 0; f < m.face_count; ++f) {
      const Lib3dsFace& lf = lm->faceL[f];
      const FaceCorner* c = m.faces[f].corners;
      // The corners come in the order 0, 2, 1. The coordinate mapping is a mirroring (its
      // determinant is -1), so the winding has to be reversed for a face to keep its outer side.
      EXPECT_EQ(c->vertex, &m.vertices[lf.points[0]]) << name << " face " << f;
      EXPECT_EQ(c->next->vertex, &m.vertices[lf.points[2]]) << name << " face " << f;
      EXPECT_EQ(c->next->next->vertex, &m.vertices[lf.points[1]]) << name << " face " << f;
      const Material* mat = m.faces[f].material;
      EXPECT_EQ(std::string(mat ? mat->name : ""), std::string(lf.material)) << name << " face " << f;
      // U gives 1 and V gives 2, so a face that wraps both ways has 3.
      EXPECT_EQ(m.faces[f].wrap, ((lf.flags & LIB3DS_FACE_FLAG_WRAP_U) ? 1 : 0) + ((lf.flags & LIB3DS_FACE_FLAG_WRAP_V) ? 2 : 0));
    }
    // Meshes written without a mapping list have no texels in lib3ds and are passed over.
    if (lm->texels) {
      ASSERT_EQ(m.texel_count, static_cast<int>(lm->texels)) << name;
      for (int t = 0; t < m.texel_count; ++t) {
        EXPECT_FLOAT_EQ(m.texels[t].u, lm->texelL[t][0]) << name << " texel " << t;
        // V runs the other way in the show: 0.25 in the file becomes 0.75.
        EXPECT_FLOAT_EQ(m.texels[t].v, 1.0f - lm->texelL[t][1]) << name << " texel " << t;
      }
    }
  }
}

void compare_materials(const Loaded& ours, const Lib3dsFile* theirs) {
  ASSERT_EQ(ours.scene->material_count, list_length(theirs->materials));
  int i = 0;
  for (const Lib3dsMaterial* lm = theirs->materials; lm; lm = lm->next, ++i) {
    const Material& m = *ours.scene->materials[i];
    EXPECT_STREQ(m.name, lm->name);
    EXPECT_STREQ(or_empty(m.texture_file), lm->texture1_map.name) << lm->name;
    EXPECT_STREQ(or_empty(m.bump_file), lm->bump_map.name) << lm->name;
    EXPECT_STREQ(or_empty(m.reflection_file), lm->reflection_map.name) << lm->name;
    EXPECT_EQ(m.shading, lm->shading) << lm->name;
  }
}

void compare_cameras(const Loaded& ours, const Lib3dsFile* theirs) {
  ASSERT_EQ(ours.scene->camera_count, list_length(theirs->cameras));
  int i = 0;
  for (const Lib3dsCamera* lc = theirs->cameras; lc; lc = lc->next, ++i) {
    const Camera& c = *ours.scene->cameras[i];
    EXPECT_STREQ(c.name, lc->name);
    // No tolerance is needed, as the mapping only swaps and negates the values.
    expect_mapped(c.x, c.y, c.z, lc->position, 0.0f, lc->name);
    expect_mapped(c.target_x, c.target_y, c.target_z, lc->target, 0.0f, lc->name);
    const double per_degree = std::numbers::pi / 180.0;
    EXPECT_NEAR(c.roll, lc->roll * per_degree, 1e-6) << lc->name;
    // lib3ds turns the lens value into a view angle (2400 / lens); the show
    // takes the lens value itself as degrees.
    EXPECT_NEAR(c.fov, 2400.0 / lc->fov * per_degree, 1e-5) << lc->name;
  }
}

void compare_keys(const PositionKey* ours, const Lib3dsLin3Key* theirs, const std::string& what) {
  // Equal lengths let the loop step both lists while testing only ours for the end.
  ASSERT_EQ(key_count(ours), list_length(theirs)) << what;
  for (; ours; ours = ours->next, theirs = theirs->next) {
    EXPECT_EQ(ours->frame, static_cast<float>(theirs->tcb.frame)) << what;
    expect_mapped(ours->x, ours->y, ours->z, theirs->value, 0.0f, what);
  }
}

void compare_tracks(const Loaded& ours, Lib3dsFile* theirs) {
  EXPECT_EQ(ours.tracks->start_frame, theirs->segment_from);
  EXPECT_EQ(ours.tracks->end_frame, theirs->segment_to);
  int camera_nodes = 0;
  // lib3ds has eye and target as separate nodes where the show has one track, so counting the
  // camera nodes alone gives the number of tracks and leaves out the object node.
  for (const Lib3dsNode* n = theirs->nodes; n; n = n->next)
    if (n->type == LIB3DS_CAMERA_NODE) ++camera_nodes;
  ASSERT_EQ(ours.tracks->track_count, camera_nodes);
  for (int i = 0; i < ours.tracks->track_count; ++i) {
    const Track& t = *ours.tracks->tracks[i];
    // Eye and target carry the same camera name; the node type is what separates them.
    Lib3dsNode* eye = lib3ds_file_node_by_name(theirs, t.name, LIB3DS_CAMERA_NODE);
    Lib3dsNode* target = lib3ds_file_node_by_name(theirs, t.name, LIB3DS_TARGET_NODE);
    ASSERT_NE(eye, nullptr) << t.name;
    ASSERT_NE(target, nullptr) << t.name;
    compare_keys(t.position_keys, eye->data.camera.pos_track.keyL, std::string(t.name) + " eye");
    compare_keys(t.target_keys, target->data.target.pos_track.keyL, std::string(t.name) + " target");
  }
}

TEST(Lib3dsAgreementTest, WrittenScenesReadAlike) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    // Adds the seed to every failure inside the helpers, whose own messages name only the object.
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes bytes = random_scene(seed);
    Lib3ds theirs = lib3ds_read(bytes);
    ASSERT_NE(theirs.file, nullptr);
    Loaded ours = load_bytes(bytes);
    ASSERT_EQ(ours.result, 1);
    compare_materials(ours, theirs.file);
    compare_meshes(ours, theirs.file);
    compare_cameras(ours, theirs.file);
    compare_tracks(ours, theirs.file);
    // Files that fit the pack's scene slot read the same through the pack.
    if (bytes.size() <= static_cast<std::size_t>(PackDirectory[2].size)) {
      Loaded packed = load_through_pack(bytes);
      compare_meshes(packed, theirs.file);
      compare_tracks(packed, theirs.file);
    }
    lib3ds_file_free(theirs.file);
  }
}

TEST(Lib3dsAgreementTest, BoxMappingNamesMatchTheFacesTheyMapped) {
  // lib3ds reads the box mapping chunk as the six side names; every face the
  // show mapped must carry the material of the side its normal picks.
  std::vector<SceneTriangle> tris;
  const float h = 1.0f;
  // Each triangle lies on one side of a cube and is wound so that its normal points outwards,
  // which makes the choice of side unambiguous.
  tris.push_back({{{{-h, -h, h}, {h, -h, h}, {h, h, h}}}});     // +z
  tris.push_back({{{{-h, -h, -h}, {-h, h, -h}, {h, h, -h}}}});  // -z
  tris.push_back({{{{h, -h, -h}, {h, h, -h}, {h, h, h}}}});     // +x
  tris.push_back({{{{-h, -h, -h}, {-h, -h, h}, {-h, h, h}}}});  // -x
  tris.push_back({{{{-h, h, -h}, {-h, h, h}, {h, h, h}}}});     // +y
  tris.push_back({{{{-h, -h, -h}, {h, -h, -h}, {h, -h, h}}}});  // -y
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  scene_mesh_lists(tris, points, faces);
  // The order follows the triangles above: Front is +z, Back -z, Left +x, Right -x, Top +y and
  // Bottom -y. Face f is compared with side f, so both lists must change together.
  const std::array<std::string, 6> sides = {"Front", "Back", "Left", "Right", "Top", "Bottom"};
  const Bytes bytes = scene_file([&](TdsWriter& w) {
    // One material per side, named after it, so that each name in the box mapping refers to a
    // material the file has.
    for (const std::string& s : sides) material_block(w, s);
    // The box mapping sits in the face list, as other tools write it.
    tds_object_begin(w, "Box");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, points);
    tds_face_list_begin(w, faces);
    tds_box_mapping(w, sides);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  });
  Lib3ds theirs = lib3ds_read(bytes);
  ASSERT_NE(theirs.file, nullptr);
  const Lib3dsBoxMap& box = theirs.file->meshes->box_map;
  // These point into the lib3ds file, which therefore has to stay allocated until the loop is
  // done.
  const char* lib_sides[6] = {box.front, box.back, box.left, box.right, box.top, box.bottom};
  Loaded ours = load_bytes(bytes);
  const Mesh& m = *ours.scene->meshes[0];
  ASSERT_EQ(m.face_count, 6);
  for (int f = 0; f < 6; ++f) {
    // Stops before the name is read through a null pointer if a face was left unmapped.
    ASSERT_NE(m.faces[f].material, nullptr) << f;
    EXPECT_STREQ(m.faces[f].material->name, lib_sides[f]) << f;
  }
  lib3ds_file_free(theirs.file);
}

}  // namespace
