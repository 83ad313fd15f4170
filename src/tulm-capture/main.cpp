// tulm-capture: the show played on a simulated clock and written to PNG
// frames, a WAV file and, when ffmpeg is on the PATH, an MP4.
//
// Options are read into CaptureConfig by one branch each in main; a new one
// needs its branch, a line of help and, when it acts at the end, a call
// before capture_finish.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "tulm-capture/stats.h"
#include "driver/data_folder.h"
#include "base/options.h"
#include "driver/show.h"
#include "capture/clock.h"
#include "capture/encoder.h"
#include "capture/outputs.h"
#include "capture/script.h"
#include "capture/session.h"
#include "capture/settings.h"

namespace {

constexpr const char* kProgram = "tulm-capture";
constexpr int kUsageError = 2;
constexpr int kMaxFps = 1000;

void print_help() {
  std::printf(
      "Usage: %s [OPTION]...\n"
      "Plays the show on a simulated clock (70 ticks per second of show time, no\n"
      "display, no sound device) and writes what it shows and plays:\n"
      "  frame_NNNNNN.png  frame N as seen at N/FPS seconds of show time\n"
      "  %s          the music, 44100 Hz, 16-bit stereo, from the first written frame\n"
      "  %s          both together, made by ffmpeg when it is on the PATH\n"
      "Files of these names left in the folder by an earlier capture are removed\n"
      "first; other files there are left alone.\n"
      "\n"
      "Options:\n"
      "  -o, --out DIR       folder for the output (made if missing; default: capture)\n"
      "      --fps N         frames per second of show time, 1..%d (default: %d, the\n"
      "                      show's own tick rate: one frame per tick). Rates that do\n"
      "                      not divide 70 step unevenly (at 60, every sixth frame\n"
      "                      moves two ticks).\n"
      "      --scale N       enlarge frames and video N times, 1..%d, every pixel an\n"
      "                      N x N square (default: 1, 640x480)\n"
      "      --upload        the video for video sites: --scale %d (1920x1440, 4:3, at\n"
      "                      least 1080 rows) unless --scale is given, and a\n"
      "                      high-quality encode, so the pixel text stays sharp after\n"
      "                      the site encodes it again:\n"
      "                      %s\n"
      "      --keys SCRIPT   keys pressed at given show times, e.g.\n"
      "                        --keys \"Enter@12.5,Space@15,Escape@40\"\n"
      "                      KEY@TIME items separated by commas; TIME in seconds\n"
      "                      (12, 12.5) or minutes and seconds (1:02.5). KEY is\n"
      "                      %s.\n"
      "                      Keys at the same time are pressed in the order given.\n"
      "      --from TIME     write nothing before this show time (default: 0)\n"
      "      --to TIME       end the capture at this show time (default: the end\n"
      "                      of the show); the show always runs from its start\n"
      "      --data DIR      folder with tulm.dat and tulm.xm (default: the first of\n"
      "                      the current folder, the program's own folder and the\n"
      "                      installed data folder that has them)\n"
      "      --no-frames     write no PNG frames (the video is still made, its\n"
      "                      frames sent straight to ffmpeg)\n"
      "      --no-audio      write no WAV file (and so the video has no sound)\n"
      "      --no-video      make no MP4 even when ffmpeg is there\n"
      "      --jobs N        threads that encode PNG frames, 1..16 (default: up to 4)\n"
      "      --stats[=csv]   count what the show draws (faces and pixels per fill and\n"
      "                      render mode, the window's motion per second) and print\n"
      "                      it at the end, as a table or as CSV\n"
      "      --progress      show a progress line on standard error (the default\n"
      "                      when it is a terminal); --no-progress hides it\n"
      "  -h, --help          show this help and exit\n"
      "      --version       show the version and exit\n"
      "\n"
      "The video (%s otherwise) is H.264 with AAC sound in an MP4 file.\n"
      "The show's keys: Escape ends it (fade out, then the end picture, which any\n"
      "key cuts short); Enter stops the camera, Space restores the normal speed,\n"
      "Backquote plays faster.\n"
      "Exit status: 0 on success, 1 when the data or the output fails, 2 for bad\n"
      "options or a stretch that holds nothing (--from at or past the show's end).\n",
      kProgram, kCaptureWavName, kCaptureVideoName, kMaxFps, kCaptureDefaultFps, kCaptureMaxScale,
      kCaptureUploadScale, capture_encode_summary(VideoEncode::upload), capture_key_help(),
      capture_encode_summary(VideoEncode::quick));
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(), kProgram);
  std::exit(kUsageError);
}

}  // namespace

