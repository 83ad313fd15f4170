// The depth sort: a binary tree of the frame's surviving polygons by depth,
// walked from the farthest to the nearest, each drawn over those behind it.
// This painter's order is the only hidden-surface rule; there is no depth
// buffer. Equal depths draw in insertion order. The tree is kept balanced, so
// a frame of n polygons costs n log n however they arrive (in depth order
// too); its order is exactly that of the plain unbalanced tree, in which a
// key goes near when it is less than or equal to a node's and far otherwise.
// The nodes come from the node arena (arena.h), sized for the scene.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// Empties the tree and sets the frame buffer draw_tree draws into. The
// nodes themselves go back with arena_begin_frame.
void tree_begin(std::uint8_t* frame_buffer);

// Puts a polygon into the tree under `key`, its view depth (larger is
// farther). A NaN key takes the far branch at every node it meets.
void tree_insert(Face* poly, float key);

// Draws every polygon of the tree through draw_polygon, farthest first.
void draw_tree();
