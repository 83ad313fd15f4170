// Nearest-colour search for building whole tables: the same answers as
// find_nearest_colour (lowest index among equally near entries), found among
// a short list of candidates per cell of a 16 x 16 x 16 grid over RGB space.
// A cell's list is built the first time a colour inside it is looked up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int kNearestCellBits = 4;                 // cells of 16 x 16 x 16 colours
constexpr int kNearestCells = 1 << (3 * (8 - kNearestCellBits));

struct NearestSearch {
  std::array<std::int32_t, 256> r, g, b;
  // First entry of each colour; a later entry of the same colour never wins.
  std::array<std::uint8_t, 256> first_of_colour;
  std::array<std::int32_t, kNearestCells> cell_start;  // -1 while not built
  std::array<std::uint16_t, kNearestCells> cell_count;
  std::vector<std::uint8_t> candidates;                // ascending per cell
};

void nearest_init(NearestSearch& search, const std::uint8_t* palette);
int nearest_find(NearestSearch& search, int r, int g, int b);
