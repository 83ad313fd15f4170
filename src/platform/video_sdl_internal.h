// The SDL display's pacing rules, for its tests and benchmarks: which presents
// wait for the display's refresh, how the vsync setting is decided, and a
// modelled display of a given refresh rate (a virtual X server has no refresh
// to wait for, so the pacing is measured against this model).
#pragma once

#include "platform/desktop.h"

// What one present carries to the screen.
enum class PresentKind {
  Frame,    // a new picture (show_frame, a redraw), with any palette change
  Palette,  // a palette change alone: a fade step, a black-out
};

// Whether a present of `kind` waits for the display's refresh. With vsync on
// a frame does: the picture changes only between refreshes. A palette change
// alone never does, as the palette hardware's writes never waited: a fade
// step is one timer tick, and 64 of them last 64 ticks on any display.
bool present_waits_for_refresh(PresentKind kind, bool vsync);

// Whether frames wait for the refresh: the program's choice when it made
// one, else the environment's SDL_RENDER_VSYNC (`environment`, may be null:
// "0" or "false" turn it off, anything else on), else on.
bool vsync_wanted(VsyncChoice choice, const char* environment);

// A display that refreshes `hz` times a second, refresh n at
// (n + phase) / hz seconds from time 0.
struct RefreshModel {
  double hz = 60.0;
  double phase = 0.0;  // of a refresh period, 0 <= phase < 1
};

// The first refresh after `t` seconds (a present made at the very moment
// of a refresh has missed it).
double model_next_refresh(const RefreshModel& m, double t);

// A present made at `t` seconds on the modelled display: when the call
// returns (the next refresh when it waits for it, else at once) and from when
// its picture is on the screen (the next refresh either way, as a compositor
// shows the latest picture).
struct ModelledPresent {
  double returns;
  double shows;
};
ModelledPresent model_present(const RefreshModel& m, PresentKind kind, bool vsync, double t);
