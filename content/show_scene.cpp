#include "show_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "scene/tds_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
V3 unit(V3 a) { return a * (1.0 / length(a)); }

TdsPoint point(V3 p) { return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}; }

struct MeshData {
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
};

// Faces are wound counter-clockwise seen from outside, as 3DS files have them.
void add_face(MeshData& m, int a, int b, int c) {
  m.faces.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c), 0});
}

constexpr V3 kOrbCentre{0, 0, 75};
constexpr double kOrbRadius = 46;
constexpr double kRingRadius = 92, kRingTube = 12;
constexpr double kRingTilt = 0.42;  // radians about the x axis

MeshData make_sphere(V3 centre, double radius, int segments, int rings) {
  MeshData m;
  m.points.push_back(point(centre + V3{0, 0, radius}));
  for (int r = 1; r < rings; ++r) {
    double phi = kPi * r / rings;
    for (int s = 0; s < segments; ++s) {
      double th = 2.0 * kPi * s / segments + (r & 1) * kPi / segments;
      m.points.push_back(point(centre + V3{radius * std::sin(phi) * std::cos(th), radius * std::sin(phi) * std::sin(th),
                                           radius * std::cos(phi)}));
    }
  }
  m.points.push_back(point(centre + V3{0, 0, -radius}));
  const int bottom = static_cast<int>(m.points.size()) - 1;
  auto ring_at = [&](int r, int s) { return 1 + (r - 1) * segments + ((s % segments) + segments) % segments; };
  for (int s = 0; s < segments; ++s) add_face(m, 0, ring_at(1, s), ring_at(1, s + 1));
  for (int r = 1; r < rings - 1; ++r)
    for (int s = 0; s < segments; ++s) {
      // Alternate rings are turned by half a segment, so the bands are triangles.
      int a = ring_at(r, s), b = ring_at(r, s + 1);
      int c = ring_at(r + 1, s), d = ring_at(r + 1, s + 1);
      if (r & 1) {
        add_face(m, a, c, d);
        add_face(m, a, d, b);
      } else {
        int c0 = ring_at(r + 1, s - 1);
        add_face(m, a, c0, c);
        add_face(m, a, c, b);
      }
    }
  for (int s = 0; s < segments; ++s) add_face(m, bottom, ring_at(rings - 1, s + 1), ring_at(rings - 1, s));
  return m;
}

// The ring's frame: tilted about x, centred on the orb.
V3 ring_axis_x() { return {1, 0, 0}; }
V3 ring_axis_y() { return {0, std::cos(kRingTilt), std::sin(kRingTilt)}; }
V3 ring_axis_z() { return {0, -std::sin(kRingTilt), std::cos(kRingTilt)}; }

MeshData make_ring(int segments, int sides) {
  MeshData m;
  V3 ax = ring_axis_x(), ay = ring_axis_y(), az = ring_axis_z();
  for (int s = 0; s < segments; ++s) {
    double th = 2.0 * kPi * s / segments;
    V3 dir = ax * std::cos(th) + ay * std::sin(th);
    for (int k = 0; k < sides; ++k) {
      double ph = 2.0 * kPi * k / sides + kPi / sides;
      V3 p = kOrbCentre + dir * (kRingRadius + kRingTube * std::cos(ph)) + az * (kRingTube * std::sin(ph));
      m.points.push_back(point(p));
    }
  }
  auto at = [&](int s, int k) { return (s % segments) * sides + (k % sides); };
  for (int s = 0; s < segments; ++s)
    for (int k = 0; k < sides; ++k) {
      add_face(m, at(s, k), at(s + 1, k), at(s + 1, k + 1));
      add_face(m, at(s, k), at(s + 1, k + 1), at(s, k + 1));
    }
  return m;
}

