/*
 * Writes 3DS data as nested chunks into one growing byte buffer. tds_begin puts down a chunk's id
 * with an empty length and remembers where it started; tds_end fills in the length of the chunk
 * opened last, so chunks close in the reverse order of opening. Most functions write a whole chunk
 * into whichever one is open, but tds_object_begin and tds_face_list_begin leave theirs open for
 * the caller to add to and close. tds_finish hands out the bytes once nothing is open.
 */
#include "tds_writer.h"

#include <cstring>
#include <fstream>

#include "driver/messages.h"

void tds_u8(TdsWriter& w, std::uint8_t value) { w.bytes.push_back(value); }

void tds_u16(TdsWriter& w, std::uint16_t value) {
  // Low byte first, whatever the byte order of the machine.
  w.bytes.push_back(static_cast<std::uint8_t>(value));
  w.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void tds_u32(TdsWriter& w, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) w.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void tds_f32(TdsWriter& w, float value) {
  std::uint32_t bits;
  // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000 and is stored
  // as 00 00 80 3F.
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
  // An offset and not a pointer, because the buffer may move as it grows.
  w.open.push_back(w.bytes.size());
  tds_u16(w, id);
  tds_u32(w, 0);  // the length, written by tds_end
}

void tds_end(TdsWriter& w) {
  if (w.open.empty()) fatal_error("3DS writer: chunk closed that was never opened\n");
  const std::size_t start = w.open.back();
  w.open.pop_back();
  // The length covers the 6-byte header and all nested chunks: tds_shading writes 2 bytes of data,
  // so its chunk has length 8.
  const std::size_t length = w.bytes.size() - start;
  if (length > 0xFFFFFFFFu) fatal_error("3DS writer: chunk longer than 4 GB\n");
  // The length field sits behind the 2-byte id, hence start + 2.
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
  // 65535 is the largest count that passes; one more ends the run instead of wrapping to 0.
  if (n > 0xFFFF) fatal_error("3DS writer: %zu %s do not fit a 16-bit count\n", n, what);
  tds_u16(w, static_cast<std::uint16_t>(n));
}

// Each set flag bit adds one float, in rising bit order, and params is indexed by the bit number,
// not packed. With no flags a key takes 6 bytes.
void key(TdsWriter& w, const TdsKey& k) {
  tds_u32(w, k.frame);
  tds_u16(w, k.flags);
  for (int bit = 0; bit < 16; ++bit)
    if (k.flags & (1u << bit)) tds_f32(w, k.params[bit]);
}

// Track header: flags and reserved bytes (10), then the key count (32 bits).
void track_header(TdsWriter& w, std::size_t keys) {
  tds_u16(w, 0);
  tds_u32(w, 0);
  tds_u32(w, 0);
  // Must equal the number of keys written after it. Three plain position keys make a chunk of 6 +
  // 14 + 3 * 18 = 74 bytes.
  tds_u32(w, static_cast<std::uint32_t>(keys));
}

}  // namespace

// The object stays open: its mesh or camera goes inside, then the caller calls tds_end.
void tds_object_begin(TdsWriter& w, const std::string& name) {
  tds_begin(w, tds::kObject);
  tds_string(w, name);
}

void tds_vertex_list(TdsWriter& w, std::span<const TdsPoint> points) {
  tds_begin(w, tds::kVertexList);
  count16(w, points.size(), "vertices");
  for (const TdsPoint& p : points) point(w, p);
  tds_end(w);
}

// The face list stays open because the material assignments are chunks nested in it; call
// tds_face_material before the closing tds_end.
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

// `faces` holds positions in the enclosing face list, counted from 0, not vertex numbers.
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
  tds_begin(w, tds::kMeshMatrix);
  for (float f : axes) tds_f32(w, f);
  for (float f : origin) tds_f32(w, f);
  tds_end(w);
}

// The names carry no count, only their closing zeros, so an empty name still takes its one byte
// and keeps the later ones in place.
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

// The file name is a chunk inside the map's chunk: "t1.gif" takes 7 bytes with its zero, so the
// inner length is 13 and the outer 19.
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

// spot_target, hotspot and falloff are used only when `spot` is true; they go into a nested chunk,
// which makes the light 44 bytes long instead of 18.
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
  tds_begin(w, tds::kFrames);
  // The cast keeps the bits of a negative frame number, so -1 is stored as FF FF FF FF.
  tds_u32(w, static_cast<std::uint32_t>(first));
  tds_u32(w, static_cast<std::uint32_t>(last));
  tds_end(w);
}

void tds_node_id(TdsWriter& w, std::uint16_t id) {
  tds_begin(w, tds::kNodeId);
  tds_u16(w, id);
  tds_end(w);
}

void tds_node_header(TdsWriter& w, const std::string& name, std::uint16_t flags1, std::uint16_t flags2,
                     std::uint16_t parent) {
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

// Keys are written in the order given, without sorting, so the caller supplies them by rising
// frame.
void tds_position_keys(TdsWriter& w, std::span<const TdsPositionKey> keys) {
  tds_begin(w, tds::kPositionKeys);
  track_header(w, keys.size());
  for (const TdsPositionKey& k : keys) {
    key(w, k.key);
    point(w, {k.x, k.y, k.z});
  }
  tds_end(w);
}

// The angle comes before the axis in each key.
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

// Same layout as the position track, with x, y and z holding the scale factors; only the chunk id
// tells them apart.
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

// Returns a reference to the writer's own buffer, so the caller must copy the bytes if they are to
// outlive `w` or later writes to it.
const std::vector<std::uint8_t>& tds_finish(const TdsWriter& w) {
  if (!w.open.empty()) fatal_error("3DS writer: %zu chunk(s) left open\n", w.open.size());
  return w.bytes;
}

bool tds_save(const TdsWriter& w, const std::string& path) {
  // Comes before the stream is opened, since opening truncates: an unfinished writer ends here
  // with an existing file still untouched.
  const std::vector<std::uint8_t>& bytes = tds_finish(w);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
