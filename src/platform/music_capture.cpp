// The clock and the music of the offline backend. The device pulls the
// player's sound block by block at the times the real silent device would
// (block k at k * 1024 samples after playback starts), so the music position
// the show sees follows the rendered sound exactly; the blocks go to a WAV
// file. The 70 Hz timer delivers tick n at n / 70 s after it started.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/music.h"

extern char** environ;

CaptureSettings CaptureConfig;
CaptureStats CaptureResult;
std::int64_t CaptureClock = 0;

namespace {

using WallClock = std::chrono::steady_clock;

constexpr std::int64_t kBlockUnits = kMusicDeviceFrames * kClockUnitsPerSample;
// A WAV file counts its bytes in 32 bits.
constexpr std::int64_t kMaxWavSamples = (0xFFFFFFFFLL - 36) / 4;

bool DeviceOpen = false;
bool DevicePlaying = false;
std::int64_t PlayStart = 0;       // clock at audio_play
std::int64_t BlocksPulled = 0;

bool TimerRunning = false;
std::int64_t TimerStart = 0;      // clock at timer_start
std::int64_t TicksDelivered = 0;

std::FILE* Wav = nullptr;
std::string WavPath;
std::int64_t WavStart = -1;       // show-time sample of the WAV's first sample
std::int64_t WavNext = 0;         // show-time sample the WAV has reached
std::string WavError;

// The sound's encoder: ffmpeg reading the WAV's samples from a pipe while
// the show runs. It gets only what the WAV keeps: samples before the clock
// (sound pulled ahead of the capture's end is cut off the WAV at the end).
pid_t AudioPid = -1;
int AudioPipe = -1;
std::vector<std::uint8_t> AudioPending;  // written to the WAV, not yet sent
std::int64_t AudioPendingStart = 0;      // show-time sample of AudioPending[0]
std::string AudioError;

bool Opened = false;
bool Finished = false;
int FinishStatus = 0;
WallClock::time_point WallStart;
WallClock::time_point LastProgress;
bool ProgressShown = false;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The canonical 44-byte header of 16-bit stereo PCM at 44100 Hz.
std::array<std::uint8_t, 44> wav_header(std::int64_t samples) {
  std::array<std::uint8_t, 44> h{};
  const std::uint32_t data = static_cast<std::uint32_t>(samples * 4);
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], 2);  // channels
  put_u32(&h[24], kMusicSampleRate);
  put_u32(&h[28], kMusicSampleRate * 4);
  put_u16(&h[32], 4);  // bytes per stereo frame
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data);
  return h;
}

void wav_fail(const char* what) {
  if (WavError.empty()) WavError = std::string(what) + " " + WavPath + ": " + std::strerror(errno);
  if (Wav != nullptr) std::fclose(Wav);
  Wav = nullptr;
}

// Writes `count` stereo frames that start at show-time sample `first`
// (null `samples`: silence), keeping only what lies at or after WavNext.
void wav_put(const std::int16_t* samples, std::int64_t first, std::int64_t count) {
  if (Wav == nullptr) return;
  std::int64_t skip = std::max<std::int64_t>(0, WavNext - first);
  if (skip >= count) return;
  if (first + skip > WavNext) wav_put(nullptr, WavNext, first + skip - WavNext);  // a gap is silence
  if (Wav == nullptr) return;
  std::array<std::uint8_t, 4 * kMusicDeviceFrames> bytes;
  while (skip < count) {
    const std::int64_t n = std::min<std::int64_t>(count - skip, kMusicDeviceFrames);
    if (WavNext - WavStart + n > kMaxWavSamples) {
      errno = EFBIG;
      wav_fail("the sound is too long for");
      return;
    }
    for (std::int64_t i = 0; i < 2 * n; ++i) {
      const std::int16_t v = samples != nullptr ? samples[2 * skip + i] : 0;
      put_u16(&bytes[2 * i], static_cast<std::uint16_t>(v));
    }
    if (std::fwrite(bytes.data(), 4, static_cast<std::size_t>(n), Wav) != static_cast<std::size_t>(n)) {
      wav_fail("cannot write");
      return;
    }
    if (AudioPipe >= 0) AudioPending.insert(AudioPending.end(), bytes.begin(), bytes.begin() + 4 * n);
    skip += n;
    WavNext += n;
  }
}

