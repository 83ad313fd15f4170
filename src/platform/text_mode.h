// The way back to a readable console for the music's error exit, which
// prints its message after it (music_error_exit in music.h). Defined by each
// display backend at link time, as palette_to_display is, so that the player
// needs no display of its own.
#pragma once

// Leaves the graphics mode if one is set, whatever the screen shows. Safe to
// call at any time, also before the graphics mode is set.
void bios_text_mode();
