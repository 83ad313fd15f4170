// The offline backend: the show played on a simulated clock, with no display
// and no sound device, written out as PNG frames and a WAV file, and, when
// ffmpeg is on the PATH, an MP4 whose frames go to ffmpeg through a pipe as
// they are made (no PNG file is read back).
//
// The clock counts in units of 1/441000 s, which makes a timer tick (6300),
// a millisecond (441) and a sample at 44100 Hz (10) all whole numbers. It
// starts at 0 and advances only inside the program's waits (wait_for_tick,
// delay_ms, a blocking key read); whatever the program shows or writes to the
// palette between two waits is on the screen from the first wait's start.
// Frame k of the capture is the picture on the screen at k / fps seconds,
// with the palette of that moment. At the default 70 frames a second frame
// k falls k ticks after frame 0, so every tick of the show is one frame;
// rates that do not divide 70 show some ticks twice or skip some.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr std::int64_t kClockUnitsPerSecond = 441000;
constexpr std::int64_t kClockUnitsPerTick = kClockUnitsPerSecond / 70;       // 6300
constexpr std::int64_t kClockUnitsPerMs = kClockUnitsPerSecond / 1000;       // 441
constexpr std::int64_t kClockUnitsPerSample = kClockUnitsPerSecond / 44100;  // 10

// A key that becomes readable once the clock reaches `time`.
struct ScriptedKey {
  std::int64_t time;  // clock units
  int code;           // character code (Escape 27, Enter 13, Space 32, ...)
};

constexpr int kCaptureDefaultFps = 70;
constexpr int kCaptureMaxScale = 6;
// --upload: the smallest whole scale of 640x480 with at least 1080 rows.
constexpr int kCaptureUploadScale = 3;

// How the MP4 is encoded.
enum class VideoEncode {
  quick,   // fast enough to keep up with the capture; for looking at
  upload,  // for video sites: more bits, so their own encode starts clean
};

struct CaptureSettings {
  std::string out_dir = "capture";  // frames, WAV and MP4 go here
  int fps = kCaptureDefaultFps;     // frames per second of show time
  int scale = 1;                    // nearest-neighbour upscale of frames and video, 1..kCaptureMaxScale
  VideoEncode encode = VideoEncode::quick;
  std::vector<ScriptedKey> keys;    // in time order
  std::int64_t from = 0;            // first written instant (clock units)
  std::int64_t to = -1;             // the capture ends here; -1: the show's end
  bool write_frames = true;         // PNG files
  bool write_audio = true;          // the WAV file (and so the video's sound)
  bool make_video = true;           // only when ffmpeg is on the PATH
  bool progress = false;            // progress line on stderr
  int jobs = 0;                     // PNG writer threads; 0: up to 4 by the cores
};

// Set by the program before run_show; read by the backend.
extern CaptureSettings CaptureConfig;

// The simulated clock (clock units since the program started).
extern std::int64_t CaptureClock;

// Frame numbers: frame k is at k / fps seconds.
std::int64_t capture_frame_time(std::int64_t frame);
// The first frame at or after `time`.
std::int64_t capture_first_frame_at(std::int64_t time);

// Parses a key script such as "Enter@12.5,Space@15,Escape@40" (see
// capture_key_help). Returns false with a message in `error` on bad input.
bool capture_parse_keys(const std::string& text, std::vector<ScriptedKey>& keys, std::string& error);
// The key names the script accepts, for --help.
const char* capture_key_help();

// Parses a time in seconds ("12", "12.5", "1:02.5" for minutes and seconds)
// into clock units, rounded to the nearest unit. False on bad input.
bool capture_parse_seconds(const std::string& text, std::int64_t& time);

// Opens the output files in CaptureConfig.out_dir (creating the folder),
// after removing the files of an earlier capture there (see
// capture_is_output_name), and starts the video encoder. Returns false with
// a message in `error` when that is not possible.
bool capture_open(std::string& error);

// Whether a file name is one that the capture writes (frames, sound, video
// and the video's intermediate file): the files an earlier capture left.
bool capture_is_output_name(const std::string& name);

// Whether the capture writes frames at all (PNG files or video).
bool capture_wants_frames();

