// What each fuzz target does with one input, shared with the regression runner
// of the test suite so that both go through the same entry points.
//
// Every function here may end through fatal_error. In the program (and the
// regression runner) that ends the process with status 1; in fuzz builds it
// throws FatalErrorExit back to the fuzz driver, which then calls
// input_finish().
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Decodes the bytes as one GIF file.
void input_decode_gif(std::span<const std::uint8_t> bytes);

// Places the bytes in the scene slot of an otherwise empty pack held in memory
// and loads "tulm.3ds" from it with the 3DS reader.
void input_load_3ds(std::span<const std::uint8_t> bytes);

// A damaged copy of the pack `base`: `edits` is read as a list of records,
// each an operation byte, a 24-bit little-endian offset and a count byte:
//   operation % 4 == 0: overwrite `count` bytes at the offset with the bytes
//                       that follow the record (as many as there are);
//   operation % 4 == 1: fill `count` bytes at the offset with the next byte;
//   operation % 4 == 2: cut the file at the offset;
//   operation % 4 == 3: remove `count` bytes at the offset (what follows moves
//                       up, so later entries no longer start where the
//                       directory says).
// Offsets are taken modulo the current length (plus one for a cut). An
// incomplete last record is ignored; no edits at all leave `base` as it is.
std::vector<std::uint8_t> edit_pack(std::span<const std::uint8_t> base, std::span<const std::uint8_t> edits);

// Opens `pack` (kept alive by the caller until input_finish) as the resource
// pack and runs the program's whole scene preparation on it: the scene, its
// animation, materials, palette and tables, and the overlay pictures.
void input_prepare_scene(std::span<const std::uint8_t> pack);

// Closes the pack opened by the functions above (safe when none is open).
void input_finish();

// The whole file at `path`; empty when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const char* path);
