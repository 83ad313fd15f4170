// tulm-capture: the show played on a simulated clock and written to PNG
// frames, a WAV file and, when ffmpeg is on the PATH, an MP4.
//
// Options are read into CaptureConfig by one branch each in main; a new one
// needs its entry in kOptions, its branch, a line of help and, when it acts
// at the end, a call before capture_finish.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/options.h"
#include "capture/clock.h"
#include "capture/encoder.h"
#include "capture/outputs.h"
#include "capture/script.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "driver/data_folder.h"
#include "driver/frame.h"
#include "driver/show.h"
#include "tulm-capture/stats.h"

namespace {

constexpr const char* kProgram = "tulm-capture";
constexpr int kMaxFps = 1000;

void print_help() {
  // The arguments after the text must follow the order of its placeholders; a help line that gains
  // or loses one needs the list changed at the same place.
  std::printf(
      "Usage: %s [OPTION]...\n"
      "Plays the show on a simulated clock (70 ticks per second of show time, no\n"
      "display, no sound device) and writes what it shows and plays:\n"
      "  frame_NNNNNN.png  frame N as seen at N/FPS seconds of show time (with\n"
      "                    --upload: at the tick nearest it)\n"
      "  %s          the music, 44100 Hz, 16-bit stereo, from the first written frame\n"
      "  %s          both together, made by ffmpeg when it is on the PATH\n"
      "Files of these names left in the folder by an earlier capture are removed\n"
      "first; other files there are left alone.\n"
      "\n"
      "Options:\n"
      "  -o, --out DIR       folder for the output (made if missing; default: capture)\n"
      "      --fps N         frames per second of show time, 1..%d (default: %d, the\n"
      "                      show's own tick rate: one frame per tick, every tick\n"
      "                      once; with --upload: %d). Rates that do not divide 70\n"
      "                      step unevenly (at 60, every sixth frame moves two ticks).\n"
      "      --render-scale N  render the show at N times 640x480, 1..%d: the 3D scene\n"
      "                      at that resolution, the pictures as N x N blocks\n"
      "                      (default: 1)\n"
      "      --scale N       enlarge frames and video N times, 1..%d, every pixel an\n"
      "                      N x N square (default: 1); with --render-scale the two\n"
      "                      multiply (at most %d together)\n"
      "      --upload        the video for video sites: rendered at %d times (1920x1440,\n"
      "                      4:3, at least 1080 rows; --scale N renders at N\n"
      "                      instead) unless --render-scale is given, %d frames a\n"
      "                      second (the most sites play as they are) unless --fps\n"
      "                      is given, each frame the tick picture nearest its time\n"
      "                      (five steps in six move one tick, the sixth two; --fps\n"
      "                      70 keeps every tick), and a high-quality encode, so the\n"
      "                      pixel text stays sharp after the site encodes it again:\n"
      "                      %s\n"
      "      --keys SCRIPT   keys pressed at given show times, e.g.\n"
      "                        --keys \"Enter@12.5,Space@15,Escape@40\"\n"
      "                      KEY@TIME items separated by commas; TIME in seconds\n"
      "                      (12, 12.5) or minutes and seconds (1:02.5). KEY is\n"
      "                      %s.\n"
      "                      Keys at the same time are pressed in the order given.\n"
      "      --from TIME     write nothing before this show time (default: 0)\n"
      "      --to TIME       end the capture at this show time (default: the end\n"
      "                      of the show, or 10 minutes of show time a show when\n"
      "                      its music never ends); the show always runs from its\n"
      "                      start\n"
      "      --loops N       play the show N times, 1..1000, each time from its\n"
      "                      fade-in after the end picture (default: 1)\n"
      "      --loop          play it again and again, as tulm --loop does; needs\n"
      "                      --to, where the capture then ends\n"
      "      --data DIR      folder with tulm.dat and tulm.xm (default: the first of\n"
      "                      the current folder, the program's own folder and the\n"
      "                      installed data folder that has them)\n"
      "      --no-frames     write no PNG frames (the video is still made, its\n"
      "                      frames sent straight to ffmpeg)\n"
      "      --no-audio      write no WAV file (and so the video has no sound)\n"
      "      --no-video      make no MP4 even when ffmpeg is there\n"
      "      --jobs N        threads that encode PNG frames, 1..16 (default: up to 4)\n"
      "      --stats[=csv]   count what the show draws (faces and pixels per look, as\n"
      "                      drawn and as the materials ask for it, the window's\n"
      "                      motion per second) and print\n"
      "                      it at the end, as a table or as CSV\n"
      "      --progress      show a progress line on standard error (the default\n"
      "                      when it is a terminal); --no-progress hides it\n"
      "  -h, --help          show this help and exit\n"
      "      --version       show the version and exit\n"
      "\n"
      "The video (%s otherwise) is H.264 with AAC sound in an MP4 file.\n"
      "The show's keys: Escape ends it (fade out, then the end picture, which any\n"
      "key cuts short); Enter stops the camera, Space restores the normal speed,\n"
      "Backquote plays faster; P (or Pause) pauses it, picture and music, until\n"
      "the next P: the frames hold the picture and the sound is silent meanwhile.\n"
      "Key times are times of the whole capture, counted on over the loops.\n"
      "Exit status: 0 on success, 1 when the data or the output fails, 2 for bad\n"
      "options or a stretch that holds nothing (--from at or past the show's end).\n",
      kProgram, kCaptureWavName, kCaptureVideoName, kMaxFps, kCaptureDefaultFps, kCaptureUploadFps, kCaptureMaxScale,
      kCaptureMaxScale, kCaptureMaxScale,
      kCaptureUploadScale, kCaptureUploadFps, capture_encode_summary(VideoEncode::upload), capture_key_help(),
      capture_encode_summary(VideoEncode::quick));
}

// The long names must match the option_is tests in main: an entry with no branch there falls
// through to the last else and is reported as an unexpected argument.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', OptionValue::None},     {"version", 0, OptionValue::None},
    {"out", 'o', OptionValue::Required},  {"fps", 0, OptionValue::Required},
    {"scale", 0, OptionValue::Required},  {"upload", 0, OptionValue::None},
    {"render-scale", 0, OptionValue::Required},
    {"keys", 0, OptionValue::Required},   {"from", 0, OptionValue::Required},
    {"to", 0, OptionValue::Required},     {"data", 0, OptionValue::Required},
    {"no-frames", 0, OptionValue::None},  {"no-audio", 0, OptionValue::None},
    {"no-video", 0, OptionValue::None},   {"jobs", 0, OptionValue::Required},
    {"stats", 0, OptionValue::Optional},  {"progress", 0, OptionValue::None},
    {"no-progress", 0, OptionValue::None}, {"loop", 0, OptionValue::None},
    {"loops", 0, OptionValue::Required},
};

