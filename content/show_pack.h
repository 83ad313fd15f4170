// Assembles "tulm.dat": every entry of the pack's fixed directory, made by
// the content generator, padded to its slot and laid back to back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "show_palette.h"
#include "scene/tds_writer.h"

struct PackPiece {
  std::string name;
  std::vector<std::uint8_t> bytes;  // the entry's own content, before padding
};

// Every entry in directory order, unpadded.
std::vector<PackPiece> make_pack_pieces();

// The richest form of the scene's object nodes with which the scene still fits
// its slot (full modeller nodes when there is room); sets TdsObjectNodeForm to
// it. make_pack_pieces and make_pack call it first.
TdsNodeForm choose_scene_node_form();

// Pads `piece` to `slot` bytes (zeros after a GIF's trailer, a padding chunk
// inside a 3DS file, nothing for the tables, which fill their slots).
// Ends through fatal_error, naming the entry, its size and its slot, when the
// piece does not fit or cannot be padded.
std::vector<std::uint8_t> fit_to_slot(const PackPiece& piece, std::size_t slot);

// The whole pack file, 383909 bytes, laid out by the shared pack writer.
std::vector<std::uint8_t> make_pack();

// The overlay pictures that the show remaps to its palette, with the palette
// their GIF carries (for measuring the remapping).
struct OverlayPicture {
  const char* name;
  Canvas picture;
  Palette palette;
};
std::vector<OverlayPicture> make_overlay_pictures();
