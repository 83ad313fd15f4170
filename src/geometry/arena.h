// The renderer's per-frame memory and the frame stamp.
//
// Two fixed arenas, allocated once at start-up and emptied at the start of
// every frame: the polygon arena (the view's planes and light record, clipped
// faces and the corners clipping creates) and the node arena of the depth
// tree. Nothing is ever freed within a frame. An arena never grows: a frame
// that needs more than one holds ends the program at once, through the same
// abort as the run-time's (stderr "Abort!", then std::abort()), checked before
// anything is handed out, so nothing is written past an arena.
//
// The frame stamp marks per-corner results with the frame that computed them.
#pragma once

#include <cstddef>
#include <cstdint>

struct Face;

// Polygon arena size in bytes. It holds 131072 bytes of 32-bit records;
// pointers are twice as wide here, so it is twice that, to keep room for the
// same number of records.
constexpr std::size_t kPolygonBufSize = 131072 * (sizeof(void*) / 4);

// Depth-tree nodes per frame: one per polygon that reaches the tree.
constexpr std::size_t kSortNodeCapacity = 65536;

// One node of the depth tree.
struct SortNode {
  float key;        // the polygon's depth: the largest view depth of its corners
  Face* poly;       // a loaded face or a clipped copy in the polygon arena
  SortNode* far;    // keys greater than this key
  SortNode* near;   // keys less than or equal to this key
};

// The frame stamp: 0 at start-up, raised by 1 by arena_begin_frame, so a
// stamp of 0 (the loaded value) never matches.
extern std::int32_t frame_count;

// Allocates both arenas ("polygon buf", "bin-tree-buf"), empty. Ends through
// fatal_error when memory is short. Call once, before the first frame.
void arena_init();

// Empties both arenas and raises frame_count: everything handed out in the
// frame before is given back at once.
void arena_begin_frame();

// The next `size` bytes of the polygon arena, 8-byte aligned.
void* poly_alloc(std::size_t size);

// The next node of the node arena, its fields unset.
SortNode* sort_node_alloc();
