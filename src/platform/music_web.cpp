// The device side of the music in a web browser: SDL2's Web Audio device
// pulls the player's sound from the page's audio callbacks, which run while
// the program sleeps. When no audio device opens (no Web Audio), the sound
// is rendered silently at the same real-time rate so that position and row
// advance as they would with sound. The 70 Hz tick comes from the page's
// steady clock (music_web_internal.h): tick n is due at start + n/70 s,
// computed from n each time, so the count of ticks always matches the time
// passed however late the program looks.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/music.h"
#include "platform/music_web_internal.h"

namespace {

SDL_AudioDeviceID Device = 0;
bool SdlStarted = false;

// The silent device: block k of kMusicDeviceFrames is due at start + k
// blocks' time.
bool SilentPlaying = false;
double SilentStartMs = 0;
long long SilentBlock = 0;

bool TimerActive = false;
bool TimerPaused = false;
double TimerStartMs = 0;  // moved on by each pause
double TimerPausedAtMs = 0;
long long NextTick = 1;  // the next tick to deliver

double tick_due_ms(long long n) { return TimerStartMs + static_cast<double>(n) * 1000.0 / kTimerRateHz; }

double block_due_ms(long long k) {
  return SilentStartMs + static_cast<double>(k) * kMusicDeviceFrames * 1000.0 / kMusicSampleRate;
}

void device_callback(void* /*user*/, Uint8* stream, int len) {
  player_render(reinterpret_cast<std::int16_t*>(stream), len / static_cast<int>(2 * sizeof(std::int16_t)));
}

}  // namespace

double web_now_ms() { return emscripten_get_now(); }

void web_clock_poll() {
  const double now = web_now_ms();
  if (SilentPlaying) {
    std::array<std::int16_t, 2 * kMusicDeviceFrames> scratch;
    while (block_due_ms(SilentBlock + 1) <= now) {
      player_render(scratch.data(), kMusicDeviceFrames);
      ++SilentBlock;
    }
  }
  if (!TimerActive) return;
  while (tick_due_ms(NextTick) <= now) {
    ++NextTick;
    on_timer_tick();
    on_retrace();
  }
}

void audio_open() {
  if (SdlStarted) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "tulm: no sound (%s); the show plays without sound\n", SDL_GetError());
    return;
  }
  SdlStarted = true;
  SDL_AudioSpec want{};
  want.freq = kMusicSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kMusicDeviceFrames;
  want.callback = device_callback;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to the page's audio rate, so the
  // player always renders 44100 Hz 16-bit stereo.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device == 0) std::fprintf(stderr, "tulm: no sound (%s); the show plays without sound\n", SDL_GetError());
}

void audio_close() {
  if (Device != 0) SDL_CloseAudioDevice(Device);
  Device = 0;
  SilentPlaying = false;
  if (SdlStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SdlStarted = false;
}

void audio_play() {
  if (Device != 0) {
    SDL_PauseAudioDevice(Device, 0);
    return;
  }
  if (SilentPlaying) return;
  SilentPlaying = true;
  SilentStartMs = web_now_ms();
  SilentBlock = 0;
}

// The page runs one thing at a time: no callback runs while the program does.
void audio_pause() {
  if (Device != 0) SDL_PauseAudioDevice(Device, 1);
  SilentPlaying = false;
}

void audio_flush() {}

void timer_start() {
  if (TimerActive || TimerPaused) return;
  TimerStartMs = web_now_ms();
  NextTick = 1;
  TimerActive = true;
}

void timer_stop() {
  TimerActive = false;
  TimerPaused = false;
}

void timer_pause() {
  if (!TimerActive) return;
  web_clock_poll();  // ticks already due are delivered before the pause
  TimerPausedAtMs = web_now_ms();
  TimerActive = false;
  TimerPaused = true;
}

void timer_resume() {
  if (!TimerPaused) return;
  TimerPaused = false;
  TimerStartMs += web_now_ms() - TimerPausedAtMs;
  TimerActive = true;
}

std::int64_t timer_start_ns() { return static_cast<std::int64_t>(std::llround(TimerStartMs * 1e6)); }

void wait_for_tick() {
  for (;;) {
    web_clock_poll();
    if (TickCount.load() != 0 || !TimerActive) return;
    const double left = tick_due_ms(NextTick) - web_now_ms();
    emscripten_sleep(static_cast<unsigned>(std::max(0.0, std::ceil(left))));
  }
}
