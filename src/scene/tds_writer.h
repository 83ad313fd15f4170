// Writer for 3DS chunk files: used by the show's content generator to make the
// scene, by tulm-pack to write the scenes it imports, and by the tests to make
// small scene files.
//
// All values are written in the file's own coordinates (the raw 3DS values).
// The show's reader maps a file point (x, y, z) to (x, -z, -y) and stores face
// corners in the order a, c, b; nothing here does that mapping.
//
// Chunks nest: tds_begin opens a chunk, tds_end closes the innermost open one
// and writes its length (header included). The helpers below open and close
// their own chunks; those named *_begin leave the chunk open for sub-chunks and
// must be closed with tds_end. All numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Chunk identifiers the show's reader knows.
namespace tds {
constexpr std::uint16_t kMain = 0x4D4D;
constexpr std::uint16_t kEditor = 0x3D3D;          // object mesh section
constexpr std::uint16_t kObject = 0x4000;          // name, then sub-chunks
constexpr std::uint16_t kTriMesh = 0x4100;
constexpr std::uint16_t kVertexList = 0x4110;
constexpr std::uint16_t kFaceList = 0x4120;
constexpr std::uint16_t kFaceMaterial = 0x4130;
constexpr std::uint16_t kMappingList = 0x4140;
constexpr std::uint16_t kSmoothGroups = 0x4150;
constexpr std::uint16_t kMeshMatrix = 0x4160;
constexpr std::uint16_t kBoxMapping = 0x4190;
constexpr std::uint16_t kLight = 0x4600;
constexpr std::uint16_t kSpotlight = 0x4610;
constexpr std::uint16_t kCamera = 0x4700;
constexpr std::uint16_t kMaterial = 0xAFFF;
constexpr std::uint16_t kMaterialName = 0xA000;
constexpr std::uint16_t kAmbientColour = 0xA010;
constexpr std::uint16_t kDiffuseColour = 0xA020;
constexpr std::uint16_t kSpecularColour = 0xA030;
constexpr std::uint16_t kShading = 0xA100;
constexpr std::uint16_t kTextureMap = 0xA200;
constexpr std::uint16_t kReflectionMap = 0xA220;
constexpr std::uint16_t kBumpMap = 0xA230;
constexpr std::uint16_t kMapFileName = 0xA300;
constexpr std::uint16_t kColourFloat = 0x0010;
constexpr std::uint16_t kColourByte = 0x0011;
constexpr std::uint16_t kKeyframer = 0xB000;
constexpr std::uint16_t kObjectTrack = 0xB002;
constexpr std::uint16_t kCameraTrack = 0xB003;
constexpr std::uint16_t kCameraTargetTrack = 0xB004;
constexpr std::uint16_t kFrames = 0xB008;
constexpr std::uint16_t kNodeHeader = 0xB010;
constexpr std::uint16_t kPivot = 0xB013;
constexpr std::uint16_t kPositionKeys = 0xB020;
constexpr std::uint16_t kRotationKeys = 0xB021;
constexpr std::uint16_t kScaleKeys = 0xB022;
constexpr std::uint16_t kFovKeys = 0xB023;
constexpr std::uint16_t kRollKeys = 0xB024;
constexpr std::uint16_t kNodeId = 0xB030;
constexpr std::uint16_t kNoParent = 0xFFFF;
}  // namespace tds

// How much the keyframer's object nodes carry (see tds_object_nodes).
enum class TdsNodeForm {
  kNone,    // no object nodes
  kNamed,   // the node header alone: other readers find the mesh, in its local frame
  kPlaced,  // the header, and one still key for each of position, rotation and
            // scale that differs from the world's frame
  kFull,    // what modellers write: node number, header, pivot, and still
            // position, rotation and scale keys
};
// The form every writer uses when it closes a keyframer section. Plain
// setting, read at that moment; kFull unless a caller chose otherwise.
extern TdsNodeForm TdsObjectNodeForm;

// A mesh the writer has written, as its object node needs it.
struct TdsMeshFrame {
  std::string name;
  std::array<float, 9> axes{1, 0, 0, 0, 1, 0, 0, 0, 1};  // local X, Y, Z axes
  std::array<float, 3> origin{0, 0, 0};
};

struct TdsWriter {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> open;  // start offsets of the open chunks
  // What the keyframer's object nodes are made from, noted while writing.
  std::string object_name;              // name of the last object block
  std::vector<TdsMeshFrame> meshes;     // every triangle mesh, in file order
  std::vector<std::string> node_names;  // meshes that already have an object node
  std::uint32_t first_frame = 0;        // from the frames chunk
  std::uint16_t next_node_id = 0;       // one past the highest node number written
};

struct TdsPoint {
  float x, y, z;
};

struct TdsFace {
  std::uint16_t a, b, c;
  std::uint16_t flags;  // bit 3: wraps in u, bit 4: wraps in v
};

struct TdsUv {
  float u, v;
};

// The common part of a key: the frame number and, for every bit set in
// `flags`, one float taken from params[bit] (bit 0 tension, 1 continuity,
// 2 bias, 3 ease to, 4 ease from; bits 5-15 have no name but still carry a
// float each).
struct TdsKey {
  std::uint32_t frame;
  std::uint16_t flags;
  std::array<float, 16> params;
};

struct TdsPositionKey {
  TdsKey key;
  float x, y, z;
};

struct TdsRotationKey {
  TdsKey key;
  float angle;  // radians
  float ax, ay, az;
};

struct TdsRollKey {
  TdsKey key;
  float angle;  // degrees
};

