// Importing a person's scene: any file the assimp library reads (glTF 2
// .gltf/.glb, OBJ, FBX, Collada, PLY, 3DS, ...) becomes the show's 3DS scene,
// with the pictures its materials need.
//
// What the show's 3DS gets:
// - triangles only (polygons are cut, points and lines dropped), every node's
//   transform applied to its meshes' vertices; a node whose frame mirrors
//   (determinant below 0) has its faces' winding turned, so that no face turns
//   its back to the camera for it;
// - vertices welded: corners at the same place with the same mapping
//   coordinates share one vertex (the show's normals are summed per vertex);
// - mapping coordinates as the file has them;
// - the show's limits: up to 640 meshes (more are merged, one mesh per
//   material), 32 materials (more are merged by look and picture), 65535
//   vertices and faces per mesh (larger meshes are split); each is said;
// - every material one of the show's looks (see MaterialLook);
// - a camera, and a camera path when the camera module gives one.
//
// Coordinates: everything here is in the 3DS file's own coordinates, Z up
// (files read by assimp are Y up and are turned, a rotation, so nothing is
// mirrored by it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tulm-pack/camera_path.h"

struct ImportPoint {
  float x = 0, y = 0, z = 0;
};

// The scene's extent after its transforms, in file coordinates.
struct ImportBounds {
  ImportPoint min, max;
};

// ---- The camera (import_camera.cpp) ---------------------------------------
// The importer hands over what the file says about its camera; the camera
// path module (camera_path.h) turns it into the camera the show gets and the
// keys of its path.

// A key of the file's own animated camera, in seconds of the file's time.
struct ImportedCameraKey {
  double seconds = 0;
  ImportPoint eye, target;
};

// The file's first camera, if it has one.
struct ImportedCamera {
  bool present = false;
  std::string name;
  ImportPoint eye, target;  // target: along the view direction, at the
                            // distance of the scene's centre
  float fov_degrees = 0;    // horizontal field of view
  std::vector<ImportedCameraKey> keys;  // empty for a camera that does not move
};

// The camera the show gets.
struct CameraPlan {
  std::string name;  // the camera object's name in the 3DS
  ImportPoint eye, target;
  float fov_degrees = 0;
  // The path in keyframe frames, 0..last_frame (camera_path.h): empty for a
  // camera that does not move.
  std::vector<FrameKey> eye_keys, target_keys;
  std::int32_t last_frame = 0;
};

struct ImportOptions;

// The camera and its path for a scene of `bounds`, the file's camera and
// the options' camera keys and music length. Adds to `messages` what build
// should say about it. False, with `error`, when no path can be made.
bool import_camera_path(const ImportBounds& bounds, const ImportedCamera& camera, const ImportOptions& options,
                        CameraPlan& plan, std::vector<std::string>& messages, std::string& error);

// ---- The pictures (import_pictures.cpp) -----------------------------------
// A texture's pixels (rows top to bottom, 4 bytes R, G, B, A a pixel) as the
// pack's picture entry `entry_name` through the picture converter
// (picture_import.h): a 256x256 GIF in `palette` (768 bytes), dithered and
// fitted into the entry's slot (any size for a loose picture).
// False, with the reason in `message`, when it cannot be made; on success
// `message` says what the picture became.
bool texture_to_entry(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& entry_name,
                      const std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& gif_bytes,
                      std::string& message);

// ---- The importer -----------------------------------------------------------

enum class MaterialLook {
  kTexture,                // a diffuse (base colour) picture
  kReflection,             // metallic or reflective, or an environment map
  kTextureWithReflection,  // both
};
const char* material_look_name(MaterialLook look);

struct ImportOptions {
  // --map MATERIAL=PICTURE: the picture a material takes, by hand. PICTURE is
  // a picture file, or t1.gif / t2.gif for the pack's entry as it is.
  std::vector<std::pair<std::string, std::string>> material_pictures;
  // The texture entries the importer may fill: those not named on the
  // command line. A material whose picture gets no entry of its own shares
  // one, and build says so.
  bool t1_free = true, t2_free = true;
  // Each picture as a loose entry of its own name instead of t1/t2 (for a
  // data folder that holds loose files).
  bool loose = false;
  // The pack's palette, 768 bytes, for the pictures.
  std::vector<std::uint8_t> palette;
  // Keep each picture's pixels beside its GIF (ImportedPicture::rgba), for a
  // palette made from them afterwards (--make-palette).
  bool keep_pixels = false;
  // --camera-keys: the path when the file's camera does not move.
  std::vector<CameraKey> camera_keys;
  // The music's length in seconds of show time, 0 when unknown: the camera
  // path lasts past it.
  double music_seconds = 0;
  // --no-file-camera: the file's own camera is left out, as if it had none
  // (the path is then --camera-keys or an orbit around the bounds).
  bool ignore_file_camera = false;
};

// A picture entry the import made.
struct ImportedPicture {
  std::string entry;  // t1.gif, t2.gif, or with `loose` a name of its own
  std::vector<std::uint8_t> gif;
  // With ImportOptions::keep_pixels: the pixels it was made from (R, G, B,
  // A a pixel), so that it can be made again in another palette.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// How one of the file's materials ended up.
struct ImportedMaterial {
  std::string name;
  MaterialLook look = MaterialLook::kTexture;
  std::string texture_entry;     // empty when the look has no texture
  std::string reflection_entry;  // empty when the look has no reflection
  bool from_colour = false;      // its texture was made from its colour
};

struct ImportedScene {
  std::vector<std::uint8_t> tds;  // the show's 3DS file
  std::vector<ImportedPicture> pictures;
  std::vector<ImportedMaterial> materials;
  std::vector<std::string> messages;  // what build says, in order
  int mesh_count = 0;      // meshes written
  long triangle_count = 0;
  long vertex_count = 0;   // after welding
  int mirrored_meshes = 0; // mesh instances whose winding was turned
  ImportBounds bounds;
  CameraPlan camera;
};

// Imports the scene file at `path`. False, with `error` saying why in plain
// words, when the file cannot be read as a scene or holds no triangles.
bool scene_import(const std::string& path, const ImportOptions& options, ImportedScene& out, std::string& error);
