// The scene importer: assimp reads the file, this turns its node tree into
// the show's meshes, materials, pictures and camera, and writes the 3DS.
#include "tulm-pack/scene_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "scene/tds_writer.h"
#include "tulm-pack/scene_import_internal.h"

namespace {

// Turns a scene file into a 3DS file and the GIF entries its materials need. The node tree is
// first flattened to mesh instances; their face counts rank the pictures, the ranking hands out
// entry names, and those names go into the output materials. Triangles are then moved to file
// coordinates, welded and split, and the bounds of the result feed the camera. Order matters:
// colour tiles, face counts and entries are settled before the output materials, and mesh names
// before the camera's. The stages share local vectors linked by index, -1 standing for none.
constexpr int kMaxMeshes = 640;
constexpr int kMaxMaterials = 32;
constexpr std::size_t kMaxPerMesh = 65535;  // vertices and faces: 16-bit counts
// In bytes. trimmed_name and unique_name both keep to it, so a name stays within the limit even
// after a number is added.
constexpr std::size_t kMaxName = 63;
constexpr int kPictureSide = 256;
// These two texts serve as keys in picture_of, so the materials that need a made picture share
// one. The brackets matter: loose_name knows a made picture by the opening one, and picture_label
// strips the first and last character.
constexpr const char* kMadeColours = "(the colours of the materials without a picture)";
constexpr const char* kMadeEnvironment = "(a sky above a dark ground, for the reflections)";

// ---- Materials and their pictures -------------------------------------------

enum class PictureKind { kTexture, kEnvironment };

// One picture the materials use, before it gets an entry.
struct Picture {
  // Doubles as the picture's identity: add_picture keeps one Picture per source text.
  std::string source;  // file path, "*N" (embedded), or one of the kMade texts
  PictureKind kind = PictureKind::kTexture;
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  long faces = 0;             // faces that show it
  // Stays empty for a picture that shares another's entry or stands for one of the pack; the loop
  // that writes the GIFs passes over those.
  std::string entry;          // its entry, once given
  // Also set by place_pictures on a picture left without a free entry, to the name of the entry it
  // shares. entry_of falls back to it when `entry` is empty.
  std::string pack_entry;     // --map to an entry of the pack as it is
};

struct SceneMaterial {
  std::string name;
  MaterialFacts facts;
  // 204 is 0.8 * 255, the same grey scene_import starts from when a material gives no colour.
  std::array<std::uint8_t, 3> colour{204, 204, 204};
  MaterialLook look = MaterialLook::kTexture;
  bool from_colour = false;
  int texture = -1;     // index into the pictures
  int reflection = -1;
  // Tiles are numbered row by row from the top left of the made picture; colour_tiles paints by
  // this number and tile_uv maps by it, so the two must count alike.
  int tile = -1;        // colour tile, for a texture made from its colour
  // Counted over instances, so a mesh of 100 faces under three nodes adds 300. Zero means nothing
  // shows the material, and it is then left out of the pictures and the output.
  long faces = 0;
  int out = -1;         // the 3DS material it is written as
};

// Clamps first, since colours in a file may lie outside 0..1, then rounds to nearest: 0.5 gives
// 127.5 and so 128, 1.7 gives 255.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Drops control characters (bytes below 32), takes the fallback if nothing is left, then cuts to
// kMaxName bytes. Names are not made unique here; unique_name does that afterwards.
std::string trimmed_name(std::string name, const std::string& fallback) {
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 32) clean += c;
  if (clean.empty()) clean = fallback;
  if (clean.size() > kMaxName) clean.resize(kMaxName);
  return clean;
}

// A name not yet in `taken`, made from `base` by a number if needed.
std::string unique_name(const std::string& base, std::set<std::string>& taken) {
  std::string name = base;
  // Numbers start at 2, so a second "Wood" becomes "Wood.2" and a third "Wood.3".
  for (int n = 2; taken.count(name); ++n) {
    const std::string suffix = "." + std::to_string(n);
    // The base gives way to the suffix, not the other way round: a base of 63 bytes with ".2"
    // keeps its first 61 and again makes 63. Cutting the finished name instead would lose the
    // number and the loop would not end.
    name = base.substr(0, std::min(base.size(), kMaxName - suffix.size())) + suffix;
  }
  taken.insert(name);
  return name;
}

bool decode_picture(const std::uint8_t* bytes, std::size_t size, Picture& p, std::string& error) {
  // stb_image takes the length as an int, so a larger size must be turned away before the cast.
  if (size > static_cast<std::size_t>(INT32_MAX)) {
    error = "too large";
    return false;
  }
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the file holds, so the buffer is R, G, B, A
  // and w * h * 4 bytes long; n receives the file's own channel count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &n, 4);
  if (pixels == nullptr) {
    error = std::string("not a picture that can be read (") + stbi_failure_reason() + ")";
    return false;
  }
  p.width = w;
  p.height = h;
  // Copied out because the buffer belongs to stb_image and is freed on the next line. The cast
  // comes first so that the product is reckoned in size_t and not in int.
  p.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return true;
}

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// glTF and others write file names as URIs: %20 for a blank.
std::string uri_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a % with two hex digits after it is decoded: "wood%20floor.png" becomes "wood
    // floor.png", while "100%.png" keeps its sign. The checks also make sure that stoi below gets
    // digits and cannot throw.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The picture a material names: embedded in the scene, or a file beside it.