// Raw writes.
void tds_u8(TdsWriter& w, std::uint8_t value);
void tds_u16(TdsWriter& w, std::uint16_t value);
void tds_u32(TdsWriter& w, std::uint32_t value);
void tds_f32(TdsWriter& w, float value);
void tds_bytes(TdsWriter& w, std::span<const std::uint8_t> data);
// A zero-terminated string.
void tds_string(TdsWriter& w, const std::string& text);

// Opens a chunk (writes its header with a length to be filled in).
void tds_begin(TdsWriter& w, std::uint16_t id);
// Closes the innermost open chunk and writes its length.
void tds_end(TdsWriter& w);
// A chunk with the given own data and no sub-chunks.
void tds_chunk(TdsWriter& w, std::uint16_t id, std::span<const std::uint8_t> data);

// Mesh chunks.
void tds_object_begin(TdsWriter& w, const std::string& name);  // 4000
void tds_vertex_list(TdsWriter& w, std::span<const TdsPoint> points);  // 4110
// 4120: face data; sub-chunks (face material groups) may follow before tds_end.
void tds_face_list_begin(TdsWriter& w, std::span<const TdsFace> faces);
void tds_face_material(TdsWriter& w, const std::string& material, std::span<const std::uint16_t> faces);  // 4130
void tds_mapping_list(TdsWriter& w, std::span<const TdsUv> uvs);  // 4140
// 4160: the local X, Y, Z axes (three floats each), then the local origin.
void tds_mesh_matrix(TdsWriter& w, const std::array<float, 9>& axes, const std::array<float, 3>& origin);
// 4190: one material name per side (side 1..6); "DEFAULT" assigns nothing.
// Write it inside the face list (after tds_face_list_begin, before its
// tds_end), where other 3DS tools look for it; the show's reader also takes it
// directly in the triangle mesh after the face list.
void tds_box_mapping(TdsWriter& w, const std::array<std::string, 6>& materials);

// Material chunks. A material block is tds_begin(w, tds::kMaterial) ... tds_end.
void tds_material_name(TdsWriter& w, const std::string& name);  // A000
void tds_shading(TdsWriter& w, std::uint16_t shading);          // A100
// A map block (tds::kTextureMap, kBumpMap or kReflectionMap) holding one file name.
void tds_map(TdsWriter& w, std::uint16_t block_id, const std::string& file_name);
// A colour block (e.g. tds::kDiffuseColour) holding one byte colour chunk.
void tds_colour_bytes(TdsWriter& w, std::uint16_t block_id, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void tds_colour_float(TdsWriter& w, std::uint16_t block_id, float r, float g, float b);

// 4700: inside an object block, whose name is the camera's name.
void tds_camera(TdsWriter& w, const TdsPoint& eye, const TdsPoint& target, float bank_degrees, float lens);
// 4600 with a 4610 spotlight inside when `spot` is set.
void tds_light(TdsWriter& w, const TdsPoint& position, bool spot, const TdsPoint& spot_target, float hotspot,
               float falloff);

// Keyframer chunks. A keyframer section is tds_begin(w, tds::kKeyframer) ...
// tds_end; a track block is tds_begin(w, tds::kCameraTrack) (or
// kCameraTargetTrack, kObjectTrack) ... tds_end.
void tds_frames(TdsWriter& w, std::int32_t first, std::int32_t last);  // B008
void tds_node_id(TdsWriter& w, std::uint16_t id);                     // B030
void tds_node_header(TdsWriter& w, const std::string& name, std::uint16_t flags1 = 0, std::uint16_t flags2 = 0,
                     std::uint16_t parent = tds::kNoParent);  // B010
void tds_pivot(TdsWriter& w, const TdsPoint& pivot);          // B013
void tds_position_keys(TdsWriter& w, std::span<const TdsPositionKey> keys);  // B020
void tds_rotation_keys(TdsWriter& w, std::span<const TdsRotationKey> keys);  // B021
void tds_scale_keys(TdsWriter& w, std::span<const TdsPositionKey> keys);     // B022
void tds_roll_keys(TdsWriter& w, std::span<const TdsRollKey> keys);          // B024
// A key of frame `frame` with no parameters.
TdsKey tds_key(std::uint32_t frame);

// Object nodes. Other 3D software places a mesh through the keyframer: a file
// whose keyframer holds nodes (a camera's, say) but none for a mesh leaves that
// mesh out. So when a keyframer section is closed, every mesh written so far
// that has no object node of its name gets one, in TdsObjectNodeForm, with its
// still keys at the first frame: the position, rotation and scale of its mesh
// matrix, so that node and mesh matrix put the vertices where the file has
// them. The show's reader drops object nodes. tds_object_nodes writes the
// missing nodes at once, into the open keyframer section (for a caller that
// wants them before its own tracks); those are not written again.
void tds_object_nodes(TdsWriter& w);
// One object node (B002) for `mesh` in `form`, whatever was written before.
void tds_object_node(TdsWriter& w, const TdsMeshFrame& mesh, TdsNodeForm form);
// The keyframer rotation (angle in radians, axis) and the scale of a mesh
// matrix's axes. A 3DS rotation key turns the other way round from the
// right-handed angle about its axis, so the angle is the negated one.
struct TdsFrameKeys {
  float angle;
  float ax, ay, az;
  float sx, sy, sz;
};
TdsFrameKeys tds_frame_keys(const std::array<float, 9>& axes);

// The finished file. Every chunk must be closed; an open one ends the program
// with a message, since the file would carry a wrong length.
const std::vector<std::uint8_t>& tds_finish(const TdsWriter& w);
// Writes the finished file to `path`; false when it cannot be written.
bool tds_save(const TdsWriter& w, const std::string& path);
