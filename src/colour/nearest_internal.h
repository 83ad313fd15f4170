// Internal to the colour tables (tables.cpp builds the shade and reflection
// tables with it).
//
// Nearest-colour search for building whole tables: the same answers as
// find_nearest_colour (lowest index among equally near entries), found among
// a short list of candidates per cell of a grid over RGB space. The grid has
// three levels (cells of 64, 32 and 16 colours a side); a cell's list is made
// from its parent's list the first time a colour inside it is looked up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int kNearestLevels = 3;

struct NearestSearch {
  std::array<std::int32_t, 256> r, g, b;
  // Entries that can win: the first entry of each colour (a later entry of the
  // same colour only ever ties with it and loses).
  std::vector<std::uint8_t> root;
  std::array<std::vector<std::int32_t>, kNearestLevels> cell_start;  // -1 while not made
  std::array<std::vector<std::uint16_t>, kNearestLevels> cell_count;
  std::vector<std::uint8_t> candidates;  // ascending within each cell
};

void nearest_init(NearestSearch& search, const std::uint8_t* palette);
// (r, g, b) must each lie in 0..255.
int nearest_find(NearestSearch& search, int r, int g, int b);
