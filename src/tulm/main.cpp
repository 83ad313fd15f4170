// The show's entry: the options, the data folder, then the show.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/options.h"
#include "driver/data_folder.h"
#include "driver/frame.h"
#include "driver/show.h"
#include "platform/desktop.h"

#ifndef TULM_VERSION
// Only a fallback: a build that defines TULM_VERSION itself keeps its value, otherwise --version
// prints "tulm unknown".
#define TULM_VERSION "unknown"
#endif

namespace {

// Plain text kept in step by hand with kOptions and the checks in main. The "1 to 6" of
// --render-scale, for one, is written out here, while main checks against kMaxRenderScale.
constexpr const char* kUsage =
    "Usage: tulm [OPTION]...\n"
    "Plays the show: fullscreen on the desktop's own resolution, the picture at\n"
    "its 4:3 shape filling the height, pixels kept sharp.\n"
    "\n"
    "  --fullscreen      fullscreen (the default)\n"
    "  --window          in a window at the largest whole multiple of 640x480 that\n"
    "                    fits the desktop; the window can be resized\n"
    "  --integer-scale   scale the picture by whole factors only\n"
    "  --render-scale N  draw the 3D scene at N times 640x480 (1 to 6, default 1),\n"
    "                    the pictures kept as sharp blocks; auto: at the whole\n"
    "                    factor at or above the picture's size on the screen\n"
    "                    (3 on a 1080-row screen), following the window when it\n"
    "                    is resized or switched, or, where the display scales on\n"
    "                    the CPU (no GPU), as exact; exact: at the picture's size\n"
    "                    on the screen itself, the pictures in blocks of unequal\n"
    "                    size\n"
    "  --vsync           each frame waits for the display's refresh (the default,\n"
    "                    unless SDL_RENDER_VSYNC=0 is set)\n"
    "  --no-vsync        each frame is shown at once; both options win over\n"
    "                    SDL_RENDER_VSYNC\n"
    "  --data DIR        the folder holding tulm.dat and tulm.xm\n"
    "  --mute            no sound\n"
    "  --volume N        sound volume, 0 to 100 (default 100)\n"
    "  --loop            play the show again and again, each time from its fade-in\n"
    "                    after the end picture, until the window is closed\n"
    "  -h, --help        this text, then exit\n"
    "  --version         the version, then exit\n"
    "\n"
    "Keys: Escape ends the show, Enter stops the camera, Space is the normal\n"
    "speed, ` (back-quote) is faster; P or Pause pauses everything (picture,\n"
    "music) and goes on when pressed again; Alt+Enter or F11 switches between\n"
    "fullscreen and window; F12 saves the picture as a PNG in the pictures\n"
    "folder. Closing the window or Ctrl-C ends the show.\n"
    "\n"
    "Without --data, tulm.dat and tulm.xm are looked up in the current folder,\n"
    "then beside the program, then in the installed data folder.\n";

// Each row gives the long name, the short letter (0 for none, so only help has one) and whether a
// value must follow. A row also needs its option_is branch in main; without one the option ends in
// the last else as an unexpected argument.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', OptionValue::None},         {"version", 0, OptionValue::None},
    {"window", 0, OptionValue::None},         {"fullscreen", 0, OptionValue::None},
    {"integer-scale", 0, OptionValue::None},  {"mute", 0, OptionValue::None},
    {"vsync", 0, OptionValue::None},          {"no-vsync", 0, OptionValue::None},
    {"volume", 0, OptionValue::Required},     {"data", 0, OptionValue::Required},
    {"loop", 0, OptionValue::None},           {"render-scale", 0, OptionValue::Required},
};