int main(int argc, char** argv) {
  CaptureSettings& c = CaptureConfig;
  std::string data_dir;
  bool from_set = false, to_set = false, scale_set = false;
  int progress = -1;  // -1: when standard error is a terminal

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // --name=value is the same as --name value.
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
      }
    }
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= argc) usage_error("option '" + arg + "' needs a value");
      return argv[++i];
    };
    auto no_value = [&]() {
      if (has_value) usage_error("option '" + arg + "' takes no value");
    };

    if (arg == "-h" || arg == "--help") {
      no_value();
      print_help();
      return 0;
    } else if (arg == "--version") {
      no_value();
      std::printf("%s %s\n", kProgram, TULM_VERSION);
      return 0;
    } else if (arg == "-o" || arg == "--out") {
      c.out_dir = take_value();
      if (c.out_dir.empty()) usage_error("the output folder name is empty");
    } else if (arg == "--fps") {
      const std::string v = take_value();
      if (!parse_whole_number(v, 1, kMaxFps, c.fps)) usage_error("bad frame rate '" + v + "' (a whole number 1.." + std::to_string(kMaxFps) + ")");
    } else if (arg == "--scale") {
      const std::string v = take_value();
      if (!parse_whole_number(v, 1, kCaptureMaxScale, c.scale))
        usage_error("bad scale '" + v + "' (a whole number 1.." + std::to_string(kCaptureMaxScale) + ")");
      scale_set = true;
    } else if (arg == "--upload") {
      no_value();
      c.encode = VideoEncode::upload;
    } else if (arg == "--keys") {
      std::string error;
      if (!capture_parse_keys(take_value(), c.keys, error)) usage_error("bad key script: " + error);
    } else if (arg == "--from" || arg == "--to") {
      const std::string v = take_value();
      std::int64_t t = 0;
      if (!capture_parse_seconds(v, t)) usage_error("bad time '" + v + "' for " + arg + " (seconds, e.g. 12.5 or 1:02.5)");
      if (arg == "--from") {
        c.from = t;
        from_set = true;
      } else {
        c.to = t;
        to_set = true;
      }
    } else if (arg == "--data") {
      data_dir = take_value();
      if (data_dir.empty()) usage_error("the data folder name is empty");
    } else if (arg == "--no-frames") {
      no_value();
      c.write_frames = false;
    } else if (arg == "--no-audio") {
      no_value();
      c.write_audio = false;
    } else if (arg == "--no-video") {
      no_value();
      c.make_video = false;
    } else if (arg == "--jobs") {
      const std::string v = take_value();
      if (!parse_whole_number(v, 1, 16, c.jobs)) usage_error("bad thread count '" + v + "' (1..16)");
    } else if (arg == "--stats") {
      if (!capture_stats_select(has_value ? value.c_str() : "")) usage_error("bad --stats format '" + value + "' (table or csv)");
    } else if (arg == "--progress") {
      no_value();
      progress = 1;
    } else if (arg == "--no-progress") {
      no_value();
      progress = 0;
    } else if (!arg.empty() && arg[0] == '-') {
      usage_error("unknown option '" + arg + "'");
    } else {
      usage_error("unexpected argument '" + arg + "'");
    }
  }
  if (to_set && c.to <= c.from) usage_error(from_set ? "--to must come after --from" : "--to must be after 0");
  if (c.encode == VideoEncode::upload) {
    if (!scale_set) c.scale = kCaptureUploadScale;
    if (c.scale < kCaptureUploadScale)
      usage_error("--upload needs at least 1080 rows: --scale " + std::to_string(kCaptureUploadScale) + " or more");
    if (!c.make_video) usage_error("--upload is about the video; it cannot go with --no-video");
  }
  // A stretch between two frame instants would write nothing at all.
  if (to_set && (c.write_frames || c.make_video) && capture_frame_time(capture_first_frame_at(c.from)) >= c.to)
    usage_error("no frame falls between --from and --to at " + std::to_string(c.fps) + " frames per second");
  c.progress = progress < 0 ? isatty(2) != 0 : progress == 1;

  // The output folder is named from where the user stands; the show then runs
  // in its data folder, where it finds its files by their bare names.
  std::error_code ec;
  c.out_dir = std::filesystem::absolute(c.out_dir, ec).lexically_normal().string();
  if (ec) usage_error("bad output folder '" + c.out_dir + "'");
  while (c.out_dir.size() > 1 && c.out_dir.back() == '/') c.out_dir.pop_back();
  const std::filesystem::path data = find_data_folder(data_dir);
  if (data.empty()) {
    if (!data_dir.empty())
      std::fprintf(stderr, "%s: no tulm.dat and tulm.xm in %s\n", kProgram, data_dir.c_str());
    else
      std::fprintf(stderr, "%s: no tulm.dat and tulm.xm in the current folder, in %s, in %s or in %s\n", kProgram,
                   program_folder().string().c_str(), data_folder_beside_program().string().c_str(),
                   installed_data_folder().string().c_str());
    return 1;
  }
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", kProgram, data.string().c_str(), std::strerror(errno));
    return 1;
  }

  std::string error;
  if (!capture_open(error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  capture_stats_begin();
  run_show();
  return capture_finish();
}