// Sends the sound written to the WAV before show-time sample `end` to the
// sound's encoder.
void audio_send_until(std::int64_t end) {
  if (AudioPipe < 0) return;
  const std::int64_t pending = static_cast<std::int64_t>(AudioPending.size() / 4);
  const std::int64_t n = std::min(end - AudioPendingStart, pending);
  if (n <= 0) return;
  if (!capture_write_all(AudioPipe, AudioPending.data(), static_cast<std::size_t>(4 * n)) && AudioError.empty())
    AudioError = std::string("the sound's encoder ffmpeg stopped taking samples: ") + std::strerror(errno);
  AudioPending.erase(AudioPending.begin(), AudioPending.begin() + 4 * n);
  AudioPendingStart += n;
}

// Closes the sound encoder's pipe and waits for it. False when it failed.
bool audio_encoder_end() {
  if (AudioPid < 0) return AudioError.empty();
  if (AudioPipe >= 0) close(AudioPipe);
  AudioPipe = -1;
  const int status = capture_wait_process(AudioPid);
  AudioPid = -1;
  if (status != 0 && AudioError.empty()) AudioError = "ffmpeg could not encode the sound (status " + std::to_string(status) + ")";
  return AudioError.empty();
}

void audio_encoder_end_at_exit() { audio_encoder_end(); }

bool audio_encoder_start(std::string& error) {
  static bool exit_handler_set = false;
  if (!exit_handler_set) {
    std::atexit(audio_encoder_end_at_exit);
    exit_handler_set = true;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for the sound's encoder: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le", "-ar",
                                   std::to_string(kMusicSampleRate), "-ac", "2", "-i", "pipe:0", "-c:a", "aac",
                                   "-b:a", CaptureConfig.encode == VideoEncode::upload ? "384k" : "192k",
                                   CaptureConfig.out_dir + "/" + kCaptureAudioPartName};
  const pid_t pid = capture_spawn_ffmpeg(std::move(args), ends[0], error);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return false;
  }
  AudioPid = pid;
  AudioPipe = ends[1];
  AudioPending.clear();
  AudioPendingStart = WavStart;
  AudioError.clear();
  return true;
}

// Ends the WAV at show-time sample `end`: silence up to it, or the sound
// pulled ahead of it cut off, then the header with the final length.
void wav_close(std::int64_t end) {
  if (Wav == nullptr) return;
  end = std::max(end, WavStart);
  if (WavNext < end) wav_put(nullptr, WavNext, end - WavNext);
  if (Wav == nullptr) return;
  audio_send_until(end);
  const std::int64_t samples = end - WavStart;
  const std::array<std::uint8_t, 44> h = wav_header(samples);
  if (std::fflush(Wav) != 0 || ftruncate(fileno(Wav), static_cast<off_t>(44 + samples * 4)) != 0 ||
      std::fseek(Wav, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), Wav) != h.size() ||
      std::fflush(Wav) != 0) {
    wav_fail("cannot write");
    return;
  }
  if (std::fclose(Wav) != 0) {
    Wav = nullptr;
    wav_fail("cannot write");
    return;
  }
  Wav = nullptr;
  CaptureResult.samples_written = samples;
}

void show_progress(bool force) {
  if (!CaptureConfig.progress) return;
  const WallClock::time_point now = WallClock::now();
  if (!force && now - LastProgress < std::chrono::milliseconds(250)) return;
  LastProgress = now;
  const double show = static_cast<double>(CaptureClock) / kClockUnitsPerSecond;
  const double wall = std::chrono::duration<double>(now - WallStart).count();
  std::fprintf(stderr, "\rtulm-capture: %7.2f s of show, %lld frames written, %5.1fx real time ", show,
               static_cast<long long>(CaptureResult.frames_written), wall > 0 ? show / wall : 0.0);
  std::fflush(stderr);
  ProgressShown = true;
}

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

