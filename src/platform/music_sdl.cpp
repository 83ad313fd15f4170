// The device side of the music: SDL2 audio (audio subsystem only) pulls the
// player's sound; when no device opens, a silent thread consumes it at the
// same real-time rate so position and row advance as they would with sound.
// Also the show's 70 Hz timer, a thread of its own on the steady clock.
//
// The volume the user chose (SoundConfig, 0..100) scales the samples the
// device gets, apart from the show's own fade; muted, no device is opened.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/desktop.h"
#include "platform/music.h"

SoundSettings SoundConfig;

namespace {

using Clock = std::chrono::steady_clock;

SDL_AudioDeviceID Device = 0;
bool SdlStarted = false;

std::thread SilentThread;
std::atomic<bool> SilentRunning{false};

std::thread TimerThread;
std::atomic<bool> TimerActive{false};
std::atomic<std::int64_t> TimerStartNs{0};
// The next tick the timer thread will deliver (written by it), and when a
// pause began: a resume goes on from that tick, its due time moved on by the
// pause.
std::atomic<std::int64_t> NextTick{1};
Clock::time_point TimerStart, TimerPausedAt;
bool TimerPaused = false;

// The volume as the device applies it, fixed when the device opens.
int DeviceVolume = 100;

void device_callback(void* /*user*/, Uint8* stream, int len) {
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const int frames = len / static_cast<int>(2 * sizeof(std::int16_t));
  player_render(samples, frames);
  if (DeviceVolume >= 100) return;
  for (int i = 0; i < 2 * frames; ++i) samples[i] = static_cast<std::int16_t>(samples[i] * DeviceVolume / 100);
}

void say_no_sound(const char* why) {
  std::fprintf(stderr, "tulm: no sound device (%s); the show plays without sound\n", why);
}

// Renders one device buffer, then sleeps until the next is due. Due times are
// counted from the start (block k at start + k * 1024 / 44100 s), so the
// stream never drifts from real time however late a wake-up comes.
void silent_loop() {
  std::array<std::int16_t, 2 * kMusicDeviceFrames> scratch;
  const Clock::time_point start = Clock::now();
  for (std::int64_t block = 1; SilentRunning.load(std::memory_order_acquire); ++block) {
    player_render(scratch.data(), kMusicDeviceFrames);
    const std::int64_t due_ns = block * kMusicDeviceFrames * 1'000'000'000LL / kMusicSampleRate;
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(due_ns));
  }
}

// Tick n is due at start + n/70 s, computed from n each time (no accumulated
// error). A tick that comes late is still delivered, so the count of ticks
// always matches the time passed.
void timer_loop(Clock::time_point start, std::int64_t first) {
  for (std::int64_t n = first;; ++n) {
    const std::int64_t due_ns = n * 1'000'000'000LL / kTimerRateHz;
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(due_ns));
    if (!TimerActive.load(std::memory_order_acquire)) break;
    NextTick.store(n + 1, std::memory_order_relaxed);
    on_timer_tick();
    on_retrace();
  }
}

void run_timer(Clock::time_point start, std::int64_t first) {
  TimerStart = start;
  TimerStartNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  TimerActive.store(true, std::memory_order_release);
  TimerThread = std::thread(timer_loop, start, first);
}

void join_timer() {
  TimerActive.store(false, std::memory_order_release);
  if (TimerThread.joinable()) TimerThread.join();
}

// ALSA prints its own diagnostics on standard error while SDL looks for a
// device (on a machine without a sound card, a screenful before the silent
// device takes over). The program says what it has to say itself.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void audio_open() {
  if (SdlStarted) return;
  // SDL's audio start-up also starts its event layer, which would otherwise
  // take over Ctrl-C and termination signals from the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  snd_lib_error_set_handler(quiet_alsa);
  if (SoundConfig.mute) return;  // the silent device, as asked
  DeviceVolume = std::clamp(SoundConfig.volume, 0, 100);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {  // no audio at all: silent device
    say_no_sound(SDL_GetError());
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
  // No changes allowed: SDL converts to whatever the device takes, so the
  // player always renders 44100 Hz 16-bit stereo. 0 means no device: silent.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device == 0) say_no_sound(SDL_GetError());
}

void audio_close() {
  if (Device != 0) SDL_CloseAudioDevice(Device);
  Device = 0;
  if (SdlStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SdlStarted = false;
}

void audio_play() {
  if (Device != 0) {
    SDL_PauseAudioDevice(Device, 0);
    return;
  }
  if (SilentRunning.load()) return;
  SilentRunning.store(true, std::memory_order_release);
  SilentThread = std::thread(silent_loop);
}

void audio_pause() {
  // SDL runs the callback under the device lock, so once pausing returns no
  // render is in progress and none will start.
  if (Device != 0) SDL_PauseAudioDevice(Device, 1);
  SilentRunning.store(false, std::memory_order_release);
  if (SilentThread.joinable()) SilentThread.join();
}

// The silent thread starts afresh on the next audio_play; SDL keeps no
// queue of its own for a callback device.
void audio_flush() {}

void timer_start() {
  if (TimerActive.load() || TimerPaused) return;
  NextTick.store(1, std::memory_order_relaxed);
  run_timer(Clock::now(), 1);
}

void timer_stop() {
  join_timer();
  TimerPaused = false;
  TickCount.notify_all();
}

void timer_pause() {
  if (!TimerActive.load()) return;
  TimerPausedAt = Clock::now();
  join_timer();  // a tick due meanwhile is not delivered: it comes after the resume
  TimerPaused = true;
}

void timer_resume() {
  if (!TimerPaused) return;
  TimerPaused = false;
  run_timer(TimerStart + (Clock::now() - TimerPausedAt), NextTick.load(std::memory_order_relaxed));
}

std::int64_t timer_start_ns() { return TimerStartNs.load(); }

// The timer wakes the wait every tick, so a signal that ends the show is
// seen within a tick.
void wait_for_tick() {
  while (TickCount.load() == 0) {
    if (quit_requested()) quit_show();
    if (!TimerActive.load(std::memory_order_acquire)) return;
    TickCount.wait(0);
  }
}
