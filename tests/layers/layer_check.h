// The include rules of src/, read from src/layers.txt and checked against
// the files: every quoted include names a file of src/ in its own layer or a
// lower one, and neither modules nor folders include each other round a
// circle. A module is one file name without its extension and without an
// "_internal" ending, in one folder (render.h, render.cpp and
// render_internal.h are one module).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Layers {
  std::vector<std::string> names;            // lowest first
  std::map<std::string, int> layer_of;       // folder -> index into names
  std::vector<std::string> problems;         // lines that do not read
};

// Reads a layers file: "name: folder folder ..." per line, '#' comments.
Layers layers_read(const std::filesystem::path& file);

// Every broken rule in the tree under `src`, one line each (empty: all hold).
std::vector<std::string> layers_check(const std::filesystem::path& src, const Layers& layers);
