// A scene far larger than the show's own, written with the project's 3DS
// writer: a textured wall of `meshes` bands, each band one mesh of 2 x rows x
// columns triangles (a 3DS mesh holds at most 65535), around the origin,
// where the show's default camera (no camera in the file) looks from 512
// units away. Every face turns to that camera, so every one reaches the depth
// tree, and the wall leans away from it, so the faces arrive from the nearest
// to the farthest: the order that made the plain tree a chain. Its one
// material takes the pack's t1.gif.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/tds_writer.h"

inline std::vector<std::uint8_t> big_scene_3ds(int meshes, int rows, int columns, float half = 160.0f) {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, "skin");
  tds_map(w, tds::kTextureMap, "t1.gif");
  tds_end(w);
  const int all_rows = meshes * rows;
  for (int m = 0; m < meshes; ++m) {
    std::vector<TdsPoint> points;
    std::vector<TdsUv> uvs;
    for (int r = 0; r <= rows; ++r) {
      const float v = static_cast<float>(m * rows + r) / static_cast<float>(all_rows);
      const float z = -half + 2.0f * half * v;  // up
      const float y = -0.8f * (z + half);       // away from the camera, which stands at y = 512
      for (int c = 0; c <= columns; ++c) {
        const float u = static_cast<float>(c) / static_cast<float>(columns);
        points.push_back({-half + 2.0f * half * u, y, z});
        uvs.push_back({4.0f * u, 4.0f * v});
      }
    }
    std::vector<TdsFace> faces;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const auto at = [&](int rr, int cc) { return static_cast<std::uint16_t>(rr * (columns + 1) + cc); };
        faces.push_back({at(r, c), at(r + 1, c + 1), at(r, c + 1), 0});
        faces.push_back({at(r, c), at(r + 1, c), at(r + 1, c + 1), 0});
      }
    std::vector<std::uint16_t> all(faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
    tds_object_begin(w, "band" + std::to_string(m));
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, points);
    tds_mapping_list(w, uvs);
    tds_face_list_begin(w, faces);
    tds_face_material(w, "skin", all);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }
  tds_end(w);
  tds_end(w);
  return tds_finish(w);
}
