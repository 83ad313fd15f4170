// The music "tulm.xm" and the show's clock, a 70 Hz tick.
#pragma once

#include <atomic>

// Incremented 70 times a second from music_start to music_stop; the program
// sets it to 0 and waits for it to become non-zero.
extern std::atomic<int> TickCount;

// Loads the module from the current folder. Any failure takes the error exit:
// leaves the graphics mode, prints the marked " MIDAS error: ..." line and
// ends with status 1.
void music_load(const char* name);
// Starts the 70 Hz timer and the playback.
void music_start();
// position * 100 + row of the sound last handed to the device.
int music_position();
// 0..64, 64 full.
void music_set_volume(int volume);
// Stops playback, frees the module, stops the timer. Safe to call twice.
void music_stop();

// Blocks until TickCount is non-zero (one tick after it was zeroed).
void wait_for_tick();

void on_timer_tick();
void on_retrace();
void on_music_sync(unsigned sync, unsigned position, unsigned row);