// Moves the clock forward to `time`: delivers the timer ticks passed, renders
// the music that the device would have pulled by then, and writes the frames
// due before `time`. Ends the capture (capture_finish, then exit 0) once the
// clock passes CaptureConfig.to.
void capture_advance_to(std::int64_t time);

// Writes the frames due before the clock's current time (video side).
void capture_write_frames_until(std::int64_t time);
// Waits for the frame writers to finish. False, with the first failure's
// text in `error`, when a frame could not be written.
bool capture_frames_done(std::string& error);
// Whether a frame writer has failed (the capture then stops).
bool capture_frames_failed();
// Audio side: the device pulls what it would have pulled by `time`.
void capture_audio_until(std::int64_t time);

// Video side: starts ffmpeg reading frames from a pipe into the
// intermediate file kCaptureVideoPartName (video only). False, with a
// message in `error`, when it cannot be started.
bool capture_video_start(std::string& error);
// Whether frames go to a running encoder.
bool capture_video_running();
// Closes the encoder's pipe and waits for it (after capture_frames_done).
// False, with a message in `error`, when it failed.
bool capture_video_end(std::string& error);

// Completes the WAV header, waits for the frame writers and the encoder,
// puts video and sound together into the MP4 and prints the summary line.
// Returns the exit status: 0; 1 when an output could not be written; 2 when
// the stretch asked for held nothing (--from at or past the show's end).
// Runs once; later calls return the first result.
int capture_finish();

// Puts the backend back at its start (clock 0, no key read, no frame
// written, music and timer stopped), so one process can run the show again.
// Output files already open are closed as capture_finish would.
void capture_reset();
// The video side's part of capture_reset.
void capture_reset_video();

// The motion of a rectangle of the screen from one capture frame to the
// next, for reports on a show: while MotionCounting points somewhere, every
// frame due (whether or not frames are written) adds the number of the
// rectangle's pixels whose palette index differs from the frame before (the
// first frame against a black screen), and the value of *tag at that moment
// (any counter the caller names, or 0). Null, the default, measures nothing.
// The record belongs to the caller, who starts a fresh one for a new run.
struct FrameMotion {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive screen pixels
  const std::uint64_t* tag = nullptr;
  std::int64_t first_frame = -1;          // number of the first frame measured
  std::vector<std::uint32_t> changed;     // per frame measured
  std::vector<std::uint64_t> tags;        // per frame measured
  std::vector<std::uint8_t> last;         // the rectangle as last measured
  std::int64_t next_frame = -1;
};
extern FrameMotion* MotionCounting;

// What the capture wrote so far, for the summary and for tests.
struct CaptureStats {
  std::int64_t frames_written = 0;
  std::int64_t first_frame = -1;    // number of the first written frame
  std::int64_t samples_written = 0; // stereo frames in the WAV
  std::int64_t stale_removed = 0;   // files of an earlier capture removed
  bool video_made = false;
};
extern CaptureStats CaptureResult;

// The names of the outputs inside out_dir.
std::string capture_frame_name(std::int64_t frame);  // "frame_000123.png"
constexpr const char* kCaptureWavName = "tulm.wav";
constexpr const char* kCaptureVideoName = "tulm.mp4";
// The encoders' own files, removed once tulm.mp4 is made from them.
constexpr const char* kCaptureVideoPartName = "tulm-video-only.mp4";
constexpr const char* kCaptureAudioPartName = "tulm-audio-only.m4a";

// Starts ffmpeg with `args` (args[0] is "ffmpeg"; no shell) reading its
// standard input from `input` (-1: /dev/null), its messages to our standard
// error. Returns its process id, or -1 with errno's text in `error`.
pid_t capture_spawn_ffmpeg(std::vector<std::string> args, int input, std::string& error);
// Waits for a process started so; its exit status, -1 when it did not end
// normally.
int capture_wait_process(pid_t pid);
// Writes all `size` bytes to a pipe or file, again after interruptions.
// False when the write fails (the encoder has gone).
bool capture_write_all(int fd, const std::uint8_t* data, std::size_t size);

// The x264 settings of an encode, for the help text and the summary.
const char* capture_encode_summary(VideoEncode encode);
