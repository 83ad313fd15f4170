// Internals of the scene importer that the tests reach.
#pragma once

#include <string>

#include "tulm-pack/scene_import.h"

// What a material of the file offers, read from assimp's material.
struct MaterialFacts {
  bool diffuse_picture = false;      // a diffuse or base colour texture
  bool environment_picture = false;  // a reflection (environment) texture
  float metallic = 0;                // glTF's metallic factor, 0..1
  float reflectivity = 0;            // FBX, OBJ and 3DS reflection factor, 0..1
};

// A material is taken as reflective from this metallic or reflection factor.
constexpr float kReflectiveFrom = 0.5f;

// The look a material gets; `made_from_colour` is set when it has no
// diffuse picture and is not reflective, so its texture is made from its
// colour.
MaterialLook choose_look(const MaterialFacts& facts, bool& made_from_colour);

// The environment picture made for reflective materials without a map of
// their own: 256x256 RGBA, a bright sky above a dark ground.
std::vector<std::uint8_t> made_environment_picture();

// Side of a colour tile in the picture made for colour-only materials: 16
// tiles a row, 256 in all.
constexpr int kColourTile = 16;