// Puts the encoded pictures and sound together into the MP4, both copied
// as they are, ready to play from the start of a download. Returns ffmpeg's
// exit status (-1 when it could not be started or did not end normally).
int mux_video(bool sound) {
  const std::string dir = CaptureConfig.out_dir;
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error",
                                   "-i", dir + "/" + kCaptureVideoPartName};
  if (sound) args.insert(args.end(), {"-i", dir + "/" + kCaptureAudioPartName});
  args.insert(args.end(), {"-map", "0:v"});
  if (sound) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), {"-c", "copy", "-movflags", "+faststart", dir + "/" + kCaptureVideoName});
  std::string error;
  const pid_t pid = capture_spawn_ffmpeg(std::move(args), -1, error);
  if (pid < 0) {
    std::fprintf(stderr, "tulm-capture: %s\n", error.c_str());
    return -1;
  }
  return capture_wait_process(pid);
}

// Removes what an earlier capture left in the output folder: files (and
// links) of the names the capture writes; anything else stays.
bool remove_earlier_capture(std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(CaptureConfig.out_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if ((fs::is_regular_file(st) || fs::is_symlink(st)) && capture_is_output_name(it->path().filename().string()))
      stale.push_back(it->path());
  }
  if (ec) {
    error = "cannot read the output folder " + CaptureConfig.out_dir + ": " + ec.message();
    return false;
  }
  for (const fs::path& file : stale) {
    if (!fs::remove(file, ec) && ec) {
      error = "cannot remove " + file.string() + " of an earlier capture: " + ec.message();
      return false;
    }
  }
  CaptureResult.stale_removed = static_cast<std::int64_t>(stale.size());
  if (!stale.empty())
    std::fprintf(stderr, "tulm-capture: removed %zu file%s of an earlier capture from %s/\n", stale.size(),
                 stale.size() == 1 ? "" : "s", CaptureConfig.out_dir.c_str());
  return true;
}

std::string seconds_text(std::int64_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(time) / kClockUnitsPerSecond);
  return text;
}

}  // namespace

// ---- Helper processes ----

bool capture_write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

pid_t capture_spawn_ffmpeg(std::vector<std::string> args, int input, std::string& error) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // ffmpeg's own messages go to our standard error, never our output.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(started);
    return -1;
  }
  return pid;
}

