/*
 * Builds the ffmpeg argument lists and runs ffmpeg as a child process. A list from one of the
 * three builders goes to encoder_start, which fills an EncoderProcess; the caller writes its raw
 * data to the `input` descriptor there, then calls encoder_finish to end the stream and collect
 * the exit status. The video and sound lists read standard input and so need EncoderInput::pipe,
 * while the mux list reads named files.
 */
#include "capture/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "capture/clock.h"
#include "capture/yuv.h"

extern char** environ;

namespace {

// The x264 settings of each encode (see capture_encode_summary).
struct EncodeSettings {
  const char* preset;
  const char* crf;
  const char* tune;  // empty: none
};

EncodeSettings encode_settings(VideoEncode encode) {
  if (encode == VideoEncode::upload) return {"slow", "12", "animation"};
  return {"ultrafast", "18", ""};
}

}  // namespace

bool encoder_start(const char* what, std::vector<std::string> args, EncoderInput input, int pipe_bytes,
                   EncoderProcess& process, std::string& error) {
  // The old record is overwritten without being closed or waited for, so finish an earlier process
  // first. Starting from an empty record also means that encoder_finish after a failed start just
  // returns -1.
  process = EncoderProcess{};
  int ends[2] = {-1, -1};
  if (input == EncoderInput::pipe) {
    signal(SIGPIPE, SIG_IGN);
    // Close-on-exec matters for the writing end: a child that inherited it would hold its own
    // input open and never see it end. The dup2 to descriptor 0 below gives the child a reading
    // end that survives the exec.
    if (pipe2(ends, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe for ") + what + ": " + std::strerror(errno);
      return false;
    }
    if (pipe_bytes > 0) fcntl(ends[1], F_SETPIPE_SZ, pipe_bytes);
  }
  // These pointers lead into the strings of `args`, which is taken by value and outlives the spawn
  // call; `args` must not be empty.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (ends[0] >= 0)
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Only the child may keep the reading end. With a copy open here, writing to a dead encoder
  // would fill the pipe and block instead of failing.
  if (ends[0] >= 0) close(ends[0]);
  // posix_spawnp returns its error number, so the message uses `started` and not errno.
  if (started != 0) {
    if (ends[1] >= 0) close(ends[1]);
    error = "cannot start " + args[0] + ": " + std::strerror(started);
    return false;
  }
  process.pid = pid;
  process.input = ends[1];
  return true;
}

int encoder_finish(EncoderProcess& process) {
  // Closing comes before waiting: ffmpeg reads until its input ends, so the opposite order would
  // wait forever.
  if (process.input >= 0) close(process.input);
  process.input = -1;
  if (process.pid < 0) return -1;
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(process.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  process.pid = -1;
  if (waited < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> encoder_video_args(VideoEncode encode, int width, int height, int fps,
                                            const std::string& output) {
  const EncodeSettings e = encode_settings(encode);
  const bool hd = height >= kYuvHdRows;
  // x264 with many more threads than it can use is slower here than with a
  // few; past 8 it gains nothing at these sizes.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // hardware_concurrency may report 0, which counts as one core. One core is left for the rest of
  // the program where possible: 4 cores give 3 threads, 1 gives 1, and 16 give 8 for HD or 6 below
  // it.
  const int threads = static_cast<int>(std::clamp(cores - 1, 1u, hd ? 8u : 6u));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string colours = hd ? "bt709" : "smpte170m";
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error",
                                   "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                                   "-framerate", std::to_string(fps), "-i", "pipe:0",
                                   "-c:v", "libx264", "-preset", e.preset, "-crf", e.crf};
  if (e.tune[0] != '\0') args.insert(args.end(), {"-tune", e.tune});
  args.insert(args.end(), {"-threads", std::to_string(threads), "-pix_fmt", "yuv420p",
                           "-colorspace", colours, "-color_primaries", hd ? "bt709" : "smpte170m",
                           "-color_trc", colours, "-color_range", "tv", "-an", output});
  return args;
}

std::vector<std::string> encoder_sound_args(VideoEncode encode, const std::string& output) {
  return {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le", "-ar",
          std::to_string(kCaptureSampleRate), "-ac", "2", "-i", "pipe:0", "-c:a", "aac",
          "-b:a", encode == VideoEncode::upload ? "384k" : "192k", output};
}

std::vector<std::string> encoder_mux_args(const std::string& video, const std::string& sound,
                                          const std::string& output) {
  // The video is input 0 and the sound input 1; the -map options below depend on this order.
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", video};
  if (!sound.empty()) args.insert(args.end(), {"-i", sound});
  args.insert(args.end(), {"-map", "0:v"});
  if (!sound.empty()) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), {"-c", "copy", "-movflags", "+faststart", output});
  return args;
}

// These texts repeat the values in encode_settings by hand, so change both together.
const char* capture_encode_summary(VideoEncode encode) {
  if (encode == VideoEncode::upload) return "H.264 (x264 slow, crf 12, tuned for animation), 4:2:0";
  return "H.264 (x264 ultrafast, crf 18), 4:2:0";
}
