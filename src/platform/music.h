// The music "tulm.xm" and the show's clock, a 70 Hz tick.
//
// Two halves: the player (music_player.cpp: libxmp, no device) loads the
// module, renders it and publishes its position; a device backend
// (music_sdl.cpp: SDL2 audio with a silent fallback, and the 70 Hz timer
// thread) pulls the rendered sound at real-time speed. Another backend may
// link in place of music_sdl.cpp, implementing the functions marked
// "backend" below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Incremented 70 times a second from music_start to music_stop; the program
// sets it to 0 and waits for it to become non-zero.
extern std::atomic<int> TickCount;

// Loads the module from the current folder. Any failure takes the error exit:
// leaves the graphics mode, prints the marked " MIDAS error: ..." line and
// ends with status 1.
void music_load(const char* name);
// Whether `size` bytes from `bytes` begin as an XM module does (the only
// format the show plays; the player knows others, which music_load refuses).
bool music_is_xm(const void* bytes, std::size_t size);
// Starts the 70 Hz timer and the playback.
void music_start();
// position * 100 + row of the sound last handed to the device.
int music_position();
// 0..64, 64 full.
void music_set_volume(int volume);
// Stops playback, frees the module, stops the timer. Safe to call twice.
void music_stop();
// A pause: no more sound is pulled from the player and no more ticks come,
// so the position and TickCount stand still. Nothing when the layer is not
// started or already paused.
void music_pause();
// Ends a pause: the sound goes on from where it stopped, and the next tick
// comes as long after the resume as it was due after the pause began, so no
// tick is lost or doubled. Nothing when not paused.
void music_resume();
// The music from the module's start again at full volume (a show played once
// more), without loading it again; the timer runs on. Ends a pause.
void music_restart();

// Blocks until TickCount is non-zero (one tick after it was zeroed), leaving
// the core idle. Returns at once when the timer is not running, since nothing
// could then wake it. Implemented by the backend, whose clock it follows.
void wait_for_tick();

void on_timer_tick();
void on_retrace();
void on_music_sync(unsigned sync, unsigned position, unsigned row);

// ---- Shared by the player and the backends ----

constexpr int kMusicSampleRate = 44100;  // frames per second, 16-bit stereo
constexpr int kMusicDeviceFrames = 1024; // frames per device buffer
constexpr int kTimerRateHz = 70;

// The last sync value and the position it came at (written, never read).
extern std::atomic<unsigned> MusicSyncValue;
extern std::atomic<unsigned> MusicSyncPosition;

// The error exit: leaves the graphics mode (bios_text_mode, which the display
// backend linked beside defines: text_mode.h), prints
// " <marker> MIDAS error: <text>\n", shuts the layer down, exits with 1.
[[noreturn]] void music_error_exit(const char* text);

// Player (no device). player_render fills `frames` stereo frames of
// interleaved signed 16-bit samples with the next stretch of the music (zeros
// when none is playing), applies a pending volume change first, and then
// publishes the position of what it rendered. Only one thread may render at a
// time, and only while the player is started.
bool player_loaded();
void player_begin();  // playback from the module's start; error exit on failure
void player_render(std::int16_t* out, int frames);
void player_end();    // stops and frees the module; safe without one

// Backend: device start-up in music_load (before the module loads), and
// shutdown in music_stop (after playback has stopped).
void audio_open();
void audio_close();
// Backend: starts pulling player_render at real-time speed (only called when
// a module is loaded), and stops it; audio_pause returns only once no render
// is running. After audio_pause, audio_play goes on with the sound the
// device had already pulled; audio_flush (while paused) drops that sound, so
// that the next audio_play starts afresh.
void audio_play();
void audio_pause();
void audio_flush();
// Backend: the 70 Hz timer. timer_start calls on_timer_tick for tick n at
// start + n/70 s (n = 1, 2, ...) until timer_stop, which returns once the
// timer has stopped. timer_pause stops the ticks the same way, and
// timer_resume moves the start on by the time paused, so the ticks go on
// from n as if no time had passed.
void timer_start();
void timer_stop();
void timer_pause();
void timer_resume();
// Steady-clock time (nanoseconds since the clock's epoch) at which the timer
// started, moved on by its pauses; tick n is due n/70 s later.
std::int64_t timer_start_ns();
