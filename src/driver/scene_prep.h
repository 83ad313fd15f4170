// Scene preparation and the part set-up: the scene, its palette and tables,
// the overlay pictures, and the show state that the frame step reads.
#pragma once

#include "driver/part_data.h"

void reset_render_options();
// Prepares `name` into the current-scene globals. Does not return on error.
void load_scene(const char* name);
// Prepares slot 0 from "tulm.3ds"; called once while the pack is open.
void prepare_main_scene();
// The part set-up: the slot into the current-scene globals, a black screen
// and palette, the show state reset and the part's options set.
void enter_part(int part);
// Plays part 0 from slot 0 until the frame step reports the show's end.
void run_part(int part);