bool load_named_picture(const aiScene& scene, const std::filesystem::path& folder, const std::string& name,
                        Picture& p, std::string& error) {
  if (const aiTexture* t = scene.GetEmbeddedTexture(name.c_str())) {
    // By assimp's convention a height of 0 marks a compressed picture file, with mWidth its length
    // in bytes rather than in pixels.
    if (t->mHeight == 0) return decode_picture(reinterpret_cast<const std::uint8_t*>(t->pcData), t->mWidth, p, error);
    p.width = static_cast<int>(t->mWidth);
    p.height = static_cast<int>(t->mHeight);
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    // Uncompressed texels lie in memory as B, G, R, A, so they are copied member by member; a
    // plain memcpy would swap red and blue.
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i) {
      const aiTexel& x = t->pcData[i];
      p.rgba[i * 4] = x.r;
      p.rgba[i * 4 + 1] = x.g;
      p.rgba[i * 4 + 2] = x.b;
      p.rgba[i * 4 + 3] = x.a;
    }
    return true;
  }
  std::string relative = name;
  // Scenes saved on Windows carry backslashes, which are not separators to std::filesystem
  // elsewhere.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::vector<std::uint8_t> bytes;
  // The name as written goes first, so a file whose real name holds a % sequence is found before
  // its decoded form is tried.
  for (const std::string& candidate : {relative, uri_decoded(relative)}) {
    const std::filesystem::path path = std::filesystem::path(candidate).is_absolute() ? std::filesystem::path(candidate) : folder / candidate;
    // The first file that opens decides: if it cannot be decoded, the error is returned and no
    // other place is tried. The "not found" text below is reached only when no candidate opened.
    if (read_file(path, bytes)) return decode_picture(bytes.data(), bytes.size(), p, error);
    // Exporters often keep only a name whose folder is elsewhere.
    if (read_file(folder / std::filesystem::path(candidate).filename(), bytes))
      return decode_picture(bytes.data(), bytes.size(), p, error);
  }
  error = "not found beside the scene";
  return false;
}

// The order of `types` is the order of preference, and only the first texture of a type is looked
// at. An empty result means the material has none of them; callers test for that.
std::string first_texture(const aiMaterial& m, std::initializer_list<aiTextureType> types) {
  for (aiTextureType type : types) {
    aiString path;
    if (m.GetTextureCount(type) > 0 && m.GetTexture(type, 0, &path) == AI_SUCCESS && path.length > 0)
      return path.C_Str();
  }
  return {};
}

// ---- Geometry -------------------------------------------------------------

// Y up (assimp's convention) to the 3DS file's Z up: a rotation about x.
ImportPoint to_file(const aiVector3D& p, bool z_up) {
  if (z_up) return {p.x, p.y, p.z};
  // Up (0, 1, 0) becomes (0, 0, 1) and (1, 2, 3) becomes (1, -3, 2). As a pure rotation it keeps
  // the winding of the faces, so only a mirroring node transform needs the corner swap in
  // scene_import.
  return {p.x, -p.z, p.y};
}

// A mesh as it will be written. points and uvs grow together in weld_vertex and have the same
// length; faces and face_material are pushed together, so one index serves both.
struct OutMesh {
  std::string name;
  std::vector<TdsPoint> points;
  std::vector<TdsUv> uvs;
  // Tells whether the mapping list is written. uvs is filled either way, with 0, 0 for corners
  // that have no coordinates.
  bool has_uvs = false;
  std::vector<TdsFace> faces;
  std::vector<int> face_material;  // output material of each face
  // Position and mapping coordinates as raw bytes, to the index of the point that holds them.
  std::unordered_map<std::string, std::uint16_t> weld;
};

std::string weld_key(const TdsPoint& p, const TdsUv& uv) {
  // -0 and 0 are the same place.
  const float values[5] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f, uv.u + 0.0f, uv.v + 0.0f};
  // The key is the 20 bytes of the five floats, so corners weld only when position and mapping
  // coordinates are exactly equal; there is no tolerance. Two corners at one place with different
  // coordinates stay two points, since a 3DS mesh has one pair of coordinates a vertex.
  return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

std::uint16_t weld_vertex(OutMesh& m, const TdsPoint& p, const TdsUv& uv) {
  // The size before the push is the index the new point will get. It must fit 16 bits, which the
  // check in scene_import's face loop sees to by starting a new mesh in time.
  auto [it, added] = m.weld.try_emplace(weld_key(p, uv), static_cast<std::uint16_t>(m.points.size()));
  if (added) {
    m.points.push_back(p);
    m.uvs.push_back(uv);
  }
  return it->second;
}

// One instance of a mesh under a node, with the node's whole transform.
struct Instance {
  // Points into the scene the Assimp::Importer owns, so an Instance is valid only while that
  // importer lives.
  const aiMesh* mesh;
  aiMatrix4x4 transform;
  std::string node_name;
};

void collect_instances(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent,
                       std::vector<Instance>& out, int depth) {
  // Bounds the recursion: nodes deeper than this are left out along with their meshes, rather than
  // letting a very deep tree exhaust the stack.
  if (depth > 256) return;
  // assimp's matrices act on column vectors, so the parent stands on the left: a point is moved by
  // the node first and by its ancestors after.
  const aiMatrix4x4 global = parent * node.mTransformation;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= scene.mNumMeshes) continue;
    // A mesh named by several nodes is pushed once for each, every time with that node's
    // transform. The 3DS gets a separate copy of the triangles for each instance.
    out.push_back({scene.mMeshes[node.mMeshes[i]], global, node.mName.C_Str()});
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i)
    if (node.mChildren[i] != nullptr) collect_instances(scene, *node.mChildren[i], global, out, depth + 1);
}

// Depth first, the first match in file order. assimp ties a camera and an animation channel to a
// node by name alone, so where names repeat the earliest node is taken.
const aiNode* find_node(const aiNode* node, const std::string& name, int depth = 0) {
  if (node == nullptr || depth > 256) return nullptr;
  if (name == node->mName.C_Str()) return node;
  for (unsigned i = 0; i < node->mNumChildren; ++i)
    if (const aiNode* n = find_node(node->mChildren[i], name, depth + 1)) return n;
  return nullptr;
}

// ---- The camera -------------------------------------------------------------

const aiNodeAnim* channel_of(const aiScene& scene, const std::string& node) {
  // Only the scene's first animation is followed; file_camera takes its tick rate from the same
  // one.
  if (scene.mNumAnimations == 0) return nullptr;
  const aiAnimation* a = scene.mAnimations[0];
  for (unsigned i = 0; i < a->mNumChannels; ++i)
    if (node == a->mChannels[i]->mNodeName.C_Str()) return a->mChannels[i];
  return nullptr;
}

