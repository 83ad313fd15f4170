// The encoder processes: ffmpeg making the video from raw pictures, the
// sound from raw samples, and the MP4 from the two. Each is started with an
// argument list (no shell) by encoder_start, and its input, when it takes one,
// is a pipe the capture writes into while the show runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "capture/settings.h"

struct EncoderProcess {
  pid_t pid = -1;   // -1: not running
  int input = -1;   // our end of the pipe to its standard input; -1: none
};

// What the process reads on its standard input.
enum class EncoderInput {
  none,  // /dev/null
  pipe,  // a new pipe, whose writing end is left in EncoderProcess::input
};

// Starts args[0] (looked up on the PATH) with `args`. Its standard output
// goes to our standard error, never our output. With EncoderInput::pipe the
// pipe's writing end is close-on-exec, asked to hold `pipe_bytes` (0: the
// system's default; a refusal only costs speed), and SIGPIPE is ignored from
// then on, so that a write to an encoder that has gone fails with EPIPE
// instead of ending the program. False, with a message in `error` (naming
// `what`, e.g. "the video encoder", when the pipe cannot be made), when it
// cannot be started.
bool encoder_start(const char* what, std::vector<std::string> args, EncoderInput input, int pipe_bytes,
                   EncoderProcess& process, std::string& error);

// Closes the process's input, if any, and waits for it to end: its exit
// status, -1 when it did not end normally or was not running. The record is
// then empty.
int encoder_finish(EncoderProcess& process);

// ffmpeg encoding raw 4:2:0 pictures of width x height (capture/yuv.h) at
// `fps` from its standard input into `output`, H.264 without sound, tagged
// with the colours of capture/yuv.h.
std::vector<std::string> encoder_video_args(VideoEncode encode, int width, int height, int fps,
                                            const std::string& output);
// ffmpeg encoding raw 16-bit stereo samples at kCaptureSampleRate from its
// standard input into `output`, AAC.
std::vector<std::string> encoder_sound_args(VideoEncode encode, const std::string& output);
// ffmpeg putting the encoded video and sound (`sound` empty: none) together
// into `output`, both copied as they are, ready to play from the start of a
// download.
std::vector<std::string> encoder_mux_args(const std::string& video, const std::string& sound,
                                          const std::string& output);

// The x264 settings of an encode, for the help text and the summary.
const char* capture_encode_summary(VideoEncode encode);
