// The frame writers. The show's thread only copies each due frame's picture
// and palette into a job; PNG writer threads (any of them, in any order)
// write it as a file, and converter threads turn it into the video's format
// and hand it to the video encoder's pipe in frame order. Jobs are reused:
// the show's thread waits for a free one, so it runs at most a few frames
// ahead of the writers.
#pragma once

#include <cstdint>
#include <string>

#include "capture/backend.h"

// PNG writer threads at most.
constexpr int kCaptureMaxWriters = 16;

// Where the frames go, fixed when the writers start.
struct FrameOutput {
  std::string dir;        // the PNG files' folder (files named by capture_frame_name)
  bool png = false;       // write PNG files
  int png_writers = 0;    // threads; 0: one per core, up to 4; at most kCaptureMaxWriters
  int scale = 1;          // frames and video at this many times the picture's size
  int black_width = 640;  // the black frame's picture, before `scale`
  int black_height = 480;
  int video_fd = -1;      // the video encoder's pipe, or -1 for no video
  int video_width = 0;    // the video's picture, which every frame times `scale` must match
  int video_height = 0;
};

// Starts the writer threads for `output`; nothing when they run already.
// The first start also arranges for them to finish on any way out through
// exit (a running thread may not be destroyed).
void capture_frames_start(const FrameOutput& output);
// Whether writer threads run (from capture_frames_start to capture_frames_done).
bool capture_frames_running();

// Queues frame `number` as `screen` shows it (a null screen: a black frame of
// the output's black_width x black_height), waiting for a free job first.
// Nothing when no writer runs.
void capture_frames_queue(std::int64_t number, const ScreenView& screen);

// Lets the writers finish what is queued and waits for them. False, with the
// first failure's text in `error`, when a frame could not be written.
bool capture_frames_done(std::string& error);
// Whether a writer has failed (the capture then stops).
bool capture_frames_failed();
// Waits for the writers and forgets any failure and every job.
void capture_frames_reset();
