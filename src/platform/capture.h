// The offline backend: the show played on a simulated clock, with no display
// and no sound device, written out as PNG frames and a WAV file (and an MP4
// when ffmpeg is on the PATH).
//
// The clock counts in units of 1/441000 s, which makes a timer tick (6300),
// a millisecond (441) and a sample at 44100 Hz (10) all whole numbers. It
// starts at 0 and advances only inside the program's waits (wait_for_tick,
// delay_ms, a blocking key read); whatever the program shows or writes to the
// palette between two waits is on the screen from the first wait's start.
// Frame k of the capture is the picture on the screen at k / fps seconds,
// with the palette of that moment.
#pragma once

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

struct CaptureSettings {
  std::string out_dir = "capture";  // frames, WAV and MP4 go here
  int fps = 60;                     // frames per second of show time
  std::vector<ScriptedKey> keys;    // in time order
  std::int64_t from = 0;            // first written instant (clock units)
  std::int64_t to = -1;             // the capture ends here; -1: the show's end
  bool write_frames = true;
  bool write_audio = true;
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

// Opens the output files in CaptureConfig.out_dir (creating the folder).
// Returns false with a message in `error` when that is not possible.
bool capture_open(std::string& error);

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

// Completes the WAV header, waits for the frame writers, makes the MP4 and
// prints the summary line. Returns the exit status (0, or 1 when an output
// could not be written). Runs once; later calls return the first result.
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
  bool video_made = false;
};
extern CaptureStats CaptureResult;

// The names of the outputs inside out_dir.
std::string capture_frame_name(std::int64_t frame);  // "frame_000123.png"
constexpr const char* kCaptureWavName = "tulm.wav";
constexpr const char* kCaptureVideoName = "tulm.mp4";
