// tulm-pack check, inside: the report the parts of the check add to, and the
// part that plays the whole show (check_show.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tulm-pack/pack_tool.h"

// What a finding means for the show: it would play (and should be fixed), or
// it would not start (or stop on the way).
enum Severity { kPlays = kStatusFindings, kNoStart = kStatusRefused };

struct Finding {
  Severity severity;
  std::string text;
};

struct Report {
  std::vector<Finding> findings;
  std::vector<std::string> notes;  // facts that need no change
  // Set by the play-through when the window showed the scene in every second
  // and covered enough of it: a camera that opens framed off the window is
  // then no fault of what a person sees.
  bool window_seen_well = false;
  // The scene check's doubt about the camera's opening framing, told as a
  // finding unless the play-through saw the window well.
  std::string framing_doubt;
};

// Adds a finding unless the same text is there already.
inline void add(Report& r, Severity s, const std::string& text) {
  for (const Finding& f : r.findings)
    if (f.text == text) return;
  r.findings.push_back({s, text});
}

inline bool stops_the_show(const Report& r) {
  for (const Finding& f : r.findings)
    if (f.severity == kNoStart) return true;
  return false;
}

// Fields of an emitted line: words separated by tabs.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

inline std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& p : parts) {
    out += (first ? "" : "\t") + p;
    first = false;
  }
  return out;
}

std::string describe_crash(const Contained& c, const std::string& what);

// Where the show to check comes from: a data folder (read as the show reads
// its folder), or a pack file and a music file named apart.
struct ShowSource {
  std::string folder;  // set: the show's own start-up runs in this folder
  std::string pack;    // otherwise: this pack ...
  std::string music;   // ... and this module
};

// What the music's end test makes of the module, from the music check.
struct MusicEnd {
  bool known = false;   // the module reaches the end test
  double seconds = 0;   // when it does
};

// Reads the module at `path` as the show would and says when its end test
// comes; adds to `r` what would stop the show or what to fix.
MusicEnd check_music(const std::string& path, Report& r);

// Plays the whole show on the capture backend's simulated clock in a child
// process (nothing is written) and adds what a person would see to `r`: time
// in which the window shows nothing of the scene, the share of the window
// the scene covers, the camera path's and the figure sequence's times
// against the music's end, how dark the light map leaves the scene, meshes
// whose mirroring frame turns their faces away, and the look each material
// gets. A show that stops through fatal_error (or crashes) on the way is a
// finding that it would not play to its end. The wall time it took goes
// into the notes.
void check_show(const ShowSource& source, const MusicEnd& music, Report& r);

// ---- Pieces of check_show, for the tests ----

// The look a face is drawn with, in the guide's words ("outline", "flat",
// "texture", "reflection", "texture with reflection", ...), from its mode
// after the render options and whether the dispatch falls back to the outline.
const char* check_look_name(std::int32_t effective_mode, bool outline);

// The determinant of a mesh matrix's 3x3 part (row vectors): negative for a
// frame that mirrors.
double check_frame_determinant(const float matrix[16]);
