// Settings of the desktop backends (the SDL display and the SDL sound
// device), set by the program from its options before run_show, and the way
// a signal or a closed window ends the show.
#pragma once

// Whether a frame waits for the display's refresh before it shows.
enum class VsyncChoice {
  Environment,  // SDL_RENDER_VSYNC decides ("0" off), on when it is unset
  On,
  Off,
};

struct DisplaySettings {
  bool fullscreen = true;      // on the desktop's own resolution; false: a window
  bool integer_scale = false;  // whole scale factors only (black borders around)
  VsyncChoice vsync = VsyncChoice::Environment;
};
extern DisplaySettings DisplayConfig;

struct SoundSettings {
  bool mute = false;  // no device is opened; the music still runs silently
  int volume = 100;   // 0..100, applied to the samples the device gets
};
extern SoundSettings SoundConfig;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP end the show through the normal
// shutdown instead of killing it. A signal that was ignored when the program
// started (a run from a script with `&`, or under nohup) stays ignored.
void quit_on_signals();
// Whether such a signal has come. The program's thread checks it wherever it
// waits or shows a frame, and then calls quit_show.
bool quit_requested();
// Ends the program with status 0; the exit handlers close the display, then
// stop the sound and the timer.
[[noreturn]] void quit_show();
