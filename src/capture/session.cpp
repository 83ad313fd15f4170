#include "capture/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "capture/backend.h"
#include "capture/clock.h"
#include "capture/encoder.h"
#include "capture/frames.h"
#include "capture/motion.h"
#include "capture/outputs.h"
#include "capture/settings.h"
#include "capture/wav.h"

CaptureStats CaptureResult;

namespace {

using WallClock = std::chrono::steady_clock;

constexpr std::int64_t kBlockUnits = kCaptureSoundBlockFrames * kClockUnitsPerSample;
// The video pipe holds a picture at 1x: fewer, larger transfers.
constexpr int kVideoPipeBytes = 1 << 20;

struct Session {
  bool opened = false;
  bool finished = false;
  int finish_status = 0;
  WallClock::time_point wall_start, last_progress;
  bool progress_shown = false;

  // The simulated sound device and timer.
  bool sound_playing = false;
  std::int64_t play_start = 0;     // clock at capture_sound_play, moved on by each pause
  std::int64_t blocks_pulled = 0;
  // The last stretch of sound pulled, from show sample last_first: what a
  // pause takes back beyond its instant and plays after it.
  std::vector<std::int16_t> last_sound;
  std::int64_t last_first = 0;
  bool sound_held = false;
  std::int64_t sound_held_sample = 0;  // the first sample the pause keeps back
  bool timer_running = false;
  bool timer_held = false;
  std::int64_t timer_start = 0;    // clock at capture_timer_start, moved on by each pause
  std::int64_t timer_held_at = 0;
  std::int64_t ticks_delivered = 0;

  std::int64_t next_frame = 0;     // the next frame to write; 0: from the start
  EncoderProcess video;

  WavWriter wav;
  // The sound's encoder reads the WAV's samples while the show runs. It gets
  // only what the WAV keeps: samples before the clock (sound pulled ahead of
  // the capture's end is cut off the WAV at the end).
  EncoderProcess sound;
  std::vector<std::uint8_t> sound_pending;  // written to the WAV, not yet sent
  std::int64_t sound_pending_start = 0;     // show sample of sound_pending[0]
  std::string sound_error;

