// The capture session: the show played on the simulated clock (capture/
// clock.h) and written out as PNG frames and a WAV file and, when ffmpeg is on
// the PATH, an MP4 whose frames and sound go to ffmpeg through pipes as they
// are made (nothing written is read back).
//
// The program fills CaptureConfig, calls capture_open, runs the show on the
// capture backend and ends with capture_finish. The backend moves the clock
// with capture_advance_to from inside the program's waits, and drives the
// simulated sound device and timer below; the session calls back into it
// through capture/backend.h. Everything here runs on the show's thread.
#pragma once

#include <cstdint>
#include <string>

// Stereo frames the simulated sound device pulls at a time, as the real
// device's buffer holds them: block k at k * 1024 samples after playback
// starts, so the music position the show sees follows the rendered sound
// exactly.
constexpr int kCaptureSoundBlockFrames = 1024;

// Opens the output files in CaptureConfig.out_dir (creating the folder),
// after removing the files of an earlier capture there (capture/outputs.h),
// and starts the encoders. Returns false with a message in `error` when that
// is not possible.
bool capture_open(std::string& error);

// Whether the capture writes frames at all (PNG files or video).
bool capture_wants_frames();

// Moves the clock forward to `time` (nothing when it is not ahead): writes
// the frames due before `time`, delivers the timer ticks passed, pulls the
// music the device would have pulled by then and sends the sound before
// `time` to its encoder. Ends the program (capture_finish, then exit with its
// status) once the clock reaches CaptureConfig.to, or when an output fails.
void capture_advance_to(std::int64_t time);

// Completes the WAV header, waits for the frame writers and the encoders,
// puts video and sound together into the MP4 and prints the summary lines.
// Returns the exit status: 0; 1 when an output could not be written; 2 when
// the stretch asked for held nothing (--from at or past the show's end).
// Runs once; later calls return the first result.
int capture_finish();
// Whether capture_finish has run.
bool capture_finished();

// Puts the session and the backend back at their start (clock 0, no key
// read, no frame written, music and timer stopped), so one process can run
// the show again. A capture still open is finished as capture_finish would.
void capture_reset();

// What the capture wrote so far, for the summary and for tests.
struct CaptureStats {
  std::int64_t frames_written = 0;
  std::int64_t first_frame = -1;    // number of the first written frame
  std::int64_t samples_written = 0; // stereo frames in the WAV
  std::int64_t stale_removed = 0;   // files of an earlier capture removed
  bool video_made = false;
};
extern CaptureStats CaptureResult;

// ---- The simulated devices, driven by the backend ----

// The sound device starts pulling (its first block at once, unless it plays
// already), and stops, forgetting what it had pulled ahead.
void capture_sound_play();
void capture_sound_stop();
// A pause of the device: it stops at this instant, keeping the sound it had
// pulled beyond it; capture_sound_play then goes on from there, so the sound
// after the pause is the sound it would have played, later by the pause's
// length (rounded up to a sample) with silence in between.
void capture_sound_hold();
// The timer: tick n at n / 70 s after the start (n = 1, 2, ...) until it stops.
void capture_timer_start();
void capture_timer_stop();
// A pause of the timer: no ticks while held; after capture_timer_resume the
// next tick comes as long after the resume as it was due after the hold.
void capture_timer_hold();
void capture_timer_resume();
bool capture_timer_running();
// The clock at the timer's start, and the time the next tick is due.
std::int64_t capture_timer_started();
std::int64_t capture_next_tick_time();
