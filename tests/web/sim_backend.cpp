// The simulated backend of sim_backend.h: video.h, text_mode.h and the
// backend half of music.h.
#include "sim_backend.h"

#include <chrono>
#include <cstring>

#include "platform/music.h"
#include "platform/palette.h"
#include "platform/text_mode.h"
#include "platform/video.h"

// Keeps one simulated clock that moves only in advance_to(), which the two waits, delay_ms() and
// wait_for_tick(), call. On the way it renders each sound block and delivers each tick at its due
// time, so what a picture shows does not depend on the machine's speed. show_frame() then records
// the drawn picture's hash and the clock in SimFrames without moving time; only work_ns comes from
// the real clock.
std::vector<SimFrame> SimFrames;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t NowNs = 0;
std::vector<std::uint8_t> Drawn, Shown;
bool ModeSet = false;
Clock::time_point WorkFrom = Clock::now();

bool SoundPlaying = false;
std::int64_t SoundStartNs = 0, SoundBlock = 0;
bool TimerOn = false, TimerHeld = false;
std::int64_t TimerStartNs = 0, TimerHeldAtNs = 0, NextTick = 1;

// Counted from the start rather than added block by block, so rounding does not build up: at 1024
// frames and 44100 Hz, block 1 is due at 23219954 ns and block 2 at 46439909, not 46439908.
std::int64_t block_due(std::int64_t k) { return SoundStartNs + k * kMusicDeviceFrames * kNsPerSecond / kMusicSampleRate; }
std::int64_t tick_due(std::int64_t n) { return TimerStartNs + n * kNsPerSecond / kTimerRateHz; }

// Moves the clock to `until`, delivering sound and ticks in time order.
void advance_to(std::int64_t until) {
  static std::int16_t scratch[2 * kMusicDeviceFrames];
  for (;;) {
    // A stopped source is due at INT64_MAX, so it never comes first. Both are worked out anew each
    // round, as a callback may start or stop either.
    const std::int64_t sound = SoundPlaying ? block_due(SoundBlock) : INT64_MAX;
    const std::int64_t tick = TimerOn ? tick_due(NextTick) : INT64_MAX;
    const std::int64_t next = sound < tick ? sound : tick;
    if (next > until) break;
    NowNs = next;
    // When both are due at the same instant the sound goes first, which keeps the order fixed.
    if (sound <= tick) {
      player_render(scratch, kMusicDeviceFrames);
      ++SoundBlock;
    } else {
      ++NextTick;
      on_timer_tick();
    }
  }
  NowNs = until;
  // Set last, so rendering sound and running ticks do not count as the next picture's work.
  WorkFrom = Clock::now();
}

std::uint64_t fnv1a(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

}  // namespace

void palette_to_display() {}
void bios_text_mode() { ModeSet = false; }

int init_graphics(int width, int height, int /*depth*/) {
  ScreenWidth = width;
  ScreenHeight = height;
  ScreenPitch = width;
  // Pixel shape on a 4:3 screen: 320x200 gives 800/960, about 0.833.
  Aspect = static_cast<float>(4 * height) / static_cast<float>(3 * width);
  Drawn.assign(static_cast<std::size_t>(width) * height, 0);
  Shown = Drawn;
  // Taken again after each assign(), which may move the buffer.
  ScreenPixels = Drawn.data();
  palette_reset();
  ModeSet = true;
  return 1;
}

int resize_graphics(int width, int height) {
  if (!ModeSet || width <= 0 || height <= 0) return 0;
  return init_graphics(width, height, 8);
}

// The frames are hashed at the picture's own size: there is no screen.
int display_fit_size(int, int, int*, int*) { return 0; }
int display_scales_on_cpu() { return 0; }

int show_frame() {
  flush_palette();
  // Measured before the copy and the hashing, to leave their cost out.
  const auto work = Clock::now() - WorkFrom;
  Shown = Drawn;
  std::uint64_t h = fnv1a(0xcbf29ce484222325ULL, Shown.data(), Shown.size());
  h = fnv1a(h, DisplayedPalette.data(), DisplayedPalette.size());
  SimFrames.push_back({h, NowNs, std::chrono::duration_cast<std::chrono::nanoseconds>(work).count()});
  return 1;
}

int clear_screen_bitmap() {
  std::memset(Drawn.data(), 0, Drawn.size());
  return 1;
}
std::uint8_t* get_screen_pixels() { return ScreenPixels; }
void leave_graphics_mode() { ModeSet = false; }
int close_graphics() {
  ModeSet = false;
  ScreenPixels = nullptr;
  return 1;
}
int key_pressed() { return 0; }
// No key ever comes; a read that would wait for ever returns Escape.
int key_read() { return 27; }
void delay_ms(int ms) {
  flush_palette();
  advance_to(NowNs + static_cast<std::int64_t>(ms > 0 ? ms : 0) * 1'000'000);
}

void audio_open() {}
void audio_close() { SoundPlaying = false; }
void audio_play() {
  if (SoundPlaying) return;
  SoundPlaying = true;
  SoundStartNs = NowNs;
  // The first block falls due one block's length after the start, not at once.
  SoundBlock = 1;
}
void audio_pause() { SoundPlaying = false; }
void audio_flush() {}
void timer_start() {
  TimerOn = true;
  TimerStartNs = NowNs;
  NextTick = 1;
}
void timer_stop() { TimerOn = TimerHeld = false; }
void timer_pause() {
  if (!TimerOn) return;
  TimerOn = false;
  TimerHeld = true;
  TimerHeldAtNs = NowNs;
}
void timer_resume() {
  if (!TimerHeld) return;
  TimerHeld = false;
  TimerOn = true;
  // Moves the start by the time held, so the next tick keeps its remaining wait: held from 20 to
  // 50 ms, tick 2 moves from 28.6 to 58.6 ms.
  TimerStartNs += NowNs - TimerHeldAtNs;
}
std::int64_t timer_start_ns() { return TimerStartNs; }
void wait_for_tick() {
  // With a tick still pending, or no timer running, the clock stays put.
  if (TickCount.load() != 0 || !TimerOn) return;
  advance_to(tick_due(NextTick));
}
