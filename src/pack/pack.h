// The resource pack "tulm.dat" and the file access through which every loader
// reads.
//
// The pack has no directory of its own: the 11 entries lie back to back at the
// fixed offsets below. Opening a name positions the one shared stream at the
// entry's first byte; seek, tell and the reads then treat the entry as a file
// of its own. Only one entry is open at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kPackEntryCount = 11;
constexpr std::int32_t kPackTotalSize = 383909;  // bytes covered by the entries

struct PackEntry {
  char name[32];
  std::int32_t size;    // bytes
  std::int32_t offset;  // position of the entry's first byte in the pack file
};

// The fixed directory, in pack order.
extern const std::array<PackEntry, kPackEntryCount> PackDirectory;

extern std::FILE* PackStream;  // null while no pack is open
extern int CurrentEntry;       // index of the entry opened last; -1 after a miss

// Opens "tulm.dat" in the current folder. Ends through fatal_error, naming the
// file, when it cannot be opened.
void pack_open_directory();
// The same for a pack at another path (tools and tests).
void pack_open_directory_at(const char* path);

// Looks `name` up (ASCII case ignored) and positions PackStream at the entry.
// Returns PackStream, or null after printing the miss message. `mode` is not
// used: every caller gets the same read-only stream.
std::FILE* pack_open(const char* name, const char* mode);

// Does nothing; returns 0. Callers call it where they would close a file.
int pack_close_entry(std::FILE* stream);

// Moves PackStream relative to the current entry: whence 0 from its start,
// 1 from the current position, 2 from its end. Other values do nothing.
// Returns 0.
int pack_seek(std::FILE* stream, long distance, int whence);

// Position in the current entry.
long pack_tell(std::FILE* stream);

// The next byte of the current entry (0..255), or -1 at the entry's end.
int pack_getc(std::FILE* stream);

// Block read of up to `size` bytes, bounded to the current entry's end.
// Returns the bytes read (short at the entry's end, like fread at a file's end).
std::size_t pack_read(void* buffer, std::size_t size, std::FILE* stream);

// Block write: the pack is read-only, so nothing is ever stored. Returns 0.
std::size_t pack_write(const void* buffer, std::size_t size, std::FILE* stream);

// Closes PackStream. Lookups after this find nothing.
void pack_close();
