// What a capture writes and how: the record the program fills from its
// options before the show starts, and that every part of the capture reads.
// Times in it are in clock units (capture/clock.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A key that becomes readable once the clock reaches `time`.
struct ScriptedKey {
  std::int64_t time;  // clock units
  int code;           // character code (Escape 27, Enter 13, Space 32, ...)
};

// The code the displays give the Pause key (platform/video.h), for the script.
constexpr int kCaptureKeyPause = 0x80;

constexpr int kCaptureDefaultFps = 70;
constexpr int kCaptureMaxScale = 6;
// --upload: the smallest whole scale of 640x480 with at least 1080 rows.
constexpr int kCaptureUploadScale = 3;
// --upload: the highest rate video sites play without re-timing the video.
constexpr int kCaptureUploadFps = 60;

// The picture a frame shows at render scale 1, before scaling: the show's
// screen, and the black screen of the moments before the graphics mode is set
// and after it is left. The video is this size times the render scale times
// the scale.
constexpr int kCaptureFrameWidth = 640;
constexpr int kCaptureFrameHeight = 480;

// How the MP4 is encoded.
enum class VideoEncode {
  quick,   // fast enough to keep up with the capture; for looking at
  upload,  // for video sites: more bits, so their own encode starts clean
};

struct CaptureSettings {
  std::string out_dir = "capture";  // frames, WAV and MP4 go here
  int fps = kCaptureDefaultFps;     // frames per second of show time
  bool nearest_tick = false;        // each frame the tick picture nearest its time (capture/clock.h)
  int render_scale = 1;             // the show renders at 640x480 times this, 1..kCaptureMaxScale
  int scale = 1;                    // nearest-neighbour upscale of frames and video, 1..kCaptureMaxScale;
                                    // render_scale * scale is at most kCaptureMaxScale
  VideoEncode encode = VideoEncode::quick;
  std::vector<ScriptedKey> keys;    // in time order
  std::int64_t from = 0;            // first written instant (clock units)
  std::int64_t to = -1;             // the capture ends here; -1: the show's end
  bool to_is_limit = false;         // `to` is the safety limit for a show that never ends, not asked for
  bool write_frames = true;         // PNG files
  bool write_audio = true;          // the WAV file (and so the video's sound)
  bool make_video = true;           // only when ffmpeg is on the PATH
  bool progress = false;            // progress line on stderr
  int jobs = 0;                     // PNG writer threads; 0: up to 4 by the cores
};

// Set by the program before the show starts; read by the capture and its
// backend.
extern CaptureSettings CaptureConfig;

// The picture the show renders (and the black frames), before --scale.
inline int capture_picture_width() { return kCaptureFrameWidth * CaptureConfig.render_scale; }
inline int capture_picture_height() { return kCaptureFrameHeight * CaptureConfig.render_scale; }
