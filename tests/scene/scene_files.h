// Small 3DS files for the reader's tests, written with the chunk writer, and
// the two ways to load them (from memory, and through a pack file).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "support/tempdir.h"
#include "scene/tds_writer.h"

using Bytes = std::vector<std::uint8_t>;
using Build = std::function<void(TdsWriter&)>;

struct Loaded {
  Scene* scene;
  TrackList* tracks;
  int result;
};

// A whole file: main chunk, editor section filled by `editor`, and a
// keyframer section filled by `keyframer` when given.
inline Bytes scene_file(const Build& editor, const Build& keyframer = nullptr) {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  if (editor) editor(w);
  tds_end(w);
  if (keyframer) {
    tds_begin(w, tds::kKeyframer);
    keyframer(w);
    tds_end(w);
  }
  tds_end(w);
  return tds_finish(w);
}

inline Loaded load_bytes(const Bytes& bytes) {
  Loaded l{scene_create(640, 160), track_list_create(), 0};
  l.result = load_3ds_memory(bytes, l.scene, l.tracks);
  return l;
}

// Writes a full-size pack with `bytes` in the scene's slot (cut to the slot's
// size) and loads "tulm.3ds" from it.
inline Loaded load_through_pack(const Bytes& bytes, const char* name = "tulm.3ds") {
  ScopedTempDir dir("tulm-scene");
  const PackEntry& slot = PackDirectory[2];
  std::vector<std::uint8_t> pack(kPackTotalSize, 0xEE);
  for (std::size_t i = 0; i < bytes.size() && i < static_cast<std::size_t>(slot.size); ++i)
    pack[slot.offset + i] = bytes[i];
  const std::string path = (dir.path / "tulm.dat").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), pack.size());
  pack_open_directory_at(path.c_str());
  Loaded l{scene_create(640, 160), track_list_create(), 0};
  l.result = load_3ds(name, l.scene, l.tracks);
  pack_close();
  return l;
}

// Scene coordinates to the file's: the reader stores a file point (x, y, z)
// as (x, -z, -y).
inline TdsPoint to_file(float x, float y, float z) { return TdsPoint{x, -z, -y}; }

// A mesh given as triangles in scene coordinates, each with the winding whose
// normal (P1 - P0) x (P2 - P0) it should get after loading.
struct SceneTriangle {
  std::array<std::array<float, 3>, 3> p;
};

// The vertex list and faces of such a mesh: one vertex per triangle corner
// (shared when equal). File corners a, b, c are written so that the loaded
// order a, c, b is P0, P1, P2.
inline void scene_mesh_lists(const std::vector<SceneTriangle>& tris, std::vector<TdsPoint>& points,
                             std::vector<TdsFace>& faces) {
  auto index_of = [&](const std::array<float, 3>& p) {
    TdsPoint f = to_file(p[0], p[1], p[2]);
    for (std::size_t i = 0; i < points.size(); ++i)
      if (points[i].x == f.x && points[i].y == f.y && points[i].z == f.z) return static_cast<std::uint16_t>(i);
    points.push_back(f);
    return static_cast<std::uint16_t>(points.size() - 1);
  };
  for (const SceneTriangle& t : tris) {
    std::uint16_t i0 = index_of(t.p[0]), i1 = index_of(t.p[1]), i2 = index_of(t.p[2]);
    faces.push_back(TdsFace{i0, i2, i1, 0});
  }
}

// An object block holding one triangle mesh; `inside` adds chunks after the
// vertex list and the face list.
inline void mesh_object(TdsWriter& w, const std::string& name, const std::vector<TdsPoint>& points,
                        const std::vector<TdsFace>& faces, const Build& after_faces = nullptr,
                        const Build& before_faces = nullptr) {
  tds_object_begin(w, name);
  tds_begin(w, tds::kTriMesh);
  tds_vertex_list(w, points);
  if (before_faces) before_faces(w);
  tds_face_list_begin(w, faces);
  tds_end(w);
  if (after_faces) after_faces(w);
  tds_end(w);
  tds_end(w);
}

inline void material_block(TdsWriter& w, const std::string& name, const Build& inside = nullptr) {
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, name);
  if (inside) inside(w);
  tds_end(w);
}

inline void camera_object(TdsWriter& w, const std::string& name, TdsPoint eye, TdsPoint target, float bank,
                          float lens) {
  tds_object_begin(w, name);
  tds_camera(w, eye, target, bank, lens);
  tds_end(w);
}

inline TdsPositionKey pos_key(std::uint32_t frame, float x, float y, float z) {
  return TdsPositionKey{tds_key(frame), x, y, z};
}

inline void camera_track(TdsWriter& w, std::uint16_t block, const std::string& name,
                         const std::vector<TdsPositionKey>& keys) {
  tds_begin(w, block);
  tds_node_header(w, name);
  tds_position_keys(w, keys);
  tds_end(w);
}

inline int key_count(const PositionKey* k) {
  int n = 0;
  for (; k; k = k->next) ++n;
  return n;
}
