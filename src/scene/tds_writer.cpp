/*
 * Builds a 3DS chunk file as a growing byte vector in TdsWriter and saves it. tds_begin writes an
 * id and an empty length and pushes the chunk's start offset; tds_end pops that offset and fills
 * in the length, so chunks close in the reverse order of opening. The typed helpers sit on these
 * two and on the raw writes. Along the way the writer notes mesh names, mesh frames and the first
 * frame number, and closing the keyframer section turns them into object nodes, so meshes and
 * frame range must be written before that.
 */
#include "scene/tds_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "base/messages.h"

TdsNodeForm TdsObjectNodeForm = TdsNodeForm::kFull;

namespace {

// Identifier of the innermost open chunk, 0 when none is open.
std::uint16_t open_id(const TdsWriter& w) {
  if (w.open.empty()) return 0;
  // The id is read back from the chunk's own header, low byte first, so `open` holds offsets only:
  // bytes 00 41 give 0x4100.
  const std::size_t at = w.open.back();
  return static_cast<std::uint16_t>(w.bytes[at] | (w.bytes[at + 1] << 8));
}

}  // namespace

void tds_u8(TdsWriter& w, std::uint8_t value) { w.bytes.push_back(value); }

void tds_u16(TdsWriter& w, std::uint16_t value) {
  w.bytes.push_back(static_cast<std::uint8_t>(value));
  w.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void tds_u32(TdsWriter& w, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) w.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void tds_f32(TdsWriter& w, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  tds_u32(w, bits);
}

void tds_bytes(TdsWriter& w, std::span<const std::uint8_t> data) {
  w.bytes.insert(w.bytes.end(), data.begin(), data.end());
}

void tds_string(TdsWriter& w, const std::string& text) {
  w.bytes.insert(w.bytes.end(), text.begin(), text.end());
  w.bytes.push_back(0);
}

void tds_begin(TdsWriter& w, std::uint16_t id) {
  // Runs before the push below, while open_id still names the parent. A mesh opened directly in an
  // object gets an entry with the object's name and the identity frame, which stays if no
  // tds_mesh_matrix follows.
  if (id == tds::kTriMesh && open_id(w) == tds::kObject) w.meshes.push_back(TdsMeshFrame{w.object_name});
  // An offset stays valid when `bytes` grows and reallocates; a pointer to the header would not.
  w.open.push_back(w.bytes.size());
  tds_u16(w, id);
  tds_u32(w, 0);  // the length, written by tds_end
}

void tds_end(TdsWriter& w) {
  if (w.open.empty()) fatal_error("3DS writer: chunk closed that was never opened\n");
  // The missing object nodes go in while the keyframer chunk is still open, so that its length
  // covers them. Each node closes its own chunks, so the keyframer is the innermost again when its
  // start is taken.
  if (open_id(w) == tds::kKeyframer) tds_object_nodes(w);
  const std::size_t start = w.open.back();
  w.open.pop_back();
  // Counts the six header bytes too: a node number chunk with its 2 data bytes has length 8.
  const std::size_t length = w.bytes.size() - start;
  if (length > 0xFFFFFFFFu) fatal_error("3DS writer: chunk longer than 4 GB\n");
  for (int i = 0; i < 4; ++i) w.bytes[start + 2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

void tds_chunk(TdsWriter& w, std::uint16_t id, std::span<const std::uint8_t> data) {
  tds_begin(w, id);
  tds_bytes(w, data);
  tds_end(w);
}

namespace {

void point(TdsWriter& w, const TdsPoint& p) {
  tds_f32(w, p.x);
  tds_f32(w, p.y);
  tds_f32(w, p.z);
}

void count16(TdsWriter& w, std::size_t n, const char* what) {
  // A larger count would be cut to its low 16 bits, 65536 to 0, and no longer match the data after
  // it.
  if (n > 0xFFFF) fatal_error("3DS writer: %zu %s do not fit a 16-bit count\n", n, what);
  tds_u16(w, static_cast<std::uint16_t>(n));
}

void key(TdsWriter& w, const TdsKey& k) {
  tds_u32(w, k.frame);
  tds_u16(w, k.flags);
  // Floats follow in rising bit order with no gaps: flags 0x0005 writes params[0] and then
  // params[2], 8 bytes after the 6 of frame and flags.
  for (int bit = 0; bit < 16; ++bit)
    if (k.flags & (1u << bit)) tds_f32(w, k.params[bit]);
}

// Track header: flags and reserved bytes (10), then the key count (32 bits).
void track_header(TdsWriter& w, std::size_t keys) {
  tds_u16(w, 0);
  tds_u32(w, 0);
  tds_u32(w, 0);
  tds_u32(w, static_cast<std::uint32_t>(keys));
}

}  // namespace

void tds_object_begin(TdsWriter& w, const std::string& name) {
  tds_begin(w, tds::kObject);
  tds_string(w, name);
  // tds_begin gives this name to a triangle mesh opened inside the object. A bare tds_begin leaves
  // the previous name here, so objects that hold meshes need this function.
  w.object_name = name;
}

void tds_vertex_list(TdsWriter& w, std::span<const TdsPoint> points) {
  tds_begin(w, tds::kVertexList);
  count16(w, points.size(), "vertices");
  for (const TdsPoint& p : points) point(w, p);
  tds_end(w);
}

void tds_face_list_begin(TdsWriter& w, std::span<const TdsFace> faces) {
  tds_begin(w, tds::kFaceList);
  count16(w, faces.size(), "faces");
  for (const TdsFace& f : faces) {
    tds_u16(w, f.a);
    tds_u16(w, f.b);
    tds_u16(w, f.c);
    tds_u16(w, f.flags);
  }
}

void tds_face_material(TdsWriter& w, const std::string& material, std::span<const std::uint16_t> faces) {
  tds_begin(w, tds::kFaceMaterial);
  tds_string(w, material);
  count16(w, faces.size(), "face indices");
  for (std::uint16_t f : faces) tds_u16(w, f);
  tds_end(w);
}

void tds_mapping_list(TdsWriter& w, std::span<const TdsUv> uvs) {
  tds_begin(w, tds::kMappingList);
  count16(w, uvs.size(), "mapping coordinates");
  for (const TdsUv& t : uvs) {
    tds_f32(w, t.u);
    tds_f32(w, t.v);
  }
  tds_end(w);
}

void tds_mesh_matrix(TdsWriter& w, const std::array<float, 9>& axes, const std::array<float, 3>& origin) {
  // Tested before tds_begin, after which the innermost chunk would be the matrix itself. For a
  // mesh opened inside an object, the last entry of `meshes` is its own.
  if (open_id(w) == tds::kTriMesh && !w.meshes.empty()) {
    w.meshes.back().axes = axes;
    w.meshes.back().origin = origin;
  }
  tds_begin(w, tds::kMeshMatrix);
  for (float f : axes) tds_f32(w, f);
  for (float f : origin) tds_f32(w, f);
  tds_end(w);
}

void tds_box_mapping(TdsWriter& w, const std::array<std::string, 6>& materials) {
  tds_begin(w, tds::kBoxMapping);
  for (const std::string& m : materials) tds_string(w, m);
  tds_end(w);
}

void tds_material_name(TdsWriter& w, const std::string& name) {
  tds_begin(w, tds::kMaterialName);
  tds_string(w, name);
  tds_end(w);
}

void tds_shading(TdsWriter& w, std::uint16_t shading) {
  tds_begin(w, tds::kShading);
  tds_u16(w, shading);
  tds_end(w);
}

void tds_map(TdsWriter& w, std::uint16_t block_id, const std::string& file_name) {
  tds_begin(w, block_id);
  tds_begin(w, tds::kMapFileName);
  tds_string(w, file_name);
  tds_end(w);
  tds_end(w);
}

void tds_colour_bytes(TdsWriter& w, std::uint16_t block_id, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  tds_begin(w, block_id);
  tds_begin(w, tds::kColourByte);
  tds_u8(w, r);
  tds_u8(w, g);
  tds_u8(w, b);
  tds_end(w);
  tds_end(w);
}

void tds_colour_float(TdsWriter& w, std::uint16_t block_id, float r, float g, float b) {
  tds_begin(w, block_id);
  tds_begin(w, tds::kColourFloat);
  tds_f32(w, r);
  tds_f32(w, g);
  tds_f32(w, b);
  tds_end(w);
  tds_end(w);
}

void tds_camera(TdsWriter& w, const TdsPoint& eye, const TdsPoint& target, float bank_degrees, float lens) {
  tds_begin(w, tds::kCamera);
  point(w, eye);
  point(w, target);
  tds_f32(w, bank_degrees);
  tds_f32(w, lens);
  tds_end(w);
}

void tds_light(TdsWriter& w, const TdsPoint& position, bool spot, const TdsPoint& spot_target, float hotspot,
               float falloff) {
  tds_begin(w, tds::kLight);
  point(w, position);
  if (spot) {
    tds_begin(w, tds::kSpotlight);
    point(w, spot_target);
    tds_f32(w, hotspot);
    tds_f32(w, falloff);
    tds_end(w);
  }
  tds_end(w);
}

void tds_frames(TdsWriter& w, std::int32_t first, std::int32_t last) {
  // Kept for the still keys of the object nodes, so the frames chunk has to come before the nodes
  // are written; until then the value is 0.
  w.first_frame = static_cast<std::uint32_t>(first);
  tds_begin(w, tds::kFrames);
  tds_u32(w, static_cast<std::uint32_t>(first));
  tds_u32(w, static_cast<std::uint32_t>(last));
  tds_end(w);
}

void tds_node_id(TdsWriter& w, std::uint16_t id) {
  // Keeps next_node_id one past the highest number seen, in whatever order they come: 0, 5, 2
  // leave 6. 0xFFFF is passed over, as adding one would wrap to 0.
  if (id != 0xFFFF && id >= w.next_node_id) w.next_node_id = static_cast<std::uint16_t>(id + 1);
  tds_begin(w, tds::kNodeId);
  tds_u16(w, id);
  tds_end(w);
}

void tds_node_header(TdsWriter& w, const std::string& name, std::uint16_t flags1, std::uint16_t flags2,
                     std::uint16_t parent) {
  // Only a header directly inside an object track counts; a camera track with a mesh's name must
  // not keep that mesh from getting its node. The test needs the parent id, so it comes before
  // tds_begin.
  if (open_id(w) == tds::kObjectTrack) w.node_names.push_back(name);
  tds_begin(w, tds::kNodeHeader);
  tds_string(w, name);
  tds_u16(w, flags1);
  tds_u16(w, flags2);
  tds_u16(w, parent);
  tds_end(w);
}

void tds_pivot(TdsWriter& w, const TdsPoint& pivot) {
  tds_begin(w, tds::kPivot);
  point(w, pivot);
  tds_end(w);
}

void tds_position_keys(TdsWriter& w, std::span<const TdsPositionKey> keys) {
  tds_begin(w, tds::kPositionKeys);
  track_header(w, keys.size());
  for (const TdsPositionKey& k : keys) {
    key(w, k.key);
    point(w, {k.x, k.y, k.z});
  }
  tds_end(w);
}

void tds_rotation_keys(TdsWriter& w, std::span<const TdsRotationKey> keys) {
  tds_begin(w, tds::kRotationKeys);
  track_header(w, keys.size());
  for (const TdsRotationKey& k : keys) {
    key(w, k.key);
    tds_f32(w, k.angle);
    point(w, {k.ax, k.ay, k.az});
  }
  tds_end(w);
}

void tds_scale_keys(TdsWriter& w, std::span<const TdsPositionKey> keys) {
  tds_begin(w, tds::kScaleKeys);
  track_header(w, keys.size());
  for (const TdsPositionKey& k : keys) {
    key(w, k.key);
    point(w, {k.x, k.y, k.z});
  }
  tds_end(w);
}

void tds_roll_keys(TdsWriter& w, std::span<const TdsRollKey> keys) {
  tds_begin(w, tds::kRollKeys);
  track_header(w, keys.size());
  for (const TdsRollKey& k : keys) {
    key(w, k.key);
    tds_f32(w, k.angle);
  }
  tds_end(w);
}

TdsKey tds_key(std::uint32_t frame) { return TdsKey{frame, 0, {}}; }

// Axis lengths become the scale, the unit axes form a rotation matrix, and its quaternion gives
// angle and axis. Exact only for axes at right angles to each other. Example: X = (0, 1, 0), Y =
// (-1, 0, 0), Z = (0, 0, 1) has trace 1 and qw = qz = 0.707, so the angle is -pi/2 about (0, 0,
// 1), with scale 1, 1, 1.
TdsFrameKeys tds_frame_keys(const std::array<float, 9>& axes) {
  double c[3][3];  // c[k] is axis k
  double scale[3];
  for (int k = 0; k < 3; ++k) {
    scale[k] = std::sqrt(double(axes[k * 3]) * axes[k * 3] + double(axes[k * 3 + 1]) * axes[k * 3 + 1] +
                         double(axes[k * 3 + 2]) * axes[k * 3 + 2]);
    // A zero-length axis has no direction and would divide by zero; the world axis stands in, and
    // the scale stays 0.
    for (int i = 0; i < 3; ++i) c[k][i] = scale[k] > 0 ? axes[k * 3 + i] / scale[k] : (i == k ? 1.0 : 0.0);
  }
  // A mirrored frame is a rotation with a negative scale on X.
  const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                     c[1][0] * (c[0][1] * c[2][2] - c[0][2] * c[2][1]) +
                     c[2][0] * (c[0][1] * c[1][2] - c[0][2] * c[1][1]);
  if (det < 0) {
    // Axis and scale change sign together, so their product is still the given axis while the
    // determinant turns positive, as a rotation needs. X = (-1, 0, 0) becomes scale -1 on (1, 0,
    // 0).
    scale[0] = -scale[0];
    for (double& v : c[0]) v = -v;
  }
  // Rotation matrix r[row][col] with the axes as columns, to a quaternion.
  auto r = [&](int row, int col) { return c[col][row]; };
  double qw, qx, qy, qz;
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  // Each branch derives one quaternion component from the diagonal and divides the others by s,
  // four times that component. The choice keeps s away from 0: a half turn has trace -1, which
  // would make s 0 in the first branch.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    qw = s / 4, qx = (r(2, 1) - r(1, 2)) / s, qy = (r(0, 2) - r(2, 0)) / s, qz = (r(1, 0) - r(0, 1)) / s;
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
    qw = (r(2, 1) - r(1, 2)) / s, qx = s / 4, qy = (r(0, 1) + r(1, 0)) / s, qz = (r(0, 2) + r(2, 0)) / s;
  } else if (r(1, 1) > r(2, 2)) {
    const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
    qw = (r(0, 2) - r(2, 0)) / s, qx = (r(0, 1) + r(1, 0)) / s, qy = s / 4, qz = (r(1, 2) + r(2, 1)) / s;
  } else {
    const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
    qw = (r(1, 0) - r(0, 1)) / s, qx = (r(0, 2) + r(2, 0)) / s, qy = (r(1, 2) + r(2, 1)) / s, qz = s / 4;
  }
  const double v = std::sqrt(qx * qx + qy * qy + qz * qz);
  TdsFrameKeys k{};
  k.sx = static_cast<float>(scale[0]);
  k.sy = static_cast<float>(scale[1]);
  k.sz = static_cast<float>(scale[2]);
  if (v < 1e-9) {
    // No turn: the axis is free, but must not be zero (readers normalise it).
    k.angle = 0;
    k.ax = 0, k.ay = 0, k.az = 1;
    return k;
  }
  // v is the sine and qw the cosine of half the angle; atan2 also copes with a negative qw. v is
  // positive here, so the result lies between -2 pi and 0.
  k.angle = static_cast<float>(-2.0 * std::atan2(v, qw));
  k.ax = static_cast<float>(qx / v);
  k.ay = static_cast<float>(qy / v);
  k.az = static_cast<float>(qz / v);
  return k;
}

void tds_object_node(TdsWriter& w, const TdsMeshFrame& mesh, TdsNodeForm form) {
  if (form == TdsNodeForm::kNone) return;
  const TdsFrameKeys k = tds_frame_keys(mesh.axes);
  const TdsKey still = tds_key(w.first_frame);
  const bool moved = mesh.origin[0] != 0 || mesh.origin[1] != 0 || mesh.origin[2] != 0;
  // Rounding can leave tiny differences from no turn or scale 1; the tolerances keep kPlaced from
  // writing keys for them.
  const bool turned = std::fabs(k.angle) > 1e-7f;
  const bool scaled = std::fabs(k.sx - 1) > 1e-6f || std::fabs(k.sy - 1) > 1e-6f || std::fabs(k.sz - 1) > 1e-6f;
  tds_begin(w, tds::kObjectTrack);
  if (form == TdsNodeForm::kFull) tds_node_id(w, w.next_node_id);
  tds_node_header(w, mesh.name);
  if (form == TdsNodeForm::kFull) tds_pivot(w, {0, 0, 0});
  const bool full = form == TdsNodeForm::kFull, placed = form == TdsNodeForm::kPlaced;
  if (full || (placed && moved)) {
    const TdsPositionKey p[] = {{still, mesh.origin[0], mesh.origin[1], mesh.origin[2]}};
    tds_position_keys(w, p);
  }
  if (full || (placed && turned)) {
    const TdsRotationKey r[] = {{still, k.angle, k.ax, k.ay, k.az}};
    tds_rotation_keys(w, r);
  }
  if (full || (placed && scaled)) {
    const TdsPositionKey s[] = {{still, k.sx, k.sy, k.sz}};
    tds_scale_keys(w, s);
  }
  tds_end(w);
}

void tds_object_nodes(TdsWriter& w) {
  const TdsNodeForm form = TdsObjectNodeForm;
  if (form == TdsNodeForm::kNone) return;
  // Indexes, not references: writing a node may not grow `meshes`, but
  // node_names grows as each header is written.
  for (std::size_t i = 0; i < w.meshes.size(); ++i) {
    const TdsMeshFrame mesh = w.meshes[i];
    bool has_node = false;
    // Names decide, and tds_node_header adds each name as it writes: of two meshes with one name
    // only the first gets a node, and the call from tds_end after an explicit one does not repeat
    // nodes.
    for (const std::string& n : w.node_names) has_node = has_node || n == mesh.name;
    if (!has_node) tds_object_node(w, mesh, form);
  }
}

const std::vector<std::uint8_t>& tds_finish(const TdsWriter& w) {
  if (!w.open.empty()) fatal_error("3DS writer: %zu chunk(s) left open\n", w.open.size());
  return w.bytes;
}

bool tds_save(const TdsWriter& w, const std::string& path) {
  // Checked before the file is opened: with a chunk still open the program ends, and an existing
  // file at `path` is not truncated.
  const std::vector<std::uint8_t>& bytes = tds_finish(w);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
