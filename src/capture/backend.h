// What the capture session needs from the backend that plays the show on the
// simulated clock. The capture backend in platform/ (video_capture.cpp and
// music_capture.cpp) defines these functions at link time, as each display
// backend defines palette_to_display; the session calls them only from the
// show's own thread.
#pragma once

#include <cstdint>

// The simulated screen at one moment.
struct ScreenView {
  const std::uint8_t* pixels = nullptr;   // width x height palette indices; null: a black screen
  int width = 0, height = 0;
  const std::uint8_t* palette = nullptr;  // 256 x (r, g, b), 8 bits each, as the display shows it
};

// What the screen shows now: the last picture shown with the palette the
// display holds; null pixels before the graphics mode is set and after it is
// left. Valid until the program next draws, shows or writes the palette.
ScreenView capture_screen();

// One tick of the show's timer (the backend counts it as the real timer
// thread would).
void capture_deliver_tick();

// The next `frames` stereo frames of the music (interleaved signed 16-bit),
// as the sound device pulls them from the player.
void capture_render_sound(std::int16_t* out, int frames);

// Puts the backend's devices back at their start: music and timer stopped,
// no graphics mode, a black palette, no scripted key read, no tick counted.
void capture_backend_reset();
