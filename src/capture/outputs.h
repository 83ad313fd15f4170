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