template <typename Key, typename Value, typename Mix>
Value sample(const Key* keys, unsigned count, double time, Value fallback, Mix mix) {
  // Expects keys in rising time. Before the first and after the last key the end value holds;
  // between two keys `mix` gets the fraction of the way: with keys at 0 and 10, time 4 gives t =
  // 0.4. Without keys the caller's fallback stands.
  if (count == 0) return fallback;
  if (time <= keys[0].mTime) return keys[0].mValue;
  for (unsigned i = 1; i < count; ++i) {
    if (time <= keys[i].mTime) {
      const double span = keys[i].mTime - keys[i - 1].mTime;
      const float t = span > 0 ? static_cast<float>((time - keys[i - 1].mTime) / span) : 0.0f;
      return mix(keys[i - 1].mValue, keys[i].mValue, t);
    }
  }
  return keys[count - 1].mValue;
}

// A node's local transform at `time` (in the animation's ticks).
aiMatrix4x4 local_at(const aiScene& scene, const aiNode& node, double time) {
  const aiNodeAnim* ch = channel_of(scene, node.mName.C_Str());
  if (ch == nullptr) return node.mTransformation;
  aiVector3D scaling, position;
  aiQuaternion rotation;
  // The rest pose supplies what the channel leaves out: a channel with rotation keys alone keeps
  // the node's own position and scaling.
  node.mTransformation.Decompose(scaling, rotation, position);
  auto lerp = [](const aiVector3D& a, const aiVector3D& b, float t) { return a + (b - a) * t; };
  auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float t) {
    aiQuaternion out;
    aiQuaternion::Interpolate(out, a, b, t);
    // Brings the result back to unit length, so that rounding in the interpolation does not reach
    // the matrix as a slight scaling.
    return out.Normalize();
  };
  position = sample(ch->mPositionKeys, ch->mNumPositionKeys, time, position, lerp);
  rotation = sample(ch->mRotationKeys, ch->mNumRotationKeys, time, rotation, slerp);
  scaling = sample(ch->mScalingKeys, ch->mNumScalingKeys, time, scaling, lerp);
  return aiMatrix4x4(scaling, rotation, position);
}

aiMatrix4x4 global_at(const aiScene& scene, const aiNode* node, double time) {
  aiMatrix4x4 m;
  // Climbs from the node to the root, putting each ancestor's transform on the left, the same
  // order as in collect_instances but at a given time. The depth limit ends the walk as it does
  // there.
  for (int depth = 0; node != nullptr && depth < 256; node = node->mParent, ++depth) m = local_at(scene, *node, time) * m;
  return m;
}

float length(const ImportPoint& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// The camera's place in its node's frame. assimp's glTF reader copies the
// node's own translation into the camera's position, which the node's
// transform then adds a second time (the camera would stand twice as far
// from the origin, looking past the scene): there the node alone places it.
aiVector3D camera_position(const aiCamera& c, const aiNode* node, bool gltf) {
  // Other readers' positions are used as given, and a camera at its node's origin has nothing to
  // correct.
  if (!gltf || node == nullptr || c.mPosition == aiVector3D()) return c.mPosition;
  const aiMatrix4x4& m = node->mTransformation;
  // The fourth column of assimp's matrix is the translation.
  const aiVector3D own(m.a4, m.b4, m.c4);
  // Equal within a millionth of the distance, or of 1 near the origin, counts as the copied
  // translation. With the node at (0, 0, 10) and the same camera position, the result is the zero
  // vector and the camera stands at z = 10, not 20. Any other position is a real offset and is
  // kept.
  return (c.mPosition - own).Length() <= 1e-6f * std::max(1.0f, own.Length()) ? aiVector3D() : c.mPosition;
}

ImportedCamera file_camera(const aiScene& scene, const ImportBounds& bounds, bool z_up, bool gltf) {
  ImportedCamera cam;
  // The default ImportedCamera goes back with `present` not set here, and scene_import still hands
  // it on to import_camera_path.
  if (scene.mNumCameras == 0 || scene.mCameras[0] == nullptr) return cam;
  const aiCamera& c = *scene.mCameras[0];
  const aiNode* node = find_node(scene.mRootNode, c.mName.C_Str());
  const aiVector3D position = camera_position(c, node, gltf);
  cam.present = true;
  cam.name = trimmed_name(c.mName.C_Str(), "Camera");
  // The readers give the whole angle across the picture (the FBX reader the
  // file's field of view, the glTF reader its vertical one times the aspect),
  // whatever assimp's header says of half angles.
  cam.fov_degrees = c.mHorizontalFOV * 180.0f / static_cast<float>(M_PI);
  const ImportPoint centre{(bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2,
                           (bounds.min.z + bounds.max.z) / 2};
  const ImportPoint extent{bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z};
  // Works out eye and target at one moment. A file gives a direction but the 3DS camera wants a
  // point, so the target is set on the line of sight level with the middle of the scene.
  auto place = [&](double time, ImportPoint& eye, ImportPoint& target) {
    const aiMatrix4x4 g = node ? global_at(scene, node, time) : aiMatrix4x4();
    const aiVector3D e = g * position;
    // Reducing the transform to 3x3 drops the translation: a direction turns with the node but
    // must not be moved by it.
    aiVector3D d = aiMatrix3x3(g) * c.mLookAt;
    // A zero direction has no length to divide by, so the view along -z stands in.
    if (d.Length() == 0) d = aiVector3D(0, 0, -1);
    d.Normalize();
    eye = to_file(e, z_up);
    const ImportPoint dir = to_file(d, z_up);
    const ImportPoint to_centre{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
    // dir has length 1, so this is how far along the view the centre lies: a centre 10 ahead and 3
    // to the side gives 10, and the target lands 10 in front of the eye, not on the centre itself.
    float distance = to_centre.x * dir.x + to_centre.y * dir.y + to_centre.z * dir.z;
    // Taken when the centre is beside or behind the camera. Written as a negation so that a NaN
    // also ends up here. Half the diagonal of the bounds, at least 1, keeps the target apart from
    // the eye.
    if (!(distance > 0)) distance = std::max(length(extent) / 2, 1.0f);
    target = {eye.x + dir.x * distance, eye.y + dir.y * distance, eye.z + dir.z * distance};
  };
  place(0, cam.eye, cam.target);
  // Key times: those of every animated node from the camera up to the root.
  std::set<double> times;
  for (const aiNode* n = node; n != nullptr; n = n->mParent)
    if (const aiNodeAnim* ch = channel_of(scene, n->mName.C_Str())) {
      for (unsigned i = 0; i < ch->mNumPositionKeys; ++i) times.insert(ch->mPositionKeys[i].mTime);
      for (unsigned i = 0; i < ch->mNumRotationKeys; ++i) times.insert(ch->mRotationKeys[i].mTime);
    }
  // One key time alone is no motion, and the camera then stays still as placed above.
  if (times.size() >= 2) {
    // Key times are in ticks; 25 a second is assumed where the file gives no rate.
    const double ticks = scene.mAnimations[0]->mTicksPerSecond > 0 ? scene.mAnimations[0]->mTicksPerSecond : 25.0;
    // The still position becomes that of the first key, since an animation need not start at time
    // 0.
    place(*times.begin(), cam.eye, cam.target);
    for (double t : times) {
      ImportedCameraKey k;
      k.seconds = t / ticks;
      place(t, k.eye, k.target);
      cam.keys.push_back(k);
    }
  }
  return cam;
}

// ---- Pictures ---------------------------------------------------------------

std::vector<std::uint8_t> colour_tiles(const std::vector<SceneMaterial>& materials) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPictureSide) * kPictureSide * 4, 0);
  // Opaque black to begin with, so tiles no material uses stay black.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 3] = 255;
  const int per_row = kPictureSide / kColourTile;
  for (const SceneMaterial& m : materials) {
    if (m.tile < 0) continue;
    // Column and row of the tile, in pixels. tile_uv splits the number in the same way.
    const int x0 = (m.tile % per_row) * kColourTile, y0 = (m.tile / per_row) * kColourTile;
    for (int y = y0; y < y0 + kColourTile; ++y)
      for (int x = x0; x < x0 + kColourTile; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kPictureSide + x) * 4];
        p[0] = m.colour[0];
        p[1] = m.colour[1];
        p[2] = m.colour[2];
      }
  }
  return rgba;
}

