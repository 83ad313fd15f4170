// The renderer's per-frame memory and the frame stamp.
//
// Two arenas, emptied at the start of every frame: the polygon arena (the
// view's planes and light record, clipped faces and the corners clipping
// creates) and the node arena of the depth tree. Nothing is freed within a
// frame; every record stays where it was handed out until the next frame.
//
// Sizes: arena_init allocates today's sizes for the show's own scene, or what
// arena_reserve asked for when that is more. Scene preparation reserves for
// its scene (arena_sizes_for_scene): one tree node for every face, since a
// face reaches the tree at most once a frame, so the node arena of a prepared
// scene never runs out; and polygon room for each mesh's records with an
// allowance for clipping. How much clipping a frame needs depends on the
// camera, so the polygon arena is not bounded in advance: a frame that needs
// more takes another block (the records handed out stay where they are), and
// the next frame starts with one arena as large as both. The node arena does
// not grow: a frame that inserts more nodes than it holds (only a scene that
// was never reserved for) ends the program through the run-time's abort
// (stderr "Abort!", then std::abort()), checked before anything is handed out.
//
// The frame stamp marks per-corner results with the frame that computed them.
#pragma once

#include <cstddef>
#include <cstdint>

struct Face;
struct Scene;

// The polygon arena's size for the show's own scene, in bytes. It holds
// 131072 bytes of 32-bit records; pointers are twice as wide here, so it is
// twice that, to keep room for the same number of records.
constexpr std::size_t kPolygonBufSize = 131072 * (sizeof(void*) / 4);

// Depth-tree nodes per frame for the show's own scene.
constexpr std::size_t kSortNodeCapacity = 65536;

// One node of the depth tree.
struct SortNode {
  float key;           // the polygon's depth: the largest view depth of its corners
  std::int8_t height;  // levels of the subtree under this node, itself included
  Face* poly;          // a loaded face or a clipped copy in the polygon arena
  SortNode* far;       // drawn before this node: keys greater than this key
  SortNode* near;      // drawn after it: keys less than or equal to this key
};

// What a scene's frames need of both arenas.
struct ArenaSizes {
  std::size_t polygon_bytes;  // the polygon arena at the start of a frame
  std::size_t sort_nodes;     // nodes of the node arena
};

// The sizes `scene` needs, never less than kPolygonBufSize and
// kSortNodeCapacity: nodes for all its faces, and polygon room for the view
// records of all its meshes and kClipAllowance bytes a face. A null scene
// gives the least sizes.
constexpr std::size_t kClipAllowance = 64;
ArenaSizes arena_sizes_for_scene(const Scene* scene);

// Asks for at least `sizes`: arena_init allocates them, and arenas already
// allocated are made that large at once (between frames only: what the frame
// before handed out is gone). Ends through fatal_error when memory is short.
void arena_reserve(ArenaSizes sizes);

// The frame stamp: 0 at start-up, raised by 1 by arena_begin_frame, so a
// stamp of 0 (the loaded value) never matches.
extern std::int32_t frame_count;

// Allocates both arenas ("polygon buf", "bin-tree-buf"), empty, at today's
// sizes or the reserved ones. Ends through fatal_error when memory is short.
// Call once, before the first frame.
void arena_init();

// Empties both arenas and raises frame_count: everything handed out in the
// frame before is given back at once.
void arena_begin_frame();

// The next `size` bytes of the polygon arena, 8-byte aligned.
void* poly_alloc(std::size_t size);

// The next node of the node arena, its fields unset.
SortNode* sort_node_alloc();
