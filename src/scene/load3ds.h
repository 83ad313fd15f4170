// The 3DS reader: walks a 3DS chunk file and fills a Scene and a TrackList.
//
// The file is a tree of chunks (identifier u16, length u32 including the
// 6-byte header, own data, sub-chunks). Known identifiers are looked up in a
// fixed table; each is handled, walked as a container or skipped. Unknown ones
// are skipped. Errors in the file never read outside it: every read stays
// inside its chunk, a short read stops the handler quietly, and only a few
// plainly broken values end the program through fatal_error.
//
// File coordinates (x, y, z) are stored as (x, -z, -y); face corners in the
// order a, c, b.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct Scene;
struct TrackList;
struct Mesh;
struct Material;
struct Track;

// Build-time settings. With verbose_load on, the walker and the handlers
// format their dump texts into MessageBuffer; with dump_unhandled_only on as
// well, the walker dumps only chunks that have no handler.
constexpr bool verbose_load = false;
constexpr bool dump_unhandled_only = false;

constexpr std::size_t kNameBufferSize = 128;  // names hold at most 127 bytes
// Chunks nested deeper than this many levels are skipped (real files use
// about six); it bounds the walker's recursion on hostile input.
constexpr int kMaxChunkNesting = 32;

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

using ChunkHandler = void (*)(ChunkStream& stream, int depth, std::size_t end);

struct ChunkEntry {
  std::uint16_t id;
  const char* dump;      // dump text, possibly empty
  ChunkHandler handler;  // null: walked as a container
};

constexpr int kChunkTableSize = 49;
extern const std::array<ChunkEntry, kChunkTableSize> ChunkTable;

// Loads the pack entry `path`. Returns 1 when it was opened and walked, -1
// when `path` is null or the pack holds no entry of that name (the pack
// prints its miss message). Errors inside the file do not change the result.
int load_3ds(const char* path, Scene* scene, TrackList* tracks);

// The same reader on bytes in memory (tools, tests, files of any size).
// Returns 1, or -1 when scene or tracks is null.
int load_3ds_memory(std::span<const std::uint8_t> bytes, Scene* scene, TrackList* tracks);

// Walks the chunks from the stream's position up to `end`.
void walk_chunks(ChunkStream& stream, int depth, std::size_t end);

// Reads a zero-terminated string of at most 127 bytes into a 128-byte buffer:
// stops at a zero byte (which is consumed), the chunk's end, or after 127
// bytes (the rest of the string stays unread). Always terminates the buffer.
void read_name(ChunkStream& stream, char* buffer);
