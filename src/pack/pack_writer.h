// Writing the resource pack: what each entry of the fixed directory may hold,
// how long an entry's own content is inside its padded slot, and the pack file
// made from one content per entry.
//
// Every entry is stored at its slot's offset and zero padded to its slot's
// size: the readers stop at a GIF's trailer and at a 3DS file's main chunk, so
// the padding is never read. The palette and the shade table fill their slots
// exactly. The content generator and tulm-pack both write through here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pack.h"

enum class PackKind { kPalette, kShadeTable, kScene, kPicture };

using PackContents = std::array<std::vector<std::uint8_t>, kPackEntryCount>;

// The kind of entry `index` ("tulm.pal" a palette, "tulm.tab" a shade table,
// "tulm.3ds" a scene, the rest pictures).
PackKind pack_entry_kind(int index);
// "palette", "shade table", "3DS scene", "GIF picture".
const char* pack_kind_name(PackKind kind);
// Index of the entry `name` (ASCII case ignored, as the show looks names up),
// or -1.
int pack_entry_index(std::string_view name);

// Why `bytes` cannot be the content of entry `index`, or empty when they can:
// wrong kind (not a GIF, not a 3DS file, a palette that is not 768 bytes, a
// shade table that is not 32768 bytes) or larger than the slot.
std::string pack_refusal(int index, std::span<const std::uint8_t> bytes);
// The same without the slot's size: what a loose file of the entry (pack.h)
// must be, at any size.
std::string pack_kind_refusal(int index, std::span<const std::uint8_t> bytes);

// Length of a GIF file up to and including its trailer, walking its blocks;
// 0 when the blocks run past `bytes` before a trailer.
std::size_t gif_file_length(std::span<const std::uint8_t> bytes);
// Length of a 3DS file: its main chunk's length; 0 when `bytes` do not start
// with a main chunk that lies inside them.
std::size_t tds_file_length(std::span<const std::uint8_t> bytes);

// The entry's own content inside its slot's bytes (the padding cut off).
// `problem` says why the end could not be found (then `length` is the slot's).
struct PackContentEnd {
  std::size_t length;
  std::string problem;
};
PackContentEnd pack_content_end(int index, std::span<const std::uint8_t> slot_bytes);

// The pack file: each content at its slot, zero padded. Ends through
// fatal_error, naming the entry, when a content is refused by pack_refusal.
std::vector<std::uint8_t> pack_assemble(const PackContents& contents);

// The slot's bytes of entry `index` in a whole pack file.
std::span<const std::uint8_t> pack_slot(std::span<const std::uint8_t> pack, int index);

// Writes `bytes` to `path` through a temporary file beside it that is renamed
// into place, so a failed write leaves neither a half-written file nor the
// temporary one. Returns empty, or why it failed.
std::string write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);