MeshData make_box(V3 lo, V3 hi) {
  MeshData m;
  for (int i = 0; i < 8; ++i)
    m.points.push_back(point({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    add_face(m, q[0], q[1], q[2]);
    add_face(m, q[0], q[2], q[3]);
  }
  return m;
}

MeshData make_grid(double half, int cells) {
  MeshData m;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i)
      m.points.push_back(point({-half + 2.0 * half * i / cells, -half + 2.0 * half * j / cells, 0}));
  auto at = [&](int i, int j) { return j * (cells + 1) + i; };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      add_face(m, at(i, j), at(i + 1, j), at(i + 1, j + 1));
      add_face(m, at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return m;
}

void write_mesh(TdsWriter& w, const std::string& name, const MeshData& m, const std::string& material) {
  tds_object_begin(w, name);
  tds_begin(w, tds::kTriMesh);
  tds_vertex_list(w, m.points);
  tds_face_list_begin(w, m.faces);
  if (!material.empty()) {
    std::vector<std::uint16_t> all(m.faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
    tds_face_material(w, material, all);
  }
  tds_end(w);  // face list
  tds_end(w);  // triangle mesh
  tds_end(w);  // object
}

void write_material(TdsWriter& w, const std::string& name, const char* texture, const char* reflection) {
  tds_begin(w, tds::kMaterial);
  tds_material_name(w, name);
  tds_shading(w, 3);
  if (texture != nullptr) tds_map(w, tds::kTextureMap, texture);
  if (reflection != nullptr) tds_map(w, tds::kReflectionMap, reflection);
  tds_end(w);
}


}  // namespace

double show_seconds_at(double frame) {
  // The frame step's clock, tick by tick in its own float arithmetic: the
  // default speed, then the speed curve between frames 240 and 340, whose
  // last value stays after it. The seconds of the figure sequence, when the
  // clock stands still, are not counted.
  static const std::vector<float> times = [] {
    std::vector<float> t{0.0f};
    float time = 0.0f, speed = 0.29411766f;
    while (time < kShowClockEnd) {
      time = time + speed;
      if (time > 240.0f && time < 340.0f)
        speed = static_cast<float>(std::fabs(std::cos((time - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);
      t.push_back(time);
    }
    return t;
  }();
  if (frame <= 0) return frame / (0.29411766 * 70.0);
  const auto it = std::upper_bound(times.begin(), times.end(), static_cast<float>(frame));
  if (it == times.end()) {
    const double last_speed = times.back() - times[times.size() - 2];
    return (times.size() - 1 + (frame - times.back()) / last_speed) / 70.0;
  }
  const std::size_t i = static_cast<std::size_t>(it - times.begin());
  const double a = times[i - 1], b = times[i];
  return (static_cast<double>(i - 1) + (frame - a) / (b - a)) / 70.0;
}

namespace {

// Smooth step from 0 at `from` to 1 at `to`.
double ease(double from, double to, double x) {
  double t = std::clamp((x - from) / (to - from), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Angular speed of the orbit (radians per second of moving show time): a
// slow swing during the approach, a close fast orbit through the slow
// stretch, then wide sweeps.
double orbit_speed(double s) {
  return 0.14 + (0.34 - 0.14) * ease(10.0, 13.0, s) + (0.20 - 0.34) * ease(26.0, 30.0, s);
}

double orbit_angle(double s) {
  // The integral of orbit_speed, by the midpoint rule in steps of 1/64 s.
  constexpr double kStep = 1.0 / 64.0;
  double angle = -2.5;
  double t = 0;
  for (; t + kStep <= s; t += kStep) angle += orbit_speed(t + kStep * 0.5) * kStep;
  return angle + orbit_speed((t + s) * 0.5) * (s - t);
}

}  // namespace

CameraPlace camera_place(double f) {
  // The path is laid out in seconds of moving show time, so the camera's pace
  // on screen is the same wherever the clock runs slow.
  const double s = show_seconds_at(f);
  const double angle = orbit_angle(s);
  // Far and high at first; close and low around the ring through the slow
  // stretch (the figure sequence holds the view at 20 s); then out to wide
  // orbits that breathe in and out, with a close pass over the gilt ring.
  const double sweep = s - 28.0;
  double radius = 720.0 + (330.0 - 720.0) * ease(0.0, 12.0, s) + (265.0 - 330.0) * ease(13.0, 20.0, s) +
                  (390.0 - 265.0) * ease(21.0, 30.0, s);
  double height = 340.0 + (130.0 - 340.0) * ease(0.0, 12.0, s) + (78.0 - 130.0) * ease(13.0, 20.0, s) +
                  (160.0 - 78.0) * ease(21.0, 30.0, s);
  if (sweep > 0) {
    const double w = ease(0.0, 3.0, sweep);
    const double pass = std::exp(-(sweep - 8.0) * (sweep - 8.0) / 5.0);
    radius += w * (-215.0 * pass + 70.0 * std::sin(sweep / 6.0));
    height += w * (-95.0 * pass + 60.0 * std::sin(sweep / 4.5));
  }
  V3 eye{radius * std::cos(angle), radius * std::sin(angle), height};
  // The focus wanders a little around the orb; during the close pass it
  // moves onto the near side of the gilt ring.
  V3 focus = kOrbCentre + V3{22 * std::sin(s / 9.0), 18 * std::sin(s / 7.0 + 1.0), -4};
  if (sweep > 0) {
    const V3 e = eye - kOrbCentre, ax = ring_axis_x(), ay = ring_axis_y();
    const V3 near_side = kOrbCentre + unit(ax * dot(e, ax) + ay * dot(e, ay)) * kRingRadius;
    focus = focus + (near_side - focus) * (0.8 * std::exp(-(sweep - 8.0) * (sweep - 8.0) / 4.0));
  }

  // Only the window of the composition shows the scene: screen x 0..514,
  // y 240..429 of 640x480. The focus is put a little below and left of
  // the window's middle (257, 335), clear of the bezel at its top and of
  // the figure panel that covers its right end for a while; the offsets are
  // fractions of the projection scale (640).
  const double left = (320.0 - 250.0) / 640.0, down = (345.0 - 240.0) / 640.0;
  V3 to_focus = focus - eye;
  double dist = length(to_focus);
  V3 d = unit(to_focus);
  for (int i = 0; i < 8; ++i) {
    V3 r = unit(cross(d, {0, 0, 1}));
    V3 u = cross(r, d);
    d = unit(unit(to_focus) + r * left + u * down);
  }
  V3 target = eye + d * dist;
  CameraPlace p{};
  p.eye[0] = static_cast<float>(eye.x);
  p.eye[1] = static_cast<float>(eye.y);
  p.eye[2] = static_cast<float>(eye.z);
  p.target[0] = static_cast<float>(target.x);
  p.target[1] = static_cast<float>(target.y);
  p.target[2] = static_cast<float>(target.z);
  p.focus[0] = static_cast<float>(focus.x);
  p.focus[1] = static_cast<float>(focus.y);
  p.focus[2] = static_cast<float>(focus.z);
  return p;
}

std::vector<int> camera_key_frames(double gap_seconds, int gap_frames) {
  std::vector<int> frames{kSceneFirstFrame};
  for (int f = kSceneFirstFrame + 1; f < kSceneLastFrame; ++f) {
    const bool timed = f <= kShowClockEnd && show_seconds_at(f) - show_seconds_at(frames.back()) >= gap_seconds;
    if (timed || f - frames.back() >= gap_frames) frames.push_back(f);
  }
  frames.push_back(kSceneLastFrame);
  return frames;
}

std::vector<std::uint8_t> make_show_scene_unpadded() {
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  // Materials come before the meshes that name them.
  write_material(w, "PANEL", "t1.gif", nullptr);
  write_material(w, "CHROME", nullptr, "t2.gif");
  write_material(w, "GILT", "t1.gif", "t2.gif");

  // The wire grid: faces without a material, drawn as outlines.
  write_mesh(w, "Grid", make_grid(330, 4), "");

  // Two monoliths, panelled through the box mapping.
  const V3 monoliths[2][2] = {{{-150, 70, 0}, {-112, 108, 150}}, {{118, -112, 0}, {156, -74, 120}}};
  for (int i = 0; i < 2; ++i) {
    MeshData box = make_box(monoliths[i][0], monoliths[i][1]);
    tds_object_begin(w, i == 0 ? "Monolith1" : "Monolith2");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, box.points);
    tds_face_list_begin(w, box.faces);
    tds_end(w);
    tds_box_mapping(w, {"PANEL", "PANEL", "PANEL", "PANEL", "PANEL", "PANEL"});
    tds_end(w);
    tds_end(w);
  }

  // The chrome orb: smooth, its vertices shared by all faces around them.
  write_mesh(w, "Orb", make_sphere(kOrbCentre, kOrbRadius, 8, 5), "CHROME");

  // The gilt ring, with its own tilted frame as mesh matrix.
  {
    MeshData ring = make_ring(10, 4);
    tds_object_begin(w, "Ring");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, ring.points);
    V3 ax = ring_axis_x(), ay = ring_axis_y(), az = ring_axis_z();
    tds_mesh_matrix(w,
                    {static_cast<float>(ax.x), static_cast<float>(ax.y), static_cast<float>(ax.z),
                     static_cast<float>(ay.x), static_cast<float>(ay.y), static_cast<float>(ay.z),
                     static_cast<float>(az.x), static_cast<float>(az.y), static_cast<float>(az.z)},
                    {static_cast<float>(kOrbCentre.x), static_cast<float>(kOrbCentre.y),
                     static_cast<float>(kOrbCentre.z)});
    tds_face_list_begin(w, ring.faces);
    std::vector<std::uint16_t> all(ring.faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
    tds_face_material(w, "GILT", all);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }

  CameraPlace start = camera_place(0);
  tds_object_begin(w, "Camera01");
  tds_camera(w, {start.eye[0], start.eye[1], start.eye[2]}, {start.target[0], start.target[1], start.target[2]}, 0,
             45);
  tds_end(w);
  tds_end(w);  // editor

  tds_begin(w, tds::kKeyframer);
  tds_frames(w, kSceneFirstFrame, kSceneLastFrame);
  std::vector<TdsPositionKey> eye_keys, target_keys;
  for (int f : camera_key_frames(kEyeKeySeconds, kKeyGapFrames)) {
    CameraPlace p = camera_place(f);
    eye_keys.push_back({tds_key(static_cast<std::uint32_t>(f)), p.eye[0], p.eye[1], p.eye[2]});
  }
  for (int f : camera_key_frames(kTargetKeySeconds, kKeyGapFrames)) {
    CameraPlace p = camera_place(f);
    target_keys.push_back({tds_key(static_cast<std::uint32_t>(f)), p.target[0], p.target[1], p.target[2]});
  }
  tds_begin(w, tds::kCameraTrack);
  tds_node_header(w, "Camera01");
  tds_position_keys(w, eye_keys);
  tds_end(w);
  tds_begin(w, tds::kCameraTargetTrack);
  tds_node_header(w, "Camera01");
  tds_position_keys(w, target_keys);
  tds_end(w);
  tds_end(w);  // keyframer
  tds_end(w);  // main
  return tds_finish(w);
}

std::vector<std::uint8_t> make_show_scene(std::size_t slot) {
  std::vector<std::uint8_t> bytes = make_show_scene_unpadded();
  if (bytes.size() > slot)
    fatal_error("tulm.3ds: %zu bytes do not fit its slot of %zu bytes\n", bytes.size(), slot);
  std::size_t gap = slot - bytes.size();
  if (gap == 0) return bytes;
  if (gap < 6) fatal_error("tulm.3ds: %zu bytes leave %zu bytes, too few for a padding chunk\n", bytes.size(), gap);
  // The padding chunk goes inside the main chunk, so the file stays one
  // chunk whose length is the file's.
  bytes.push_back(static_cast<std::uint8_t>(kScenePadChunk & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(kScenePadChunk >> 8));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(gap >> (8 * i)));
  bytes.resize(slot, 0);
  std::uint32_t total = static_cast<std::uint32_t>(slot);
  for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  return bytes;
}