// When the data was found nowhere: where it was looked for, said after the
// show's own message about the file it could not open.
std::string DataReport;
// Runs through atexit, which passes no arguments, so the text waits in DataReport. Flushing stdout
// first puts anything still buffered there ahead of the report. DataReport is constructed before
// main registers this function, so it still exists when exit calls it.
void report_missing_data() {
  std::fflush(stdout);
  std::fputs(DataReport.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data;
  int shows = 1;
  OptionScan scan = option_scan("tulm", kOptions, argc, argv);
  // Words are handled in order and each branch overwrites its setting, so the last one wins:
  // "--window --fullscreen" ends fullscreen.
  for (ScannedWord w; option_next(scan, w);) {
    if (option_is(w, "help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (option_is(w, "version")) {
      std::printf("tulm %s\n", TULM_VERSION);
      return 0;
    } else if (option_is(w, "window")) {
      DisplayConfig.fullscreen = false;
    } else if (option_is(w, "fullscreen")) {
      DisplayConfig.fullscreen = true;
    } else if (option_is(w, "integer-scale")) {
      DisplayConfig.integer_scale = true;
    } else if (option_is(w, "vsync")) {
      DisplayConfig.vsync = VsyncChoice::On;
    } else if (option_is(w, "no-vsync")) {
      DisplayConfig.vsync = VsyncChoice::Off;
    } else if (option_is(w, "mute")) {
      // Kept apart from the volume, so a --volume before or after it does not undo the mute.
      SoundConfig.mute = true;
    } else if (option_is(w, "volume")) {
      if (!parse_whole_number(w.value, 0, 100, SoundConfig.volume))
        usage_error(scan, "--volume takes a whole number 0 to 100, not '" + w.value + "'");
    } else if (option_is(w, "render-scale")) {
      if (w.value == "auto") {
        RenderConfig.fit = RenderFit::WholeScale;
      } else if (w.value == "exact") {
        RenderConfig.fit = RenderFit::ExactSize;
      } else {
        // Set again because an earlier --render-scale may have chosen another fit: "--render-scale
        // auto --render-scale 3" must end as Fixed with scale 3.
        RenderConfig.fit = RenderFit::Fixed;
        if (!parse_whole_number(w.value, 1, kMaxRenderScale, RenderConfig.scale))
          usage_error(scan, "--render-scale takes a whole number 1 to " + std::to_string(kMaxRenderScale) +
                                ", auto or exact, not '" + w.value + "'");
      }
    } else if (option_is(w, "loop")) {
      shows = kShowsForever;
    } else if (option_is(w, "data")) {
      data = w.value;
      // An empty string in data means below that no folder was named, so an empty value is refused
      // here instead of passing for a missing option.
      if (data.empty()) usage_error(scan, "--data needs a folder");
    } else {
      usage_error(scan, "unexpected argument '" + w.text + "'");
    }
  }

  // A folder that holds both files becomes the current folder, where the
  // show opens them. When none does, the show stays where it is and ends
  // with its message about the missing data file; a named folder is entered
  // all the same, so the files of another folder are never taken instead.
  const std::filesystem::path found = find_data_folder(data, TULM_DATA_DIR_FROM_PROGRAM);
  // Three cases: the folder found, else the one named with --data, else empty, which leaves the
  // current folder unchanged.
  const std::string enter = !found.empty() ? found.string() : data;
  // Must come before run_show, since the show opens its files relative to the current folder.
  if (!enter.empty() && chdir(enter.c_str()) != 0) {
    std::fprintf(stderr, "tulm: cannot enter the data folder %s: %s\n", enter.c_str(), std::strerror(errno));
    return 1;
  }
  if (found.empty()) {
    DataReport = data_folder_report("tulm", data, TULM_DATA_DIR_FROM_PROGRAM);
    // An exit handler runs whether the show calls exit itself or returns through main, so the
    // report comes last either way.
    std::atexit(report_missing_data);
  }

  // Set up before run_show, which holds control until the shows are over, so that Ctrl-C can end a
  // running show.
  quit_on_signals();
  // The result becomes the program's exit status.
  return run_show(shows);
}