// The mapping coordinates of a tile's middle (the show's v runs up the picture).
TdsUv tile_uv(int tile) {
  const int per_row = kPictureSide / kColourTile;
  // Aims at the middle of the tile so that blending with neighbouring texels does not bring in
  // another tile's colour. If kColourTile were 32, tile 9 would be column 1, row 1: u = 48 / 256 =
  // 0.1875, and v = 1 - 0.1875 = 0.8125.
  const float u = ((tile % per_row) * kColourTile + kColourTile / 2.0f) / kPictureSide;
  const float row = ((tile / per_row) * kColourTile + kColourTile / 2.0f) / kPictureSide;
  return {u, 1.0f - row};
}

std::string picture_label(const Picture& p) {
  // Must come first: a picture mapped by hand to a pack entry also has a source in brackets.
  if (!p.pack_entry.empty()) return "the pack's " + p.pack_entry;
  if (p.source.starts_with("(")) return p.source.substr(1, p.source.size() - 2);
  if (p.source.starts_with("*")) return "the picture embedded in the scene";
  return std::filesystem::path(p.source).filename().string();
}

// A loose entry's name for a picture: its own file name, as GIF.
std::string loose_name(const Picture& p, std::set<std::string>& taken) {
  std::string stem = p.source.starts_with("(") || p.source.starts_with("*")
                         ? std::string(p.kind == PictureKind::kEnvironment ? "environment" : "texture")
                         : std::filesystem::path(p.source).stem().string();
  std::string clean;
  // Anything but letters, digits, _ and - becomes _, so "old wood.png" gives "old_wood.gif".
  for (char c : stem) clean += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
  if (clean.size() > 24) clean.resize(24);
  std::string name = clean + ".gif";
  // Two pictures of the same stem, perhaps from different folders, get "wood.gif" and
  // "wood_2.gif".
  for (int n = 2; taken.count(name); ++n) name = clean + "_" + std::to_string(n) + ".gif";
  taken.insert(name);
  return name;
}

// Gives each picture its entry. Without loose entries only t1.gif and t2.gif
// (those not named on the command line) are there: the most used pictures
// take them, the others' materials share one of the same kind, and `shared`
// tells which.
void place_pictures(std::vector<Picture>& pictures, const ImportOptions& options,
                    std::vector<std::string>& messages) {
  // Indices of the pictures that need an entry; those mapped to the pack's own by hand already
  // have theirs. `pictures` itself is not reordered, as the materials refer to it by index.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(pictures.size()); ++i)
    if (pictures[i].pack_entry.empty()) order.push_back(i);
  // Most faces first. The stable sort leaves equal counts in the order the materials brought them,
  // so the same scene gives the same entries each time.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pictures[a].faces > pictures[b].faces; });
  if (options.loose) {
    // Hook for loose entries: every picture an entry of its own name.
    std::set<std::string> taken;
    for (int i : order) pictures[i].entry = loose_name(pictures[i], taken);
    return;
  }
  std::vector<std::string> free_entries;
  if (options.t1_free) free_entries.push_back("t1.gif");
  if (options.t2_free) free_entries.push_back("t2.gif");
  // An environment picture goes to t2.gif when it can, as in the show's pack.
  std::size_t next = 0;
  std::vector<int> unplaced;
  for (int i : order) {
    if (next < free_entries.size()) {
      pictures[i].entry = free_entries[next++];
    } else {
      unplaced.push_back(i);
    }
  }
  // With both entries free, the two most used pictures swap only when the first is an environment
  // and the second a texture; the texture then gets t1.gif and the environment t2.gif.
  if (free_entries.size() == 2 && order.size() >= 2 && pictures[order[0]].kind == PictureKind::kEnvironment &&
      pictures[order[1]].kind == PictureKind::kTexture)
    std::swap(pictures[order[0]].entry, pictures[order[1]].entry);
  for (int i : unplaced) {
    // Share the most used placed picture of the same kind, else any.
    int with = -1;
    // `order` is sorted by use, so the first match is the most used one.
    for (int j : order)
      if (!pictures[j].entry.empty() && pictures[j].kind == pictures[i].kind) {
        with = j;
        break;
      }
    std::string entry;
    if (with >= 0) entry = pictures[with].entry;
    else if (!order.empty() && !pictures[order[0]].entry.empty()) entry = pictures[order[0]].entry;
    else entry = pictures[i].kind == PictureKind::kEnvironment ? "t2.gif" : "t1.gif";  // both named by hand
    // Goes into pack_entry, leaving `entry` empty: the materials then name the shared entry, while
    // no second GIF is written under that name.
    pictures[i].pack_entry = entry;
  }
  if (!unplaced.empty())
    messages.push_back("the scene's materials use " + std::to_string(order.size()) + " pictures and " +
                       std::to_string(free_entries.size()) + " texture entries are free: the least used share");
}

}  // namespace

