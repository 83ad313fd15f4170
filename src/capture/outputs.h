// The files a capture writes in its output folder, and the removal of those
// an earlier capture left there.
#pragma once

#include <cstdint>
#include <string>

// "frame_000123.png": six digits at least, more past frame 999999.
std::string capture_frame_name(std::int64_t frame);
constexpr const char* kCaptureWavName = "tulm.wav";
constexpr const char* kCaptureVideoName = "tulm.mp4";
// The encoders' own files, removed once tulm.mp4 is made from them.
constexpr const char* kCaptureVideoPartName = "tulm-video-only.mp4";
constexpr const char* kCaptureAudioPartName = "tulm-audio-only.m4a";

// Whether a file name is one that the capture writes (frames, sound, video
// and the encoders' files): the files an earlier capture left.
bool capture_is_output_name(const std::string& name);

// Removes from `dir` the files and links whose names the capture writes;
// anything else (other files, folders of those names) stays. Sets `removed`
// to their number. False, with a message in `error`, when the folder cannot
// be read or a file cannot be removed.
bool capture_remove_earlier(const std::string& dir, std::int64_t& removed, std::string& error);

// ---- Room on the disk ----
//
// A capture checks before it writes, and again as it goes, that the output
// folder's disk has room for what it is about to write, and stops with a
// message rather than fill the disk.

struct CaptureSettings;

// What a stretch of capture writes, by estimate, in bytes.
struct CaptureSpace {
  std::int64_t frames = 0;  // PNG files
  std::int64_t sound = 0;   // the WAV file
  std::int64_t video = 0;   // the MP4 and the encoders' files beside it until it is made
  std::int64_t total() const { return frames + sound + video; }
};

// Estimated bytes per PNG frame at scale 1 (the show's frames compress to
// about 33 KB; the estimate keeps some room) and per second of video at
// scale 1, by encode: both grow with the frame's area.
constexpr std::int64_t kCaptureFrameBytesEstimate = 48 * 1024;
constexpr std::int64_t kCaptureQuickVideoBytesPerSecond = 1536 * 1024;
constexpr std::int64_t kCaptureUploadVideoBytesPerSecond = 4096 * 1024;
// The WAV's bytes per second: 44100 stereo frames of 16 bits.
constexpr std::int64_t kCaptureSoundBytesPerSecond = 44100 * 4;

// What `settings` write in `seconds` of show time; `video` says whether the
// video is made (ffmpeg found).
CaptureSpace capture_space_estimate(const CaptureSettings& settings, double seconds, bool video);

// Free bytes for an unprivileged writer on the disk of `dir`, or -1 when
// that cannot be told. The environment variable TULM_CAPTURE_FREE_BYTES,
// when set to a number, stands for the disk instead: that many bytes were
// free before the capture, less what the capture's files in `dir` hold now
// (for tests, which cannot fill a disk).
std::int64_t capture_free_bytes(const std::string& dir);

// True when the disk of `dir` has room for `need`, or when its room cannot
// be told. Otherwise false, with a message in `error` saying how much is
// free, how much the capture would write in `stretch` (e.g. "its 30.00 s")
// and what to do.
bool capture_space_check(const std::string& dir, const CaptureSpace& need, const std::string& stretch,
                         std::string& error);