int capture_wait_process(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Times ----

bool capture_parse_seconds(const std::string& text, std::int64_t& time) {
  // [minutes:]seconds[.fraction], digits only; at most a day.
  std::string_view s = text;
  std::int64_t minutes = 0;
  const std::size_t colon = s.find(':');
  auto digits = [](std::string_view d, std::int64_t& value) {
    if (d.empty() || d.size() > 9) return false;
    value = 0;
    for (char c : d) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  if (colon != std::string_view::npos) {
    if (!digits(s.substr(0, colon), minutes)) return false;
    s.remove_prefix(colon + 1);
  }
  const std::size_t dot = s.find('.');
  std::int64_t whole = 0;
  if (!digits(s.substr(0, dot), whole)) return false;
  if (colon != std::string_view::npos && whole >= 60) return false;
  std::int64_t units = 0;
  if (dot != std::string_view::npos) {
    std::string_view frac = s.substr(dot + 1);
    if (frac.size() > 9) frac = frac.substr(0, 9);  // below a nanosecond: nothing to round
    std::int64_t f = 0;
    if (frac.empty() && s.size() == dot + 1) return false;
    if (s.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos || !digits(frac, f)) return false;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < frac.size(); ++i) scale *= 10;
    units = (f * kClockUnitsPerSecond + scale / 2) / scale;
  }
  const std::int64_t seconds = minutes * 60 + whole;
  if (seconds > 24 * 3600) return false;
  time = seconds * kClockUnitsPerSecond + units;
  return true;
}

// ---- The capture ----

bool capture_open(std::string& error) {
  WallStart = LastProgress = WallClock::now();
  std::error_code ec;
  std::filesystem::create_directories(CaptureConfig.out_dir, ec);
  if (ec || !std::filesystem::is_directory(CaptureConfig.out_dir)) {
    error = "cannot make the output folder " + CaptureConfig.out_dir + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (!remove_earlier_capture(error)) return false;
  WavStart = ceil_div(capture_frame_time(capture_first_frame_at(CaptureConfig.from)), kClockUnitsPerSample);
  WavNext = WavStart;
  if (CaptureConfig.write_audio) {
    WavPath = CaptureConfig.out_dir + "/" + kCaptureWavName;
    Wav = std::fopen(WavPath.c_str(), "wb");
    if (Wav == nullptr) {
      error = "cannot write " + WavPath + ": " + std::strerror(errno);
      return false;
    }
    const std::array<std::uint8_t, 44> h = wav_header(0);
    if (std::fwrite(h.data(), 1, h.size(), Wav) != h.size()) {
      error = "cannot write " + WavPath + ": " + std::strerror(errno);
      return false;
    }
  }
  if (CaptureConfig.make_video) {
    if (!on_path("ffmpeg"))
      std::fprintf(stderr, "tulm-capture: ffmpeg is not on the PATH, so no video will be made\n");
    else if (!capture_video_start(error) || (CaptureConfig.write_audio && !audio_encoder_start(error)))
      return false;
  }
  Opened = true;
  return true;
}

void capture_audio_until(std::int64_t time) {
  if (!DevicePlaying) return;
  std::array<std::int16_t, 2 * kMusicDeviceFrames> block;
  while (PlayStart + BlocksPulled * kBlockUnits <= time) {
    player_render(block.data(), kMusicDeviceFrames);
    const std::int64_t first = ceil_div(PlayStart, kClockUnitsPerSample) + BlocksPulled * kMusicDeviceFrames;
    wav_put(block.data(), first, kMusicDeviceFrames);
    ++BlocksPulled;
  }
}

void capture_advance_to(std::int64_t time) {
  if (Finished || time <= CaptureClock) return;
  const bool ending = CaptureConfig.to >= 0 && time >= CaptureConfig.to;
  if (ending) time = std::max(CaptureClock, CaptureConfig.to);
  // What is on the screen now stays there until `time`.
  capture_write_frames_until(time);
  if (TimerRunning) {
    for (;;) {
      const std::int64_t due = TimerStart + (TicksDelivered + 1) * kClockUnitsPerTick;
      if (due > time) break;
      ++TicksDelivered;
      on_timer_tick();
      on_retrace();
    }
  }
  capture_audio_until(time);
  CaptureClock = time;
  audio_send_until(time / kClockUnitsPerSample);
  show_progress(false);
  if (ending || capture_frames_failed() || !WavError.empty()) std::exit(capture_finish());
}

int capture_finish() {
  if (Finished) return FinishStatus;
  Finished = true;
  if (!Opened) return FinishStatus = 1;
  show_progress(true);
  if (ProgressShown) std::fputc('\n', stderr);

  std::string error;
  const bool wanted_frames = capture_wants_frames();
  const bool frames_ok = capture_frames_done(error);
  if (!frames_ok) std::fprintf(stderr, "tulm-capture: %s\n", error.c_str());
  std::string video_error;
  const bool encoding = capture_video_running();
  const bool encoded = capture_video_end(video_error);
  // Sound up to the moment the capture ended.
  std::int64_t end_time = CaptureClock;
  if (CaptureConfig.to >= 0) end_time = std::min(end_time, CaptureConfig.to);
  wav_close(end_time / kClockUnitsPerSample);
  if (!WavError.empty()) std::fprintf(stderr, "tulm-capture: %s\n", WavError.c_str());
  const bool sound_encoded = audio_encoder_end();
  FinishStatus = frames_ok && WavError.empty() ? 0 : 1;

  const std::string& dir = CaptureConfig.out_dir;
  std::error_code ignored;
  // Nothing of the stretch asked for was played: the show ended before
  // --from (a stretch without a frame instant is refused before the start).
  const bool empty = wanted_frames ? CaptureResult.frames_written == 0 : CaptureClock <= CaptureConfig.from;
  if (FinishStatus == 0 && empty) {
    std::fprintf(stderr, "tulm-capture: the show ended at %s, %s --from %s: nothing was captured\n",
                 seconds_text(CaptureClock).c_str(), CaptureClock < CaptureConfig.from ? "before" : "at",
                 seconds_text(CaptureConfig.from).c_str());
    std::filesystem::remove(dir + "/" + kCaptureWavName, ignored);
    std::filesystem::remove(dir + "/" + kCaptureVideoPartName, ignored);
    std::filesystem::remove(dir + "/" + kCaptureAudioPartName, ignored);
    CaptureResult.samples_written = 0;
    std::fflush(stderr);
    return FinishStatus = 2;
  }
  if (FinishStatus == 0 && encoding) {
    const bool sound = CaptureResult.samples_written > 0;
    if (!encoded || (sound && !sound_encoded)) {
      std::fprintf(stderr, "tulm-capture: %s\n", (!encoded ? video_error : AudioError).c_str());
      FinishStatus = 1;
    } else {
      const int status = mux_video(sound);
      if (status == 0) {
        CaptureResult.video_made = true;
      } else {
        std::fprintf(stderr, "tulm-capture: ffmpeg could not put the video together (status %d)\n", status);
        FinishStatus = 1;
      }
    }
  }
  std::filesystem::remove(dir + "/" + kCaptureVideoPartName, ignored);
  std::filesystem::remove(dir + "/" + kCaptureAudioPartName, ignored);

  const double show = static_cast<double>(CaptureClock) / kClockUnitsPerSecond;
  const double wall = std::chrono::duration<double>(WallClock::now() - WallStart).count();
  if (FinishStatus != 0) {
    std::fprintf(stderr, "tulm-capture: stopped at %.2f s of show; the capture in %s/ is incomplete\n", show,
                 dir.c_str());
    std::fflush(stderr);
    return FinishStatus;
  }
  if (CaptureConfig.write_frames && CaptureResult.frames_written > 0) {
    const std::int64_t first = CaptureResult.first_frame;
    std::fprintf(stderr, "tulm-capture: %lld frames at %d per second in %s/ (%s to %s)\n",
                 static_cast<long long>(CaptureResult.frames_written), CaptureConfig.fps, dir.c_str(),
                 capture_frame_name(first).c_str(),
                 capture_frame_name(first + CaptureResult.frames_written - 1).c_str());
  }
  if (CaptureConfig.write_audio && WavError.empty())
    std::fprintf(stderr, "tulm-capture: %.2f s of sound in %s/%s\n",
                 static_cast<double>(CaptureResult.samples_written) / kMusicSampleRate, dir.c_str(), kCaptureWavName);
  if (CaptureResult.video_made)
    std::fprintf(stderr, "tulm-capture: video in %s/%s: %dx%d at %d frames per second, %s%s\n", dir.c_str(),
                 kCaptureVideoName, 640 * CaptureConfig.scale, 480 * CaptureConfig.scale, CaptureConfig.fps,
                 capture_encode_summary(CaptureConfig.encode), CaptureResult.samples_written > 0 ? ", with sound" : "");
  // The whole job: start-up, the show, the frames and the video.
  std::fprintf(stderr, "tulm-capture: %.2f s of show in %.2f s, %.1fx real time\n", show, wall,
               wall > 0 ? show / wall : 0.0);
  std::fflush(stderr);
  return FinishStatus;
}

void capture_reset() {
  music_stop();
  if (Opened && !Finished) capture_finish();
  capture_reset_video();
  CaptureClock = 0;
  CaptureResult = CaptureStats{};
  DevicePlaying = DeviceOpen = false;
  PlayStart = BlocksPulled = 0;
  TimerRunning = false;
  TimerStart = TicksDelivered = 0;
  WavStart = -1;
  WavNext = 0;
  WavError.clear();
  audio_encoder_end();
  AudioPending.clear();
  AudioError.clear();
  Opened = Finished = false;
  FinishStatus = 0;
  ProgressShown = false;
  TickCount.store(0);
}

// ---- music.h backend ----

void audio_open() { DeviceOpen = true; }

void audio_close() {
  DevicePlaying = false;
  DeviceOpen = false;
}

void audio_play() {
  if (!DeviceOpen || DevicePlaying) return;
  DevicePlaying = true;
  PlayStart = CaptureClock;
  BlocksPulled = 0;
  capture_audio_until(CaptureClock);  // the device asks for its first block at once
}

void audio_pause() { DevicePlaying = false; }

void timer_start() {
  if (TimerRunning) return;
  TimerRunning = true;
  TimerStart = CaptureClock;
  TicksDelivered = 0;
}

void timer_stop() { TimerRunning = false; }

std::int64_t timer_start_ns() { return TimerStart * 1'000'000'000LL / kClockUnitsPerSecond; }

void wait_for_tick() {
  while (TickCount.load() == 0) {
    if (!TimerRunning || Finished) return;
    capture_advance_to(TimerStart + (TicksDelivered + 1) * kClockUnitsPerTick);
  }
}