// ---- Looks ------------------------------------------------------------------

MaterialLook choose_look(const MaterialFacts& f, bool& made_from_colour) {
  // Any one of the three is enough. A material with a picture and a reflection shows both; one
  // with neither a picture nor a reflection gets a tile of its own colour, which made_from_colour
  // reports.
  const bool reflective =
      f.environment_picture || f.metallic >= kReflectiveFrom || f.reflectivity >= kReflectiveFrom;
  made_from_colour = !f.diffuse_picture && !reflective;
  if (f.diffuse_picture && reflective) return MaterialLook::kTextureWithReflection;
  if (reflective) return MaterialLook::kReflection;
  return MaterialLook::kTexture;
}

const char* material_look_name(MaterialLook look) {
  switch (look) {
    case MaterialLook::kTexture: return "texture";
    case MaterialLook::kReflection: return "reflection";
    case MaterialLook::kTextureWithReflection: return "texture with reflection";
  }
  return "texture";
}

std::vector<std::uint8_t> made_environment_picture() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPictureSide) * kPictureSide * 4);
  for (int y = 0; y < kPictureSide; ++y)
    for (int x = 0; x < kPictureSide; ++x) {
      // Seen in a sphere: the sky from white at the top to blue at the
      // horizon, a bright band, then a dark ground.
      const float t = static_cast<float>(y) / (kPictureSide - 1);
      float r, g, b;
      if (t < 0.5f) {
        const float s = t / 0.5f;
        r = 250 - 150 * s, g = 250 - 110 * s, b = 255 - 40 * s;
      } else if (t < 0.56f) {
        r = g = b = 235;
      } else {
        const float s = (t - 0.56f) / 0.44f;
        r = 90 - 70 * s, g = 80 - 62 * s, b = 70 - 55 * s;
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kPictureSide + x) * 4];
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
      p[3] = 255;
    }
  return rgba;
}

