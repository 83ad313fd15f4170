// The 3DS reader: fills a Scene and a TrackList from a 3DS chunk file.
//
// What it takes from the file: meshes (vertex list, face list, face material
// groups, mapping coordinates or a box mapping, the mesh matrix), materials
// (name, shading, texture, bump and reflection map file names), cameras, and
// the keyframer's frame range with the position keys of camera and camera
// target tracks. Lights are walked but not kept; everything else is skipped.
// File coordinates (x, y, z) are stored as (x, -z, -y), face corners in the
// order a, c, b (see scene.h).
//
// A damaged file never makes the reader look outside the bytes it was given:
// a chunk cut short is read as far as its bytes go (a vertex list keeps its
// stated count, the missing vertices at the origin), a chunk whose length
// runs past its parent ends the parent's walk, and unknown chunks are skipped
// whole. The reader does not return (fatal_error) for:
//   - a position, mesh matrix, camera or camera key that is not a finite number;
//   - a mapping list whose count differs from its mesh's vertex count;
//   - running out of memory.
// A material name that matches no material (face groups, box mappings) and
// a box mapping's bounds are noted in MessageBuffer (base/messages.h).
//
// Limits a caller meets:
//   - names (objects, materials, map files, tracks) keep at most
//     k3dsMaxNameBytes bytes; the rest of a longer name is read as the data
//     that follows it;
//   - chunks nested deeper than k3dsMaxChunkNesting levels are skipped with
//     their contents;
//   - lists hold at most 65535 vertices, faces or mapping coordinates (their
//     counts are 16 bits); a face naming a vertex the mesh lacks is dropped;
//   - meshes and cameras beyond the Scene's capacities (scene_create),
//     materials beyond kMaterialCapacity and camera tracks beyond
//     kTrackCapacity are dropped with everything the file gives for them.
// The records the reader adds come from base/memory.h and are kept until
// the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct Scene;
struct TrackList;

constexpr std::size_t k3dsMaxNameBytes = 127;
// Real files nest about six levels deep; the bound keeps a hostile file from
// driving the walk's recursion.
constexpr int k3dsMaxChunkNesting = 32;

// Loads the pack entry `path` (pack/pack.h) into `scene` and `tracks`.
// Returns 1 when the entry was opened and walked, -1 when `path` is null or
// the pack holds no entry of that name (the pack prints its miss message).
// Errors inside the file do not change the result.
int load_3ds(const char* path, Scene* scene, TrackList* tracks);

// The same reader on a whole 3DS file in memory (tools, tests, files of any
// size). Returns 1, or -1 when scene or tracks is null.
int load_3ds_memory(std::span<const std::uint8_t> bytes, Scene* scene, TrackList* tracks);
