// Small input files for tulm-pack's tests: scenes from the 3DS writer, pictures
// from ImageMagick or the GIF encoder, modules from the XM writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "gif_writer.h"
#include "scene/tds_writer.h"
#include "support/square_module.h"
#include "xm_writer.h"

// A box mesh object `name` from `lo` to `hi`, its 12 faces turned outwards
// and all of material `material`, mapped corner to corner; with `mirrored`
// its frame mirrors x (a negative determinant).
inline void tds_box_object(TdsWriter& w, const char* name, const char* material, TdsPoint lo, TdsPoint hi,
                           bool mirrored = false) {
  const std::vector<TdsPoint> p = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                   {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const std::vector<TdsFace> f = {{0, 2, 1, 0}, {0, 3, 2, 0}, {4, 5, 6, 0}, {4, 6, 7, 0}, {0, 1, 5, 0}, {0, 5, 4, 0},
                                  {1, 2, 6, 0}, {1, 6, 5, 0}, {2, 3, 7, 0}, {2, 7, 6, 0}, {3, 0, 4, 0}, {3, 4, 7, 0}};
  const std::vector<TdsUv> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  tds_object_begin(w, name);
  tds_begin(w, tds::kTriMesh);
  tds_vertex_list(w, p);
  tds_mapping_list(w, uv);
  tds_face_list_begin(w, f);
  std::vector<std::uint16_t> all(f.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  tds_face_material(w, material, all);
  tds_end(w);  // face list
  if (mirrored) tds_mesh_matrix(w, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  tds_end(w);  // triangle mesh
  tds_end(w);  // object
}

// The keyframer's camera track and target track of camera `name` (either
// list may be empty: that track is left out).
inline void tds_camera_tracks(TdsWriter& w, const char* name, const std::vector<TdsPositionKey>& eye,
                              const std::vector<TdsPositionKey>& target) {
  if (!eye.empty()) {
    tds_begin(w, tds::kCameraTrack);
    tds_node_header(w, name);
    tds_position_keys(w, eye);
    tds_end(w);
  }
  if (!target.empty()) {
    tds_begin(w, tds::kCameraTargetTrack);
    tds_node_header(w, name);
    tds_position_keys(w, target);
    tds_end(w);
  }
}

// A scene of one box mesh whose material shows `texture`, with a camera and
// a camera path when asked (keys every 100 frames up to frame 400, for the
// eye and, with `target_keys`, the target; the frame range up to `last_frame`).
inline std::vector<std::uint8_t> small_scene(const std::string& texture, bool camera, bool path,
                                             bool target_keys = true, std::int32_t last_frame = 400) {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, "WOOD");
  tds_shading(w, 3);
  tds_map(w, tds::kTextureMap, texture);
  tds_end(w);
  tds_box_object(w, "Box", "WOOD", {-50, -50, 0}, {50, 50, 100});
  if (camera) {
    tds_object_begin(w, "Cam");
    tds_camera(w, {0, -400, 150}, {0, 0, 50}, 0, 45);
    tds_end(w);
  }
  tds_end(w);
  if (path) {
    tds_begin(w, tds::kKeyframer);
    tds_frames(w, 0, last_frame);
    std::vector<TdsPositionKey> eye, target;
    for (int k = 0; k <= 4; ++k) {
      eye.push_back({tds_key(static_cast<std::uint32_t>(k * 100)), 400.0f * (k % 2 ? 1 : -1), -300, 150});
      target.push_back({tds_key(static_cast<std::uint32_t>(k * 100)), 0, 0, 50});
    }
    tds_camera_tracks(w, "Cam", eye, target_keys ? target : std::vector<TdsPositionKey>{});
    tds_end(w);
  }
  tds_end(w);
  return tds_finish(w);
}

// A GIF of one colour index everywhere, with a grey ramp palette.
inline std::vector<std::uint8_t> flat_gif(int width, int height, std::uint8_t index) {
  std::array<std::uint8_t, 768> palette{};
  for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<std::uint8_t>(i);
  return gif_encode(canvas_make(width, height, index), palette);
}

// A module of `positions` short patterns, each a few notes of `base_note`
// upwards on one square-wave instrument.
inline std::vector<std::uint8_t> small_module(int positions, int base_note) {
  return square_module({.name = "test",
                        .tracker = "tests",
                        .tempo = 3,
                        .patterns = positions,
                        .first_note = static_cast<std::uint8_t>(base_note),
                        .amplitude = 8000,
                        .relative_note = 0});
}
