// The resource pack "tulm.dat", through which every loader reads its files.
//
// One stream for all entries. The pack has no directory of its own: its 11
// entries lie back to back at the fixed offsets of PackDirectory, and opening
// an entry positions the one pack stream at the entry's first byte. Seek,
// tell and the reads then treat that entry as a file of its own: positions
// count in bytes from the entry's first byte, and reads stop at its last.
// Only one entry is open at a time; opening another moves the same stream.
//
// The stream and mode arguments exist for callers written against file
// streams (`pack_open(name, "rb")` where they would call fopen) and are not
// used: every function works on the pack stream and the current entry,
// whatever stream it is handed.
//
// Errors: a pack that cannot be opened, or is too short to hold the entries,
// ends the program through fatal_error; a name the pack lacks is a miss the
// caller sees (pack_open returns null).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- What callers use ------------------------------------------------------

// Opens "tulm.dat" in the current folder. Ends through fatal_error, naming the
// file, when it cannot be opened (a folder of that name included) or holds
// fewer than kPackTotalSize bytes.
void pack_open_directory();
// The same for a pack at another path (tools and tests).
void pack_open_directory_at(const char* path);

// Looks `name` up (ASCII case ignored) and positions the pack stream at the
// entry's first byte. Returns the pack stream, or null after printing the
// miss message to standard output (also when no pack is open). `mode` is not
// used: every caller gets the same read-only stream.
std::FILE* pack_open(const char* name, const char* mode);

// Does nothing; returns 0. Callers call it where they would close a file; the
// entry stays current.
int pack_close_entry(std::FILE* stream);

// Moves the pack stream by `distance` bytes relative to the current entry:
// whence 0 from its first byte, 1 from the current position, 2 from its end.
// Other values, or no current entry, do nothing. A position outside the entry
// is kept; reads there return nothing. Returns 0.
int pack_seek(std::FILE* stream, long distance, int whence);

// Position in the current entry, in bytes from its first byte; -1 when no
// entry is current.
long pack_tell(std::FILE* stream);

// The next byte of the current entry (0..255), or -1 at its end, at a
// position outside it, or with no current entry.
int pack_getc(std::FILE* stream);

// Block read of up to `size` bytes, bounded to the current entry's end.
// Returns the bytes read (short at the entry's end, like fread at a file's
// end; 0 outside the entry or with no current entry).
std::size_t pack_read(void* buffer, std::size_t size, std::FILE* stream);

// Block write: the pack is read-only, so nothing is ever stored. Returns 0.
std::size_t pack_write(const void* buffer, std::size_t size, std::FILE* stream);

// Closes the pack stream. Lookups after this find nothing.
void pack_close();

// ---- The directory and the stream, as the show's design names them ---------

constexpr int kPackEntryCount = 11;
constexpr std::int32_t kPackTotalSize = 383909;  // bytes covered by the entries

struct PackEntry {
  char name[32];
  std::int32_t size;    // bytes
  std::int32_t offset;  // position of the entry's first byte in the pack file
};

// The fixed directory, in pack order.
extern const std::array<PackEntry, kPackEntryCount> PackDirectory;

extern std::FILE* PackStream;  // the pack stream; null while no pack is open
extern int CurrentEntry;       // index of the entry opened last; -1 after a miss