// On false, `error` holds the reason and `out` may be partly filled; out.tds is set only at the
// very end. Pictures that cannot be read cost a message and not the import, unless they were named
// by hand with --map.
bool scene_import(const std::string& path, const ImportOptions& options, ImportedScene& out, std::string& error) {
  out = ImportedScene{};
  Assimp::Importer importer;
  // Makes SortByPType drop points and lines, and FindDegenerates remove collapsed triangles
  // instead of turning them into lines. The nodes are not flattened by assimp, so the vertices
  // arrive in their mesh's own frame.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
  const aiScene* scene = importer.ReadFile(
      path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure | aiProcess_GenUVCoords |
                aiProcess_TransformUVCoords | aiProcess_FindDegenerates | aiProcess_FindInvalidData);
  if (scene == nullptr) {
    error = "cannot be read as a scene: " + std::string(importer.GetErrorString());
    return false;
  }
  // assimp can return a scene while marking it incomplete, and the code below relies on the root
  // node.
  if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
    error = "holds no complete scene";
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A file that says its up axis is Z keeps its coordinates.
  bool z_up = false;
  if (scene->mMetaData != nullptr) {
    // 1 stands for Y, assimp's convention, and holds when the file says nothing; 2 is Z.
    int up = 1;
    if (scene->mMetaData->Get("UpAxis", up) && up == 2) z_up = true;
  }

  std::vector<Instance> instances;
  collect_instances(*scene, *scene->mRootNode, aiMatrix4x4(), instances, 0);

  // Materials and what they offer.
  std::vector<SceneMaterial> materials(scene->mNumMaterials);
  std::set<std::string> material_names;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    const aiMaterial& m = *scene->mMaterials[i];
    SceneMaterial& s = materials[i];
    aiString name;
    m.Get(AI_MATKEY_NAME, name);
    // Cleaned and numbered before --map is looked up, so a second material called Wood is
    // addressed as Wood.2. Output materials reuse these names, and faces refer to them by name.
    s.name = unique_name(trimmed_name(name.C_Str(), "Material"), material_names);
    aiColor4D colour(0.8f, 0.8f, 0.8f, 1.0f);
    // Base colour (as glTF has it) goes before diffuse. When both are missing, `colour` keeps the
    // grey it was set to.
    if (m.Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS) m.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
    s.colour = {to_byte(colour.r), to_byte(colour.g), to_byte(colour.b)};
    m.Get(AI_MATKEY_METALLIC_FACTOR, s.facts.metallic);
    m.Get(AI_MATKEY_REFLECTIVITY, s.facts.reflectivity);
  }
  // Must be done before the pictures are gathered: a material with no faces is passed over there,
  // and place_pictures ranks by these counts.
  for (const Instance& in : instances)
    if (in.mesh->mMaterialIndex < materials.size()) materials[in.mesh->mMaterialIndex].faces += in.mesh->mNumFaces;

  // --map names a material by hand.
  std::map<std::string, std::string> by_hand;
  for (const auto& [material, picture] : options.material_pictures) {
    bool found = false;
    // Checked against every material, unused ones too, so a mistyped name stops the import with
    // the list of valid ones instead of being ignored.
    for (const SceneMaterial& m : materials) found = found || m.name == material;
    if (!found) {
      std::string known;
      for (const SceneMaterial& m : materials) known += (known.empty() ? "" : ", ") + m.name;
      error = "--map " + material + "=" + picture + ": the scene has no material of that name (its materials: " +
              (known.empty() ? "none" : known) + ")";
      return false;
    }
    by_hand[material] = picture;
  }

  // Every material's pictures.
  std::vector<Picture> pictures;
  std::map<std::string, int> picture_of;  // source -> index
  auto add_picture = [&](Picture p) {
    // When the source is already known the new copy is dropped and the first one's index returned,
    // so materials that use one file share one entry.
    auto [it, added] = picture_of.try_emplace(p.source, static_cast<int>(pictures.size()));
    if (added) pictures.push_back(std::move(p));
    return it->second;
  };
  int colour_tiles_used = 0;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    const aiMaterial& m = *scene->mMaterials[i];
    SceneMaterial& s = materials[i];
    // An unused material must not take one of the few texture entries, nor a colour tile.
    if (s.faces == 0) continue;
    const std::string diffuse = first_texture(m, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE});
    const std::string environment = first_texture(m, {aiTextureType_REFLECTION});
    s.facts.environment_picture = !environment.empty();
    Picture texture, reflection;
    if (auto hand = by_hand.find(s.name); hand != by_hand.end()) {
      const std::string& picture = hand->second;
      std::string lower = picture;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      texture.source = picture;
      std::string why;
      // A real file of that name in the working folder wins over the pack's entry.
      if ((lower == "t1.gif" || lower == "t2.gif") && !std::filesystem::exists(picture)) {
        texture.pack_entry = lower;
        // Materials mapped to the same entry meet under this source. The "(entry " prefix is also
        // what the closing messages look for to know a picture named by hand.
        texture.source = "(entry " + lower + ")";
      } else {
        std::vector<std::uint8_t> bytes;
        if (!read_file(picture, bytes) || !decode_picture(bytes.data(), bytes.size(), texture, why)) {
          error = "--map " + s.name + "=" + picture + ": " + (why.empty() ? "cannot be read" : why);
          return false;
        }
      }
      s.facts.diffuse_picture = true;
    } else if (!diffuse.empty()) {
      std::string why;
      // The path serves as the key, joined with the scene's folder; load_named_picture is given
      // the bare name and does its own search.
      texture.source = diffuse.starts_with("*") ? diffuse : (folder / diffuse).string();
      if (load_named_picture(*scene, folder, diffuse, texture, why)) {
        s.facts.diffuse_picture = true;
      } else {
        out.messages.push_back("material " + s.name + ": its texture " + diffuse + " is " + why +
                               "; it is taken as having none");
      }
    }
    if (!environment.empty()) {
      std::string why;
      reflection.source = environment.starts_with("*") ? environment : (folder / environment).string();
      reflection.kind = PictureKind::kEnvironment;
      if (!load_named_picture(*scene, folder, environment, reflection, why)) {
        out.messages.push_back("material " + s.name + ": its environment map " + environment + " is " + why +
                               "; the made environment picture is used");
        s.facts.environment_picture = false;
        reflection = Picture{};
        s.facts.reflectivity = 1;  // it asked to reflect
      }
    }
    // Comes after both pictures have been tried, because a failed load changes the facts the look
    // is chosen from.
    s.look = choose_look(s.facts, s.from_colour);
    if (s.facts.diffuse_picture) s.texture = add_picture(std::move(texture));
    if (s.look != MaterialLook::kTexture) {
      // Reflective without a usable map of its own. The picture is built anew for each such
      // material, but add_picture keeps just the first.
      if (reflection.rgba.empty()) {
        reflection.source = kMadeEnvironment;
        reflection.kind = PictureKind::kEnvironment;
        reflection.rgba = made_environment_picture();
        reflection.width = reflection.height = kPictureSide;
      }
      s.reflection = add_picture(std::move(reflection));
    }
    if (s.from_colour) {
      if (colour_tiles_used < (kPictureSide / kColourTile) * (kPictureSide / kColourTile)) {
        s.tile = colour_tiles_used++;
      } else {
        s.tile = 0;  // more colours than tiles: the first colour's
        out.messages.push_back("material " + s.name + ": more colour-only materials than the made picture has " +
                               "tiles; it takes the first one's colour");
      }
      // Added without pixels: they depend on the tiles of all materials and are painted after this
      // loop.
      Picture made;
      made.source = kMadeColours;
      s.texture = add_picture(std::move(made));
    }
    // Adds up over the materials that share the picture; place_pictures ranks by the sum, so this
    // has to be complete before it runs.
    if (s.texture >= 0) pictures[s.texture].faces += s.faces;
    if (s.reflection >= 0) pictures[s.reflection].faces += s.faces;
  }
  if (picture_of.count(kMadeColours)) {
    Picture& made = pictures[picture_of[kMadeColours]];
    made.rgba = colour_tiles(materials);
    made.width = made.height = kPictureSide;
  }

  // Entries for the pictures, and what is shared.
  place_pictures(pictures, options, out.messages);

  // Output materials: one for each of the file's, unless there are more than
  // the show takes; then one for each look and pictures.
  struct OutMaterial {
    std::string name, texture_file, reflection_file;
    std::array<std::uint8_t, 3> colour;
  };
  std::vector<OutMaterial> out_materials;
  // The name the 3DS uses for a picture, whether it has an entry of its own or borrows one; empty
  // for index -1, and then no map is written.
  auto entry_of = [&](int picture) {
    if (picture < 0) return std::string();
    return pictures[picture].entry.empty() ? pictures[picture].pack_entry : pictures[picture].entry;
  };
  int used_materials = 0;
  for (const SceneMaterial& s : materials) used_materials += s.faces > 0;
  const bool merge_materials = used_materials > kMaxMaterials;
  // Keyed by texture and reflection entry. Colour-only materials can share one output material
  // without losing their colours, since those come from the tile their mapping coordinates point
  // at. The first material of a group gives its name and colour.
  std::map<std::pair<std::string, std::string>, int> by_look;
  for (SceneMaterial& s : materials) {
    if (s.faces == 0) continue;
    const std::string t = entry_of(s.texture), r = entry_of(s.reflection);
    if (merge_materials) {
      auto [it, added] = by_look.try_emplace({t, r}, static_cast<int>(out_materials.size()));
      if (added) out_materials.push_back({s.name, t, r, s.colour});
      s.out = it->second;
    } else {
      s.out = static_cast<int>(out_materials.size());
      out_materials.push_back({s.name, t, r, s.colour});
    }
    ImportedMaterial im{s.name, s.look, t, r, s.from_colour};
    out.materials.push_back(im);
  }
  if (merge_materials)
    out.messages.push_back("the scene has " + std::to_string(used_materials) + " materials, the show takes " +
                           std::to_string(kMaxMaterials) + ": they are merged by look and picture into " +
                           std::to_string(out_materials.size()));

  // Meshes: every instance's triangles in file coordinates, welded, split
  // at the per-mesh limits.
  std::vector<OutMesh> meshes;
  std::set<std::string> mesh_names;
  // Above the limit the instances are gathered into one mesh per output material, so mesh names
  // then come from the materials and not from the nodes.
  const bool merge_meshes = instances.size() > static_cast<std::size_t>(kMaxMeshes);
  std::map<int, int> mesh_of_material;  // when merging: output material -> current mesh
  std::map<std::string, int> splits;    // instance name -> meshes it became beyond the first
  for (const Instance& in : instances) {
    const aiMesh& mesh = *in.mesh;
    if (mesh.mMaterialIndex >= materials.size()) continue;
    const SceneMaterial& mat = materials[mesh.mMaterialIndex];
    // A negative determinant means the transform mirrors, as a scale of -1 on one axis does; two
    // such axes cancel out and give a positive one.
    const bool mirrored = in.transform.Determinant() < 0;
    // For a colour tile the file's own coordinates are ignored: they would wander over other
    // materials' tiles.
    const bool has_uvs = mesh.HasTextureCoords(0) && mat.tile < 0;
    if (mirrored && mesh.mNumFaces > 0) ++out.mirrored_meshes;
    const std::string base = trimmed_name(mesh.mName.length ? mesh.mName.C_Str() : in.node_name,
                                          in.node_name.empty() ? "Mesh" : in.node_name);
    const std::string instance_name = trimmed_name(in.node_name.empty() ? base : in.node_name, base);
    int current = -1;
    auto start_mesh = [&](const std::string& name) {
      meshes.push_back(OutMesh{});
      meshes.back().name = unique_name(name, mesh_names);
      meshes.back().has_uvs = has_uvs || mat.tile >= 0;
      return static_cast<int>(meshes.size()) - 1;
    };
    if (merge_meshes) {
      auto it = mesh_of_material.find(mat.out);
      current = it != mesh_of_material.end() ? it->second : start_mesh(out_materials[mat.out].name);
      mesh_of_material[mat.out] = current;
    } else {
      current = start_mesh(instance_name);
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      // What is not a triangle is skipped here as well, so the corner array below can count on
      // three indices.
      if (face.mNumIndices != 3) continue;
      // Tested before the face is added, for the worst case of three new points: at 65532 points
      // it still goes in and makes 65535 at most, at 65533 a new mesh begins. Indices therefore
      // stay at 65534 or below and fit 16 bits.
      if (meshes[current].faces.size() >= kMaxPerMesh || meshes[current].points.size() + 3 > kMaxPerMesh) {
        current = start_mesh(meshes[current].name);
        // Later instances of the same material must go on filling the new mesh and not the full
        // one.
        if (merge_meshes) mesh_of_material[mat.out] = current;
        ++splits[instance_name];
      }
      OutMesh& m = meshes[current];
      std::array<std::uint16_t, 3> corner{};
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const unsigned index = face.mIndices[k];
        // An index past the vertex list drops the whole face; reading it would go beyond the
        // array.
        if (index >= mesh.mNumVertices) {
          inside = false;
          break;
        }
        // The node's transform acts in the file's own axes, so the turn to Z up has to come after
        // it.
        const ImportPoint p = to_file(in.transform * mesh.mVertices[index], z_up);
        TdsUv uv{0, 0};
        if (mat.tile >= 0) uv = tile_uv(mat.tile);
        else if (has_uvs) uv = {mesh.mTextureCoords[0][index].x, mesh.mTextureCoords[0][index].y};
        corner[k] = weld_vertex(m, {p.x, p.y, p.z}, uv);
      }
      if (!inside) continue;
      // A mirroring frame turns the winding: turn it back.
      if (mirrored) std::swap(corner[1], corner[2]);
      m.faces.push_back({corner[0], corner[1], corner[2], 0});
      m.face_material.push_back(mat.out);
    }
  }
  // A mesh is begun for an instance before its faces are seen, so one without usable triangles
  // leaves an empty entry. Positions in `meshes` shift here, and the indices in mesh_of_material
  // must not be used from this point on.
  std::erase_if(meshes, [](const OutMesh& m) { return m.faces.empty(); });
  if (meshes.empty()) {
    error = "holds no triangles";
    return false;
  }
  if (merge_meshes)
    out.messages.push_back("the scene has " + std::to_string(instances.size()) + " meshes, the show takes " +
                           std::to_string(kMaxMeshes) + ": they are merged, one mesh per material, into " +
                           std::to_string(meshes.size()));
  for (const auto& [name, extra] : splits)
    out.messages.push_back("mesh " + name + " is larger than the show's 65535 vertices or faces a mesh: split into " +
                           std::to_string(extra + 1) + " meshes");
  // Can still happen below the merging limit, when large meshes split: 640 instances of which one
  // splits in two make 641. Merging is not tried again at this stage.
  if (meshes.size() > static_cast<std::size_t>(kMaxMeshes)) {
    error = "holds " + std::to_string(meshes.size()) + " meshes after splitting, more than the show's " +
            std::to_string(kMaxMeshes);
    return false;
  }

  // Bounds.
  bool first = true;
  for (const OutMesh& m : meshes)
    for (const TdsPoint& p : m.points) {
      // The first point sets both corners, so a scene far from the origin does not have the origin
      // drawn into its bounds.
      if (first) out.bounds.min = out.bounds.max = {p.x, p.y, p.z};
      first = false;
      out.bounds.min = {std::min(out.bounds.min.x, p.x), std::min(out.bounds.min.y, p.y),
                        std::min(out.bounds.min.z, p.z)};
      out.bounds.max = {std::max(out.bounds.max.x, p.x), std::max(out.bounds.max.y, p.y),
                        std::max(out.bounds.max.z, p.z)};
    }

  // The camera.
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Told by the file's extension, for the correction camera_position makes for that reader.
  const bool gltf = extension == ".gltf" || extension == ".glb";
  const ImportedCamera camera = options.ignore_file_camera ? ImportedCamera{} : file_camera(*scene, out.bounds, z_up, gltf);
  if (options.ignore_file_camera && scene->mNumCameras > 0)
    out.messages.push_back("camera: the scene's own camera is left out (--no-file-camera)");
  if (!import_camera_path(out.bounds, camera, options, out.camera, out.messages, error)) return false;
  if (out.camera.name.empty()) out.camera.name = "Camera";
  // Shares the name set of the meshes because both are written as named objects: with a mesh
  // called Camera the camera becomes Camera.2. The keyframer tracks below use the final name.
  out.camera.name = unique_name(trimmed_name(out.camera.name, "Camera"), mesh_names);

  // The pictures' entries.
  for (const Picture& p : pictures) {
    // Shared entries and the pack's own have no GIF to make here.
    if (p.entry.empty()) continue;
    ImportedPicture ip;
    ip.entry = p.entry;
    std::string message;
    if (!texture_to_entry(p.rgba, p.width, p.height, p.entry, options.palette, ip.gif, message)) {
      error = p.entry + " from " + picture_label(p) + ": " + message;
      return false;
    }
    out.messages.push_back(p.entry + " made from " + picture_label(p) + (message.empty() ? "" : ": " + message));
    // The pixels as read, before texture_to_entry, for callers that ask for them.
    if (options.keep_pixels) {
      ip.width = p.width;
      ip.height = p.height;
      ip.rgba = p.rgba;
    }
    out.pictures.push_back(std::move(ip));
  }
  // Which material takes which picture, in the order of the file.
  for (const SceneMaterial& s : materials) {
    if (s.faces == 0) continue;
    std::string text = "material " + s.name + ": " + material_look_name(s.look);
    // A picture without an entry of its own is shared (or, by hand, the pack's).
    auto how = [&](int picture) {
      const Picture& p = pictures[picture];
      if (!p.entry.empty() || p.source.starts_with("(entry ")) return std::string();
      return " (its own picture, " + picture_label(p) + ", has no entry left: it shares " + entry_of(picture) + ")";
    };
    if (s.texture >= 0) {
      text += ", texture " + entry_of(s.texture);
      if (s.from_colour)
        text += " (no picture of its own: a texture of its colour " + std::to_string(s.colour[0]) + "," +
                std::to_string(s.colour[1]) + "," + std::to_string(s.colour[2]) + ")";
      text += how(s.texture);
    }
    if (s.reflection >= 0) text += ", reflection " + entry_of(s.reflection) + how(s.reflection);
    out.messages.push_back(text);
  }

  // The 3DS file.
  TdsWriter w;
  const TdsNodeForm form = TdsObjectNodeForm;
  // A global setting of the writer, put back after the file is closed. There is no return in
  // between; one added here would leave the changed form to later users of the writer.
  TdsObjectNodeForm = TdsNodeForm::kNamed;  // small: other readers still find each mesh
  // Chunks nest: each begin, tds_object_begin included, needs its tds_end in reverse order.
  // Materials are written ahead of the meshes that name them.
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  for (const OutMaterial& m : out_materials) {
    tds_begin(w, tds::kMaterial);
    tds_material_name(w, m.name);
    tds_colour_bytes(w, tds::kDiffuseColour, m.colour[0], m.colour[1], m.colour[2]);
    // Shading 3 (Phong): the show draws it textured; 2 would be an outline.
    tds_shading(w, 3);
    if (!m.texture_file.empty()) tds_map(w, tds::kTextureMap, m.texture_file);
    if (!m.reflection_file.empty()) tds_map(w, tds::kReflectionMap, m.reflection_file);
    tds_end(w);
  }
  for (const OutMesh& m : meshes) {
    tds_object_begin(w, m.name);
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, m.points);
    if (m.has_uvs) tds_mapping_list(w, m.uvs);
    tds_face_list_begin(w, m.faces);
    // Faces gathered by output material, each group written under the material's name. A mesh
    // built above holds one material, so there is one group. The cast is in range because a mesh
    // has at most 65535 faces, the last of index 65534.
    std::map<int, std::vector<std::uint16_t>> groups;
    for (std::size_t f = 0; f < m.faces.size(); ++f) groups[m.face_material[f]].push_back(static_cast<std::uint16_t>(f));
    for (const auto& [material, faces] : groups) tds_face_material(w, out_materials[material].name, faces);
    tds_end(w);  // face list
    tds_end(w);  // triangle mesh
    tds_end(w);  // object
    out.triangle_count += static_cast<long>(m.faces.size());
    out.vertex_count += static_cast<long>(m.points.size());
  }
  out.mesh_count = static_cast<int>(meshes.size());
  const CameraPlan& c = out.camera;
  tds_object_begin(w, c.name);
  tds_camera(w, {c.eye.x, c.eye.y, c.eye.z}, {c.target.x, c.target.y, c.target.z}, 0, c.fov_degrees);
  tds_end(w);
  tds_end(w);  // editor
  // Without keys for both eye and target the camera stands still and the file has no keyframer
  // part.
  if (!c.eye_keys.empty() && !c.target_keys.empty()) {
    tds_begin(w, tds::kKeyframer);
    tds_frames(w, 0, static_cast<std::uint32_t>(c.last_frame));
    std::vector<TdsPositionKey> eyes, targets;
    for (const FrameKey& k : c.eye_keys)
      eyes.push_back({tds_key(static_cast<std::uint32_t>(k.frame)), k.point.x, k.point.y, k.point.z});
    for (const FrameKey& k : c.target_keys)
      targets.push_back({tds_key(static_cast<std::uint32_t>(k.frame)), k.point.x, k.point.y, k.point.z});
    tds_begin(w, tds::kCameraTrack);
    tds_node_header(w, c.name);
    tds_position_keys(w, eyes);
    tds_end(w);
    // The target has a track of its own under the camera's name; the kind of chunk tells the two
    // apart.
    tds_begin(w, tds::kCameraTargetTrack);
    tds_node_header(w, c.name);
    tds_position_keys(w, targets);
    tds_end(w);
    tds_end(w);  // keyframer
  }
  tds_end(w);  // main
  TdsObjectNodeForm = form;
  out.tds = tds_finish(w);
  // Put in front of the messages gathered on the way, as the counts are known only now.
  out.messages.insert(out.messages.begin(),
                      "imported " + std::to_string(out.mesh_count) + " meshes, " + std::to_string(out.triangle_count) +
                          " triangles, " + std::to_string(out.vertex_count) + " vertices, " +
                          std::to_string(out.materials.size()) + " materials" +
                          (out.mirrored_meshes ? ", " + std::to_string(out.mirrored_meshes) +
                                                     " mirrored meshes turned the right way"
                                               : ""));
  return true;
}
