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

// Start-up: the scene and pictures prepared, the music started, the
// graphics mode set and the palette uploaded.
void start_show();
// One show: the part from its fade-in to its closing fade, then the end
// picture.
void play_show();
// Before a show is played again: what start-up sets once (the frozen time,
// the sprite's clock, the pending figure sequence, the tick count) set as
// then, and the music from its start at full volume. Nothing is loaded again.
void restart_show();
// Shutdown: the graphics mode left, then the music and the timer stopped.
void end_show();

// run_show's count of shows for as long as the program runs (--loop).
constexpr int kShowsForever = 0;
// Runs start-up, `shows` shows one after the other, and shutdown; returns
// the exit status.
int run_show(int shows = 1);
