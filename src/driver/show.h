// The program's entry and exit: the start-up order, the graphics start-up,
// the end picture with its fades, and the shutdown.
#pragma once

// Sets the graphics mode and derives the projection values from it. Ends
// through fatal_error when the mode cannot be set.
void graphics_startup();

// The 64-step fades of the end picture, from and to CurrentPalette, one
// timer tick per step.
void fade_in_palette();
void fade_out_palette();

// The end picture (its first ScreenHeight rows) with its palette: fade in,
// up to 100 waits of 50 ms or until a key, fade out. Nothing when there is
// no end picture.
void show_end_picture();

// Runs the whole show from start-up to shutdown; returns the exit status.
int run_show();
