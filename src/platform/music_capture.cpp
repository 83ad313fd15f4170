// The sound device and the timer of the offline backend (the backend half of
// music.h), on the capture session's simulated clock (capture/session.h).
// The session pulls the player's sound block by block at the times the real
// silent device would and delivers tick n at n / 70 s after the timer
// started; this file hands the sound and the ticks over.
#include "capture/backend.h"
#include "capture/clock.h"
#include "capture/session.h"
#include "platform/music.h"

static_assert(kCaptureSampleRate == kMusicSampleRate && kCaptureTickRate == kTimerRateHz &&
                  kCaptureSoundBlockFrames == kMusicDeviceFrames,
              "the simulated devices must run as the real ones");

namespace {

bool DeviceOpen = false;

}  // namespace

// ---- capture/backend.h ----

void capture_deliver_tick() {
  on_timer_tick();
  on_retrace();
}

void capture_render_sound(std::int16_t* out, int frames) { player_render(out, frames); }

// ---- music.h backend ----

void audio_open() { DeviceOpen = true; }

void audio_close() {
  capture_sound_stop();
  DeviceOpen = false;
}

void audio_play() {
  if (DeviceOpen) capture_sound_play();
}

void audio_pause() { capture_sound_hold(); }

void audio_flush() { capture_sound_stop(); }

void timer_start() { capture_timer_start(); }

void timer_stop() { capture_timer_stop(); }

void timer_pause() { capture_timer_hold(); }

void timer_resume() { capture_timer_resume(); }

std::int64_t timer_start_ns() { return capture_timer_started() * 1'000'000'000LL / kClockUnitsPerSecond; }

void wait_for_tick() {
  while (TickCount.load() == 0) {
    if (!capture_timer_running() || capture_finished()) return;
    capture_advance_to(capture_next_tick_time());
  }
}