  // Room on the disk: checked before the first write, then every
  // kSpaceCheckEvery of show time for the stretch ahead.
  bool video_wanted = false;
  std::int64_t next_space_check = 0;
  bool space_failed = false;
};

Session S;

// A capture without a stated end (the show's own lasts under a minute) is
// checked for its first minute before it starts; every capture, as it goes,
// for the half minute ahead.
constexpr std::int64_t kSpaceFirstStretch = 60 * kClockUnitsPerSecond;
constexpr std::int64_t kSpaceCheckEvery = 10 * kClockUnitsPerSecond;
constexpr std::int64_t kSpaceStretchAhead = 30 * kClockUnitsPerSecond;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

std::string part_path(const char* name) { return CaptureConfig.out_dir + "/" + name; }

// ---- Encoders ----

bool video_start(std::string& error) {
  const int width = capture_picture_width() * CaptureConfig.scale, height = capture_picture_height() * CaptureConfig.scale;
  return encoder_start("the video encoder",
                       encoder_video_args(CaptureConfig.encode, width, height, CaptureConfig.fps,
                                          part_path(kCaptureVideoPartName)),
                       EncoderInput::pipe, kVideoPipeBytes, S.video, error);
}

// Closes the video encoder's pipe and waits for it (after the frame writers
// are done). False, with a message in `error`, when it failed.
bool video_end(std::string& error) {
  if (S.video.pid < 0) return true;
  const int status = encoder_finish(S.video);
  if (status != 0) {
    error = "ffmpeg could not encode the video (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

bool sound_start(std::string& error) {
  if (!encoder_start("the sound's encoder", encoder_sound_args(CaptureConfig.encode, part_path(kCaptureAudioPartName)),
                     EncoderInput::pipe, 0, S.sound, error))
    return false;
  S.sound_pending.clear();
  S.sound_pending_start = S.wav.start;
  S.sound_error.clear();
  return true;
}

// Sends the sound written to the WAV before show sample `end` to the
// sound's encoder.
void sound_send_until(std::int64_t end) {
  if (S.sound.input < 0) return;
  const std::int64_t pending = static_cast<std::int64_t>(S.sound_pending.size() / 4);
  const std::int64_t n = std::min(end - S.sound_pending_start, pending);
  if (n <= 0) return;
  if (!write_all(S.sound.input, std::span(S.sound_pending).first(static_cast<std::size_t>(4 * n))) &&
      S.sound_error.empty())
    S.sound_error = std::string("the sound's encoder ffmpeg stopped taking samples: ") + std::strerror(errno);
  S.sound_pending.erase(S.sound_pending.begin(), S.sound_pending.begin() + 4 * n);
  S.sound_pending_start += n;
}

// Closes the sound encoder's pipe and waits for it. False when it failed.
bool sound_end() {
  if (S.sound.pid < 0) return S.sound_error.empty();
  const int status = encoder_finish(S.sound);
  if (status != 0 && S.sound_error.empty())
    S.sound_error = "ffmpeg could not encode the sound (status " + std::to_string(status) + ")";
  return S.sound_error.empty();
}

// Puts the encoded pictures and sound together into the MP4. Returns
// ffmpeg's exit status (-1 when it could not be started or did not end
// normally).
int mux_video(bool sound) {
  std::string error;
  EncoderProcess mux;
  if (!encoder_start("the video", encoder_mux_args(part_path(kCaptureVideoPartName),
                                                   sound ? part_path(kCaptureAudioPartName) : std::string(),
                                                   part_path(kCaptureVideoName)),
                     EncoderInput::none, 0, mux, error)) {
    std::fprintf(stderr, "tulm-capture: %s\n", error.c_str());
    return -1;
  }
  return encoder_finish(mux);
}

// Any way out through exit (a data error in the middle of the show too) must
// first let the frame writers finish, since a running thread may not be
// destroyed, and must not leave an encoder running.
void stop_at_exit() {
  std::string ignored;
  capture_frames_done(ignored);
  video_end(ignored);
  sound_end();
}

// ---- Frames and sound due ----

FrameOutput frame_output() {
  FrameOutput out;
  out.dir = CaptureConfig.out_dir;
  out.png = CaptureConfig.write_frames;
  out.png_writers = CaptureConfig.jobs;
  out.scale = CaptureConfig.scale;
  out.black_width = capture_picture_width();
  out.black_height = capture_picture_height();
  out.video_fd = S.video.input;
  out.video_width = capture_picture_width() * CaptureConfig.scale;
  out.video_height = capture_picture_height() * CaptureConfig.scale;
  return out;
}

// Writes the frames due before `time`, all of which show what the screen
// shows now.
void write_frames_until(std::int64_t time) {
  if (MotionCounting == nullptr && !capture_wants_frames()) return;
  const ScreenView screen = capture_screen();
  capture_motion_until(time, screen);
  if (!capture_wants_frames()) return;
  if (S.next_frame == 0) S.next_frame = capture_first_frame_at(CaptureConfig.from);
  for (;;) {
    const std::int64_t at = capture_frame_time(S.next_frame);
    if (at >= time || (CaptureConfig.to >= 0 && at >= CaptureConfig.to)) break;
    if (capture_frames_failed()) break;
    if (!capture_frames_running()) capture_frames_start(frame_output());
    capture_frames_queue(S.next_frame, screen);
    if (CaptureResult.first_frame < 0) CaptureResult.first_frame = S.next_frame;
    ++CaptureResult.frames_written;
    ++S.next_frame;
  }
}

// The device pulls what it would have pulled by `time`.
void pull_sound_until(std::int64_t time) {
  if (!S.sound_playing) return;
  std::array<std::int16_t, 2 * kCaptureSoundBlockFrames> block;
  std::vector<std::uint8_t>* copy = S.sound.input >= 0 ? &S.sound_pending : nullptr;
  while (S.play_start + S.blocks_pulled * kBlockUnits <= time) {
    capture_render_sound(block.data(), kCaptureSoundBlockFrames);
    const std::int64_t first = ceil_div(S.play_start, kClockUnitsPerSample) + S.blocks_pulled * kCaptureSoundBlockFrames;
    wav_put(S.wav, block.data(), first, kCaptureSoundBlockFrames, copy);
    S.last_sound.assign(block.begin(), block.end());
    S.last_first = first;
    ++S.blocks_pulled;
  }
}

// ---- Messages ----

void show_progress(bool force) {
  if (!CaptureConfig.progress) return;
  const WallClock::time_point now = WallClock::now();
  if (!force && now - S.last_progress < std::chrono::milliseconds(250)) return;
  S.last_progress = now;
  const double show = static_cast<double>(CaptureClock) / kClockUnitsPerSecond;
  const double wall = std::chrono::duration<double>(now - S.wall_start).count();
  std::fprintf(stderr, "\rtulm-capture: %7.2f s of show, %lld frames written, %5.1fx real time ", show,
               static_cast<long long>(CaptureResult.frames_written), wall > 0 ? show / wall : 0.0);
  std::fflush(stderr);
  S.progress_shown = true;
}

std::string seconds_text(std::int64_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(time) / kClockUnitsPerSecond);
  return text;
}

// Whether the disk has room for the capture's writes from `from` for
// `length` of show time (less past CaptureConfig.to); the message in `error`.
bool room_for(std::int64_t from, std::int64_t length, const char* which, std::string& error) {
  std::int64_t end = from + length;
  if (CaptureConfig.to >= 0) end = std::min(end, CaptureConfig.to);
  if (end <= from) return true;
  const double seconds = static_cast<double>(end - from) / kClockUnitsPerSecond;
  return capture_space_check(CaptureConfig.out_dir, capture_space_estimate(CaptureConfig, seconds, S.video_wanted),
                             std::string(which) + " " + seconds_text(end - from) + " of show", error);
}

// Whether `program` is an executable file in a folder of the PATH (an empty
// entry is the current folder).
bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string full = dir + "/" + program;
    struct stat st {};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Removes what an earlier capture left in the output folder, and says so.
bool remove_earlier_capture(std::string& error) {
  std::int64_t removed = 0;
  if (!capture_remove_earlier(CaptureConfig.out_dir, removed, error)) return false;
  CaptureResult.stale_removed = removed;
  if (removed > 0)
    std::fprintf(stderr, "tulm-capture: removed %lld file%s of an earlier capture from %s/\n",
                 static_cast<long long>(removed), removed == 1 ? "" : "s", CaptureConfig.out_dir.c_str());
  return true;
}

void print_summary(double show, double wall) {
  const std::string& dir = CaptureConfig.out_dir;
  if (CaptureConfig.write_frames && CaptureResult.frames_written > 0) {
    const std::int64_t first = CaptureResult.first_frame;
    std::fprintf(stderr, "tulm-capture: %lld frames at %d per second in %s/ (%s to %s)\n",
                 static_cast<long long>(CaptureResult.frames_written), CaptureConfig.fps, dir.c_str(),
                 capture_frame_name(first).c_str(),
                 capture_frame_name(first + CaptureResult.frames_written - 1).c_str());
  }
  if (CaptureConfig.write_audio && S.wav.error.empty())
    std::fprintf(stderr, "tulm-capture: %.2f s of sound in %s/%s\n",
                 static_cast<double>(CaptureResult.samples_written) / kCaptureSampleRate, dir.c_str(),
                 kCaptureWavName);
  if (CaptureResult.video_made)
    std::fprintf(stderr, "tulm-capture: video in %s/%s: %dx%d at %d frames per second, %s%s\n", dir.c_str(),
                 kCaptureVideoName, capture_picture_width() * CaptureConfig.scale,
                 capture_picture_height() * CaptureConfig.scale, CaptureConfig.fps,
                 capture_encode_summary(CaptureConfig.encode), CaptureResult.samples_written > 0 ? ", with sound" : "");
  // The whole job: start-up, the show, the frames and the video.
  std::fprintf(stderr, "tulm-capture: %.2f s of show in %.2f s, %.1fx real time\n", show, wall,
               wall > 0 ? show / wall : 0.0);
}

}  // namespace

bool capture_open(std::string& error) {
  S.wall_start = S.last_progress = WallClock::now();
  std::error_code ec;
  std::filesystem::create_directories(CaptureConfig.out_dir, ec);
  if (ec || !std::filesystem::is_directory(CaptureConfig.out_dir)) {
    error = "cannot make the output folder " + CaptureConfig.out_dir + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (!remove_earlier_capture(error)) return false;
  S.video_wanted = CaptureConfig.make_video && on_path("ffmpeg");
  const std::int64_t planned = CaptureConfig.to >= 0 && !CaptureConfig.to_is_limit
                                   ? CaptureConfig.to - CaptureConfig.from
                                   : kSpaceFirstStretch;
  if (!room_for(CaptureConfig.from, planned, CaptureConfig.to_is_limit ? "the first" : "its", error)) return false;
  S.next_space_check = std::max<std::int64_t>(CaptureConfig.from, 0) + kSpaceCheckEvery;
  const std::int64_t start =
      ceil_div(capture_frame_time(capture_first_frame_at(CaptureConfig.from)), kClockUnitsPerSample);
  S.wav.start = S.wav.next = start;
  if (CaptureConfig.write_audio && !wav_open(S.wav, part_path(kCaptureWavName), start, error)) return false;
  if (CaptureConfig.make_video) {
    static bool exit_handler_set = false;
    if (!exit_handler_set) {
      std::atexit(stop_at_exit);
      exit_handler_set = true;
    }
    if (!on_path("ffmpeg"))
      std::fprintf(stderr, "tulm-capture: ffmpeg is not on the PATH, so no video will be made\n");
    else if (!video_start(error) || (CaptureConfig.write_audio && !sound_start(error)))
      return false;
  }
  S.opened = true;
  return true;
}

bool capture_wants_frames() { return CaptureConfig.write_frames || S.video.input >= 0; }

void capture_advance_to(std::int64_t time) {
  if (S.finished || time <= CaptureClock) return;
  const bool ending = CaptureConfig.to >= 0 && time >= CaptureConfig.to;
  if (ending) time = std::max(CaptureClock, CaptureConfig.to);
  // What is on the screen now stays there until `time`.
  write_frames_until(time);
  if (S.timer_running) {
    for (;;) {
      const std::int64_t due = S.timer_start + (S.ticks_delivered + 1) * kClockUnitsPerTick;
      if (due > time) break;
      ++S.ticks_delivered;
      capture_deliver_tick();
    }
  }
  pull_sound_until(time);
  CaptureClock = time;
  sound_send_until(time / kClockUnitsPerSample);
  show_progress(false);
  if (!ending && CaptureClock >= S.next_space_check) {
    S.next_space_check = CaptureClock + kSpaceCheckEvery;
    std::string error;
    if (!room_for(CaptureClock, kSpaceStretchAhead, "the next", error)) {
      if (S.progress_shown) std::fputc('\n', stderr);
      S.progress_shown = false;
      std::fprintf(stderr, "tulm-capture: at %s of show: %s\n", seconds_text(CaptureClock).c_str(), error.c_str());
      S.space_failed = true;
    }
  }
  if (ending || capture_frames_failed() || !S.wav.error.empty() || S.space_failed) std::exit(capture_finish());
}

int capture_finish() {
  if (S.finished) return S.finish_status;
  S.finished = true;
  if (!S.opened) return S.finish_status = 1;
  show_progress(true);
  if (S.progress_shown) std::fputc('\n', stderr);

  std::string error;
  const bool wanted_frames = capture_wants_frames();
  const bool frames_ok = capture_frames_done(error);
  if (!frames_ok) std::fprintf(stderr, "tulm-capture: %s\n", error.c_str());
  std::string video_error;
  const bool encoding = S.video.input >= 0;
  const bool encoded = video_end(video_error);
  if (CaptureConfig.to_is_limit && CaptureClock >= CaptureConfig.to)
    std::fprintf(stderr,
                 "tulm-capture: the show did not end by itself within %s of show time (its music never reaches "
                 "its end); the capture stops there, and --to sets another end\n",
                 seconds_text(CaptureConfig.to).c_str());
  // Sound up to the moment the capture ended.
  std::int64_t end_time = CaptureClock;
  if (CaptureConfig.to >= 0) end_time = std::min(end_time, CaptureConfig.to);
  if (S.wav.file != nullptr) {
    const std::int64_t end = end_time / kClockUnitsPerSample;
    const std::int64_t samples = wav_close(S.wav, end, S.sound.input >= 0 ? &S.sound_pending : nullptr);
    sound_send_until(end);
    if (samples >= 0) CaptureResult.samples_written = samples;
  }
  if (!S.wav.error.empty()) std::fprintf(stderr, "tulm-capture: %s\n", S.wav.error.c_str());
  const bool sound_encoded = sound_end();
  S.finish_status = frames_ok && S.wav.error.empty() && !S.space_failed ? 0 : 1;

  const std::string& dir = CaptureConfig.out_dir;
  std::error_code ignored;
  // Nothing of the stretch asked for was played: the show ended before
  // --from (a stretch without a frame instant is refused before the start).
  const bool empty = wanted_frames ? CaptureResult.frames_written == 0 : CaptureClock <= CaptureConfig.from;
  if (S.finish_status == 0 && empty) {
    std::fprintf(stderr, "tulm-capture: the show ended at %s, %s --from %s: nothing was captured\n",
                 seconds_text(CaptureClock).c_str(), CaptureClock < CaptureConfig.from ? "before" : "at",
                 seconds_text(CaptureConfig.from).c_str());
    std::filesystem::remove(dir + "/" + kCaptureWavName, ignored);
    std::filesystem::remove(dir + "/" + kCaptureVideoPartName, ignored);
    std::filesystem::remove(dir + "/" + kCaptureAudioPartName, ignored);
    CaptureResult.samples_written = 0;
    std::fflush(stderr);
    return S.finish_status = 2;
  }
  if (S.finish_status == 0 && encoding) {
    const bool sound = CaptureResult.samples_written > 0;
    if (!encoded || (sound && !sound_encoded)) {
      std::fprintf(stderr, "tulm-capture: %s\n", (!encoded ? video_error : S.sound_error).c_str());
      S.finish_status = 1;
    } else {
      const int status = mux_video(sound);
      if (status == 0) {
        CaptureResult.video_made = true;
      } else {
        std::fprintf(stderr, "tulm-capture: ffmpeg could not put the video together (status %d)\n", status);
        S.finish_status = 1;
      }
    }
  }
  std::filesystem::remove(dir + "/" + kCaptureVideoPartName, ignored);
  std::filesystem::remove(dir + "/" + kCaptureAudioPartName, ignored);

  const double show = static_cast<double>(CaptureClock) / kClockUnitsPerSecond;
  const double wall = std::chrono::duration<double>(WallClock::now() - S.wall_start).count();
  if (S.finish_status != 0) {
    std::fprintf(stderr, "tulm-capture: stopped at %.2f s of show; the capture in %s/ is incomplete\n", show,
                 dir.c_str());
    std::fflush(stderr);
    return S.finish_status;
  }
  print_summary(show, wall);
  std::fflush(stderr);
  return S.finish_status;
}

bool capture_finished() { return S.finished; }

void capture_reset() {
  capture_backend_reset();
  if (S.opened && !S.finished) capture_finish();
  capture_frames_reset();
  std::string ignored;
  video_end(ignored);
  sound_end();
  wav_abandon(S.wav);
  S = Session{};
  CaptureClock = 0;
  CaptureResult = CaptureStats{};
}

// ---- The simulated devices ----

void capture_sound_play() {
  if (S.sound_playing) return;
  S.sound_playing = true;
  if (S.sound_held) {
    // The held sound plays from this instant's sample; the blocks after it
    // come as much later.
    S.sound_held = false;
    const std::int64_t resume = ceil_div(CaptureClock, kClockUnitsPerSample);
    const std::int64_t shift = resume - S.sound_held_sample;
    S.play_start += shift * kClockUnitsPerSample;
    const std::int64_t kept = S.last_first + static_cast<std::int64_t>(S.last_sound.size() / 2) - S.sound_held_sample;
    std::vector<std::int16_t> tail;
    if (kept > 0) tail.assign(S.last_sound.end() - 2 * kept, S.last_sound.end());
    S.last_sound = std::move(tail);
    S.last_first = resume;
    if (kept > 0)
      wav_put(S.wav, S.last_sound.data(), resume, kept, S.sound.input >= 0 ? &S.sound_pending : nullptr);
    return;
  }
  S.play_start = CaptureClock;
  S.blocks_pulled = 0;
  S.last_sound.clear();
  pull_sound_until(CaptureClock);  // the device asks for its first block at once
}

void capture_sound_stop() {
  S.sound_playing = false;
  S.sound_held = false;
  S.last_sound.clear();
}

void capture_sound_hold() {
  if (!S.sound_playing) return;
  S.sound_playing = false;
  S.sound_held = true;
  // Samples from this instant on have not been heard yet: they wait.
  S.sound_held_sample = std::max(ceil_div(CaptureClock, kClockUnitsPerSample), S.last_first);
  wav_rewind(S.wav, S.sound_held_sample, S.sound.input >= 0 ? &S.sound_pending : nullptr);
}

void capture_timer_start() {
  if (S.timer_running || S.timer_held) return;
  S.timer_running = true;
  S.timer_start = CaptureClock;
  S.ticks_delivered = 0;
}

void capture_timer_stop() {
  S.timer_running = false;
  S.timer_held = false;
}

void capture_timer_hold() {
  if (!S.timer_running) return;
  S.timer_running = false;
  S.timer_held = true;
  S.timer_held_at = CaptureClock;
}

void capture_timer_resume() {
  if (!S.timer_held) return;
  S.timer_held = false;
  S.timer_running = true;
  S.timer_start += CaptureClock - S.timer_held_at;
}

bool capture_timer_running() { return S.timer_running; }

std::int64_t capture_timer_started() { return S.timer_start; }

std::int64_t capture_next_tick_time() { return S.timer_start + (S.ticks_delivered + 1) * kClockUnitsPerTick; }
