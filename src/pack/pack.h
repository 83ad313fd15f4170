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
// Loose files: a data folder opened with pack_open_folder may also hold any
// entry as a file of its own name, beside or instead of tulm.dat. Such a file
// is read in place of the pack's slot, at any size, under the same rules (it
// becomes the current entry; seek, tell and reads stay inside it). A loose
// file is looked for only in that one folder and only under a plain name (no
// folder separator, not "." or ".."), whatever name a caller passes; names
// match ignoring ASCII case, like the directory's, an exact match first.
//
// Errors: a pack that cannot be opened, or is too short to hold the entries,
// ends the program through fatal_error; a name the pack lacks is a miss the
// caller sees (pack_open returns null).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- What callers use ------------------------------------------------------

// Opens the current folder as the data folder (pack_open_folder(".")): its
// "tulm.dat" and its loose files. Ends through fatal_error, naming the file,
// when tulm.dat cannot be opened (a folder of that name included) and there is
// no loose tulm.3ds, or when it holds fewer than kPackTotalSize bytes.
void pack_open_directory();
// The same for a pack at another path (tools and tests); no loose files.
void pack_open_directory_at(const char* path);

// Opens the data folder `dir`: its "tulm.dat" when it holds one (ending as
// pack_open_directory_at does when that pack is damaged), and loose files from
// `dir` from then on, in place of the pack's entries of the same name. A
// folder without tulm.dat is accepted when it holds a loose "tulm.3ds" (the
// scene, which the show cannot do without); entries it lacks are then misses.
// Ends through fatal_error, naming tulm.dat, when the folder holds neither.
// pack_open_directory is pack_open_folder(".") for the show, which runs in its
// data folder.
void pack_open_folder(const char* dir);

// True when `name` may name a loose file: not empty, no '/' or '\\', and not
// "." or "..".
bool pack_plain_name(const char* name);

// The path of the loose file of entry `name` in `dir`: the regular file of
// exactly that name, else the first (in byte order) whose name differs from it
// only in ASCII case. Empty when there is none or `name` is not plain.
std::string pack_loose_path(const char* dir, const char* name);

// The size in bytes of what pack_open(name) would open, or -1 when it would
// miss; prints nothing and leaves the current entry as it is.
long long pack_size_of(const char* name);

// True when the current entry is a loose file.
bool pack_entry_loose();
// The current entry's size in bytes; -1 when no entry is current.
long long pack_entry_size();

// Looks `name` up (ASCII case ignored): a loose file of that name first (when
// a folder was opened with pack_open_folder), then the directory. Positions
// the entry's stream at its first byte and returns it: the pack stream, or
// the loose file's own read-only stream, kept until the next lookup or
// pack_close. Returns null after printing the miss message to standard output
// (also when no pack is open). `mode` is not used: nothing is ever written.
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
// Index of the entry opened last; -1 after a miss. A loose file takes the
// index of the directory's entry of that name, or kLooseEntry when the
// directory has none (a texture the scene names by its own file name).
extern int CurrentEntry;
constexpr int kLooseEntry = kPackEntryCount;
