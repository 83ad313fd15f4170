// Internal to the 3DS reader (load3ds.cpp) and its tests: the chunk walker,
// its table of chunk handlers and the state the handlers share during a load.
//
// The file is a tree of chunks (identifier u16, length u32 including the
// 6-byte header, own data, sub-chunks). Known identifiers are looked up in
// ChunkTable; each is handled, walked as a container or skipped. Every read
// stays inside the chunk whose handler runs, and a short read stops the
// handler quietly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/load3ds.h"

struct Mesh;
struct Material;
struct Track;

// Build-time settings. With verbose_load on, the walker and the handlers
// format their dump texts into MessageBuffer; with dump_unhandled_only on as
// well, the walker dumps only chunks that have no handler.
constexpr bool verbose_load = false;
constexpr bool dump_unhandled_only = false;

// A name with its terminating zero.
constexpr std::size_t kNameBufferSize = k3dsMaxNameBytes + 1;

// The bytes of the file being read and a position in them. `limit` is the end
// of the chunk whose handler is running: no read goes past it.
struct ChunkStream {
  std::span<const std::uint8_t> data;
  std::size_t pos;
  std::size_t limit;
};

// The reader's state, valid during a load.
struct LoaderState {
  Scene* scene;
  TrackList* tracks;
  Mesh* mesh;              // the mesh last added (chunks after its triangle mesh still reach it)
  Material* material;      // the material last added; null when the table was full
  Track* track;            // where camera keys go; null before a node header
  char* name_buffer;       // name of the current object block or track
  bool mapping_read;       // the current mesh has mapping coordinates
  bool texels_by_vertex;   // ...and they are indexed by vertex (not a box mapping)
  bool mesh_finished;      // the triangle mesh of `mesh` has ended
  // The last face list's numbering: file face i is faces[face_slot[i]], or
  // was dropped (-1). Face material groups use the file's numbers.
  Mesh* face_slot_mesh;
  std::int32_t* face_slot;
  std::int32_t face_slot_count;
  int map_kind;            // 0 none, 1 texture, 2 bump, 3 reflection
  int track_kind;          // 0 object, 1 camera, 2 camera target
};

extern LoaderState Loader;

// A handler reads its chunk's own data from `stream` (limited to the chunk)
// and may walk the sub-chunks up to `end`; `depth` is twice the nesting level.
using ChunkHandler = void (*)(ChunkStream& stream, int depth, std::size_t end);

struct ChunkEntry {
  std::uint16_t id;
  const char* dump;      // dump text, possibly empty
  ChunkHandler handler;  // null: walked as a container
};

constexpr int kChunkTableSize = 49;
extern const std::array<ChunkEntry, kChunkTableSize> ChunkTable;

// Walks the chunks from the stream's position up to `end`. After each chunk,
// whatever its handler read, the walk goes on at the chunk's end; a length
// shorter than the header ends the level.
void walk_chunks(ChunkStream& stream, int depth, std::size_t end);

// Reads a zero-terminated string of at most k3dsMaxNameBytes bytes into a
// kNameBufferSize buffer: stops at a zero byte (which is consumed), the
// chunk's end, or after k3dsMaxNameBytes bytes (the rest of the string stays
// unread). Always terminates the buffer.
void read_name(ChunkStream& stream, char* buffer);