constexpr int kMaxLoops = 1000;
// Show time a capture without --to holds at most, per show: far beyond any
// show whose music ends (the show's own lasts under a minute).
constexpr std::int64_t kShowTimeLimitSeconds = 10 * 60;

// Whether the script leaves the show paused at its end: a pause key ends a
// pause or begins one, Escape ends one. (A key that ends the end picture is
// counted all the same; --to then lets the script through.)
bool ends_paused(const std::vector<ScriptedKey>& keys) {
  // Walks the keys in list order and carries one state: P@5 ends paused; P@5,P@9 and P@5,Escape@9
  // do not.
  bool paused = false;
  for (const ScriptedKey& k : keys) {
    if (k.code == 'p' || k.code == 'P' || k.code == kCaptureKeyPause) paused = !paused;
    // 27 is Escape. It clears the state rather than toggling it, so Escape in a running show
    // changes nothing here.
    if (k.code == 27) paused = false;
  }
  return paused;
}

}  // namespace

// Goes through stages whose order matters: read the options, check them against each other and
// fill in defaults that depend on others, find the folders, then open the capture, run the show
// and finish. Folder names are settled before chdir, and the settings are complete before
// capture_open. The exit status is 0 after help or version, 1 when the data folder or the opening
// fails, and at the end of a run what capture_finish returns.
int main(int argc, char** argv) {
  CaptureSettings& c = CaptureConfig;
  std::string data_dir;
  // These record that an option was given, which its value cannot show: --upload replaces a
  // default frame rate but must leave an explicit --fps 70 alone.
  bool from_set = false, to_set = false, scale_set = false, render_scale_set = false, fps_set = false, loop_forever = false;
  int shows = 1;
  int progress = -1;  // -1: when standard error is a terminal

  OptionScan scan = option_scan(kProgram, kOptions, argc, argv);
  // The loop checks each value by itself. Rules between options wait until all words are read, so
  // --upload --fps 30 and --fps 30 --upload mean the same.
  for (ScannedWord w; option_next(scan, w);) {
    const std::string& v = w.value;
    if (option_is(w, "help")) {
      print_help();
      return 0;
    } else if (option_is(w, "version")) {
      std::printf("%s %s\n", kProgram, TULM_VERSION);
      return 0;
    } else if (option_is(w, "out")) {
      c.out_dir = v;
      if (c.out_dir.empty()) usage_error(scan, "the output folder name is empty");
    } else if (option_is(w, "fps")) {
      if (!parse_whole_number(v, 1, kMaxFps, c.fps))
        usage_error(scan, "bad frame rate '" + v + "' (a whole number 1.." + std::to_string(kMaxFps) + ")");
      fps_set = true;
    } else if (option_is(w, "scale")) {
      if (!parse_whole_number(v, 1, kCaptureMaxScale, c.scale))
        usage_error(scan, "bad scale '" + v + "' (a whole number 1.." + std::to_string(kCaptureMaxScale) + ")");
      scale_set = true;
    } else if (option_is(w, "render-scale")) {
      if (!parse_whole_number(v, 1, kCaptureMaxScale, c.render_scale))
        usage_error(scan, "bad render scale '" + v + "' (a whole number 1.." + std::to_string(kCaptureMaxScale) + ")");
      render_scale_set = true;
    } else if (option_is(w, "upload")) {
      // Only notes the choice; the sizes and rate that go with it are worked out after the loop,
      // when it is known whether --fps, --scale or --render-scale came too.
      c.encode = VideoEncode::upload;
    } else if (option_is(w, "keys")) {
      std::string error;
      if (!capture_parse_keys(v, c.keys, error)) usage_error(scan, "bad key script: " + error);
    } else if (option_is(w, "from") || option_is(w, "to")) {
      // One parser serves both times, and t goes straight into c.from or c.to, so it is in the
      // clock units that the limit below uses for c.to.
      std::int64_t t = 0;
      if (!capture_parse_seconds(v, t))
        usage_error(scan, "bad time '" + v + "' for " + w.text + " (seconds, e.g. 12.5 or 1:02.5)");
      if (option_is(w, "from")) {
        c.from = t;
        from_set = true;
      } else {
        c.to = t;
        to_set = true;
      }
    } else if (option_is(w, "data")) {
      data_dir = v;
      // data_dir also stays empty when --data is absent, so an empty name given on purpose could
      // not be told from no option at all.
      if (data_dir.empty()) usage_error(scan, "the data folder name is empty");
    } else if (option_is(w, "no-frames")) {
      c.write_frames = false;
    } else if (option_is(w, "no-audio")) {
      c.write_audio = false;
    } else if (option_is(w, "no-video")) {
      c.make_video = false;
    } else if (option_is(w, "jobs")) {
      if (!parse_whole_number(v, 1, 16, c.jobs)) usage_error(scan, "bad thread count '" + v + "' (1..16)");
    } else if (option_is(w, "stats")) {
      if (!capture_stats_select(w.has_value ? v.c_str() : "")) usage_error(scan, "bad --stats format '" + v + "' (table or csv)");
    } else if (option_is(w, "loops")) {
      if (!parse_whole_number(v, 1, kMaxLoops, shows))
        usage_error(scan, "bad count of shows '" + v + "' for --loops (1.." + std::to_string(kMaxLoops) + ")");
    } else if (option_is(w, "loop")) {
      loop_forever = true;
    } else if (option_is(w, "progress")) {
      progress = 1;
    } else if (option_is(w, "no-progress")) {
      // Both options write one variable, so the later of --progress and --no-progress wins.
      progress = 0;
    } else {
      usage_error(scan, "unexpected argument '" + w.text + "'");
    }
  }
  // Without an end of its own the capture would never stop.
  if (loop_forever && !to_set) usage_error(scan, "--loop plays for ever: give --to, or --loops N for N shows");
  // A show held in a pause does not move towards its end, so the user has to name one. P@5 alone
  // is refused here, but passes with --to 20.
  if (ends_paused(c.keys) && !to_set)
    usage_error(scan, "the key script leaves the show paused: end the pause with another P or Escape, "
                      "or give --to");
  // Comes after --loop without --to has been refused, so the limit below multiplies a count of 1
  // to 1000 and not this special value. With both options given, --loop wins over --loops.
  if (loop_forever) shows = kShowsForever;
  // A show whose music never reaches its end would run until the disk is
  // full: without --to, the capture stops after a stated limit a show.
  if (!to_set) {
    // Three shows give 3 * 600 = 1800 seconds, turned into clock units in 64-bit arithmetic.
    c.to = static_cast<std::int64_t>(shows) * kShowTimeLimitSeconds * kClockUnitsPerSecond;
    c.to_is_limit = true;
  }
  // An end equal to the start is refused as well. With --from absent the start is 0, so --to 0
  // fails, and the message then does not mention an option that was not given.
  if (to_set && c.to <= c.from) usage_error(scan, from_set ? "--to must come after --from" : "--to must be after 0");
  if (c.encode == VideoEncode::upload) {
    // The upload's size is rendered, not enlarged from a 640x480 frame.
    if (!render_scale_set) {
      // Under --upload a lone --scale sets the rendering size: --scale 4 becomes render scale 4
      // and scale 1. Without the reset of c.scale the two would multiply to 16. An explicit
      // --render-scale leaves both as given, so 2 with --scale 2 makes 4.
      c.render_scale = scale_set ? c.scale : kCaptureUploadScale;
      c.scale = 1;
    }
    if (!fps_set) c.fps = kCaptureUploadFps;
    // Applies to an explicit --fps too, not just to the upload rate.
    c.nearest_tick = true;
    // Tested on the product once the defaults are in: 2 gives 2 * 480 = 960 rows, too few, and 3
    // gives 1440.
    if (c.render_scale * c.scale < kCaptureUploadScale)
      usage_error(scan, "--upload needs at least 1080 rows: --render-scale (times --scale) " +
                            std::to_string(kCaptureUploadScale) + " or more");
    if (!c.make_video) usage_error(scan, "--upload is about the video; it cannot go with --no-video");
  }
  // Each scale passed its own range check, but they multiply; this bounds the frame size for
  // ordinary captures and uploads alike, after the upload rules have settled both values.
  if (c.render_scale * c.scale > kCaptureMaxScale)
    usage_error(scan, "--render-scale " + std::to_string(c.render_scale) + " with --scale " + std::to_string(c.scale) +
                          " makes frames " + std::to_string(c.render_scale * c.scale) + " times 640x480; at most " +
                          std::to_string(kCaptureMaxScale) + " times together");
  // Copied only now, since --upload may have changed c.render_scale; a later change to
  // c.render_scale would not reach this copy.
  RenderConfig.scale = c.render_scale;
  // A stretch between two frame instants would write nothing at all.
  if (to_set && (c.write_frames || c.make_video) && capture_frame_time(capture_first_frame_at(c.from)) >= c.to)
    usage_error(scan, "no frame falls between --from and --to at " + std::to_string(c.fps) + " frames per second");
  // Descriptor 2 is standard error, where the progress line goes; a log file gets none unless
  // --progress asks for it.
  c.progress = progress < 0 ? isatty(2) != 0 : progress == 1;

  // The output folder is named from where the user stands; the show then runs
  // in its data folder, where it finds its files by their bare names.
  std::error_code ec;
  // absolute resolves against the current folder, so it has to run before chdir. lexically_normal
  // works on the text alone, so the folder need not exist yet; the loop below takes off trailing
  // slashes but keeps a lone root slash.
  c.out_dir = std::filesystem::absolute(c.out_dir, ec).lexically_normal().string();
  if (ec) usage_error(scan, "bad output folder '" + c.out_dir + "'");
  while (c.out_dir.size() > 1 && c.out_dir.back() == '/') c.out_dir.pop_back();
  // Also before chdir, so a relative --data is taken from the user's folder. An empty result means
  // that no folder was found.
  const std::filesystem::path data = find_data_folder(data_dir, TULM_DATA_DIR_FROM_PROGRAM);
  if (data.empty()) {
    std::fputs(data_folder_report(kProgram, data_dir, TULM_DATA_DIR_FROM_PROGRAM).c_str(), stderr);
    return 1;
  }
  // From here on relative names refer to the data folder; c.out_dir is unaffected, being absolute.
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", kProgram, data.string().c_str(), std::strerror(errno));
    return 1;
  }

  std::string error;
  // The settings must be final by now. On failure `error` holds the reason and the show is not
  // run.
  if (!capture_open(error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  // Called whether or not --stats was given, after the capture is open and before the show runs.
  capture_stats_begin();
  run_show(shows);
  // Runs after the show has returned; its result becomes the exit status, so a failure it reports
  // reaches whoever started the program.
  return capture_finish();
}
