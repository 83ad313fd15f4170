#include "geometry/arena.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/memory.h"
#include "base/messages.h"
#include "geometry/arena_internal.h"
#include "scene/scene.h"

std::int32_t frame_count = 0;

std::uint8_t* polygon_buf = nullptr;
std::size_t polygon_buf_size = 0;
std::size_t polygon_buf_cursor = 0;
int polygon_extra_blocks = 0;

SortNode* bin_tree_buf = nullptr;
std::size_t bin_tree_capacity = 0;
std::size_t bin_tree_cursor = 0;
SortNode** bin_tree_walk = nullptr;

namespace {

// What each mesh takes of the polygon arena every frame: the four side
// planes (four floats each) and the light record (nine words, rounded to the
// arena's 8 bytes).
constexpr std::size_t kMeshViewBytes = 4 * 16 + 40;

ArenaSizes Reserved{kPolygonBufSize, kSortNodeCapacity};

// Blocks taken when the frame's first block ran out. Each is at least twice
// as large as all before it, so a few dozen cover any memory.
constexpr int kMaxExtraBlocks = 40;
struct Block {
  std::uint8_t* base;
  std::size_t size;
  std::size_t used;
};
Block Extra[kMaxExtraBlocks];
std::size_t extra_total = 0;  // bytes of all extra blocks

// A frame that outgrows the node arena ends the way the run-time abort does.
[[noreturn]] void arena_abort() {
  std::fputs("Abort!\n", stderr);
  std::fflush(stderr);
  std::abort();
}

std::uint8_t* alloc_polygon_block(std::size_t size) {
  auto* block = static_cast<std::uint8_t*>(mem_alloc_tagged(size, "polygon buf"));
  if (block == nullptr) fatal_error("\nNot enough memory for the render buffers!\n");
  return block;
}

void free_extra_blocks() {
  for (int i = 0; i < polygon_extra_blocks; ++i) mem_free(Extra[i].base);
  polygon_extra_blocks = 0;
  extra_total = 0;
}

// Makes the polygon arena one block of `size` bytes (nothing handed out).
void set_polygon_block(std::size_t size) {
  free_extra_blocks();
  if (polygon_buf == nullptr || polygon_buf_size != size) {
    std::uint8_t* block = alloc_polygon_block(size);
    mem_free(polygon_buf);
    polygon_buf = block;
    polygon_buf_size = size;
  }
  polygon_buf_cursor = 0;
}

void set_node_arena(std::size_t nodes) {
  auto* buf = static_cast<SortNode*>(mem_alloc_tagged(nodes * sizeof(SortNode), "bin-tree-buf"));
  auto* walk = static_cast<SortNode**>(mem_alloc_tagged(nodes * sizeof(SortNode*), "bin-tree-buf"));
  if (buf == nullptr || walk == nullptr) fatal_error("\nNot enough memory for the render buffers!\n");
  mem_free(bin_tree_buf);
  mem_free(bin_tree_walk);
  bin_tree_buf = buf;
  bin_tree_walk = walk;
  bin_tree_capacity = nodes;
  bin_tree_cursor = 0;
}

// The slow way of poly_alloc: the record from the last extra block, or from
// a new one when that is full too.
void* poly_alloc_more(std::size_t rounded) {
  if (polygon_extra_blocks > 0) {
    Block& last = Extra[polygon_extra_blocks - 1];
    if (rounded <= last.size - last.used) {
      void* record = last.base + last.used;
      last.used += rounded;
      return record;
    }
  }
  if (polygon_extra_blocks == kMaxExtraBlocks) fatal_error("\nNot enough memory for the render buffers!\n");
  const std::size_t size = std::max(rounded, 2 * (polygon_buf_size + extra_total));
  Block& block = Extra[polygon_extra_blocks++];
  block = Block{alloc_polygon_block(size), size, rounded};
  extra_total += size;
  return block.base;
}

}  // namespace

ArenaSizes arena_sizes_for_scene(const Scene* scene) {
  ArenaSizes sizes{kPolygonBufSize, kSortNodeCapacity};
  if (scene == nullptr || scene->meshes == nullptr) return sizes;
  std::size_t meshes = 0, faces = 0;
  for (std::int32_t i = 0; i < scene->mesh_count; ++i) {
    const Mesh* mesh = scene->meshes[i];
    if (mesh == nullptr) continue;
    ++meshes;
    if (mesh->faces != nullptr && mesh->face_count > 0) faces += static_cast<std::size_t>(mesh->face_count);
  }
  sizes.polygon_bytes = std::max(sizes.polygon_bytes, meshes * kMeshViewBytes + faces * kClipAllowance);
  sizes.sort_nodes = std::max(sizes.sort_nodes, faces);
  return sizes;
}

void arena_reserve(ArenaSizes sizes) {
  Reserved.polygon_bytes = std::max(Reserved.polygon_bytes, sizes.polygon_bytes);
  Reserved.sort_nodes = std::max(Reserved.sort_nodes, sizes.sort_nodes);
  if (polygon_buf != nullptr && polygon_buf_size < Reserved.polygon_bytes) set_polygon_block(Reserved.polygon_bytes);
  if (bin_tree_buf != nullptr && bin_tree_capacity < Reserved.sort_nodes) set_node_arena(Reserved.sort_nodes);
}

void arena_init() {
  set_polygon_block(std::max(Reserved.polygon_bytes, polygon_buf_size));
  set_node_arena(std::max(Reserved.sort_nodes, bin_tree_capacity));
}

void arena_begin_frame() {
  // A frame that took extra blocks: from now on one block holds it all.
  if (polygon_extra_blocks > 0) set_polygon_block(polygon_buf_size + extra_total);
  polygon_buf_cursor = 0;
  bin_tree_cursor = 0;
  ++frame_count;
}

void* poly_alloc(std::size_t size) {
  const std::size_t rounded = (size + 7u) & ~static_cast<std::size_t>(7u);
  // Checked before anything is handed out; the second test covers a cursor
  // past the end, for which the subtraction would wrap.
  if (polygon_extra_blocks > 0 || rounded > polygon_buf_size - polygon_buf_cursor ||
      polygon_buf_cursor > polygon_buf_size)
    return poly_alloc_more(rounded);
  void* record = polygon_buf + polygon_buf_cursor;
  polygon_buf_cursor += rounded;
  return record;
}

SortNode* sort_node_alloc() {
  if (bin_tree_cursor >= bin_tree_capacity) arena_abort();
  return &bin_tree_buf[bin_tree_cursor++];
}
