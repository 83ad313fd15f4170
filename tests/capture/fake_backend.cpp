/*
 * Plays the capture backend from one global, Fake, which holds the screen, the tick count and the
 * sound position.
 */
#include "fake_backend.h"

#include "capture/backend.h"

FakeBackend Fake;

// Runs from 1 to 30011, so it fits 16 bits and is never silence.
std::int16_t fake_left(std::int64_t n) { return static_cast<std::int16_t>(n % 30011 + 1); }
std::int16_t fake_right(std::int64_t n) { return static_cast<std::int16_t>(~fake_left(n)); }

ScreenView capture_screen() {
  if (!Fake.screen_on) return {};
  return ScreenView{Fake.pixels.data(), Fake.width, Fake.height, Fake.palette.data()};
}

void capture_deliver_tick() { ++Fake.ticks; }

void capture_render_sound(std::int16_t* out, int frames) {
  for (int i = 0; i < frames; ++i) {
    out[2 * i] = fake_left(Fake.sound_frames + i);
    out[2 * i + 1] = fake_right(Fake.sound_frames + i);
  }
  Fake.sound_frames += frames;
}

void capture_backend_reset() {
  // Saved first, because the assignment below wipes every member.
  const int resets = Fake.resets;
  Fake = FakeBackend{};
  Fake.resets = resets + 1;
}
