/*
 * Gathers the figures for the capture report and prints them. capture_stats_select only records
 * the wanted format; capture_stats_begin then clears the tallies, gives them the window's
 * rectangle and publishes their addresses through DrawCounting and MotionCounting. An exit handler
 * takes those pointers back and has capture_stats_write print three sections: faces by fill, faces
 * by material look, and motion per second of show time. All of it works on file-level state, so
 * select has to run before begin, and the render scale has to be settled by then.
 */
#include "tulm-capture/stats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/motion.h"
#include "capture/settings.h"
#include "driver/frame.h"
#include "geometry/dispatch.h"
#include "geometry/draw_counts.h"

namespace {

DrawCounts Draws;
FrameMotion Motion;
StatsFormat Format = StatsFormat::Table;
bool Selected = false;

// The window's pixels in the rendered frame: at a render scale of N each
// pixel of the 640x480 window is N x N.
double WindowPixels =
    static_cast<double>(kWindowRight - kWindowLeft + 1) * (kWindowBottom - kWindowTop + 1);

// Both pointers are cleared first, so nothing is counted through them while the report is being
// written.
void write_at_exit() {
  DrawCounting = nullptr;
  MotionCounting = nullptr;
  capture_stats_write(stdout, Format);
  std::fflush(stdout);
}

// Share of the window's pixels over all rendered frames, in percent.
double window_share(const DrawTally& t) {
  // WindowPixels is in scaled pixels, like area_pixels. Overdraw counts again each time, so the
  // share can pass 100: 3000 pixels over 2 frames of a 1000-pixel window give 150.
  return Draws.frames == 0 ? 0.0 : 100.0 * static_cast<double>(t.area_pixels) / (WindowPixels * Draws.frames);
}

void write_tally_row(std::FILE* out, bool csv, const char* name, const DrawTally& t) {
  // Both formats take the same seven arguments in the same order, so a new column has to go into
  // each of them and into write_tally_header. The CSV name is written without quotes and must hold
  // no comma.
  const char* f = csv ? "%s,%llu,%llu,%llu,%llu,%llu,%.3f\n" : "%-24s %10llu %10llu %11llu %13llu %13llu %8.2f\n";
  std::fprintf(out, f, name, static_cast<unsigned long long>(t.faces), static_cast<unsigned long long>(t.drawn),
               static_cast<unsigned long long>(t.spans), static_cast<unsigned long long>(t.pixels),
               static_cast<unsigned long long>(t.area_pixels), window_share(t));
}

// A fill as the look the guide names it.
const char* look_of_fill(DrawFill fill) {
  switch (fill) {
    case kDrawOutline: return "outline";
    case kDrawFlat: return "flat";
    case kDrawTexture: return "texture";
    case kDrawReflection: return "reflection";
    case kDrawTextureReflection: return "texture with reflection";
    case kDrawTextureShade: return "texture with highlight";
    case kDrawBumpReflection: return "bumped reflection";
    case kDrawBumpShade: return "bumped texture with highlight";
    case kDrawBumpTextureReflection: return "bumped texture with reflection";
    case kDrawLit: return "lit texture";
    case kDrawBumpLit: return "bumped lit texture";
    case kDrawSprite: return "sprite";
    case kDrawNothing: return "skipped";
    default: return "other";
  }
}

// What the faces' material holds, which the stored mode records: the look
// the material asks for before the show's render options (under them the
// show draws only outline, texture, reflection and texture with reflection).
const char* look_asked(int mode) {
  // capture_stats_write merges modes by comparing this text, so rewording one case splits or joins
  // rows of the report.
  switch (mode) {
    case kModeNoMaterial: return "no material";
    case kModeNoPicture: return "no picture";
    case kModeTextureShade1:
    case kModeTextureLit:
    case kModeTextureEnv: return "texture";
    case kModeBumpLit:
    case kModeBumpEnv: return "texture and bump";
    case kModeReflection: return "reflection";
    case kModeTextureReflection: return "texture with reflection";
    case kModeBumpReflection: return "reflection and bump";
    case kModeAllMaps: return "texture with reflection and bump";
    default: return "other";
  }
}

void add_tally(DrawTally& to, const DrawTally& t) {
  to.faces += t.faces;
  to.drawn += t.drawn;
  to.spans += t.spans;
  to.pixels += t.pixels;
  to.area_pixels += t.area_pixels;
}

void write_tally_header(std::FILE* out, bool csv, const char* first) {
  if (csv)
    std::fprintf(out, "%s,faces,drawn,spans,pixels,window_pixels,window_share_percent\n", first);
  else
    std::fprintf(out, "%-24s %10s %10s %11s %13s %13s %8s\n", first, "faces", "drawn", "spans", "pixels",
                 "in window", "window%");
}

}  // namespace

bool capture_stats_select(const char* value) {
  // A refused value returns before Selected is touched, so an earlier choice still stands.
  if (value == nullptr || *value == '\0' || std::strcmp(value, "table") == 0)
    Format = StatsFormat::Table;
  else if (std::strcmp(value, "csv") == 0)
    Format = StatsFormat::Csv;
  else
    return false;
  Selected = true;
  return true;
}

void capture_stats_begin() {
  // A second call starts the tallies again from zero but must not register the handler again, or
  // the report would be printed twice.
  static bool registered = false;
  if (!Selected) return;
  const int n = CaptureConfig.render_scale;
  const int left = kWindowLeft * n, top = kWindowTop * n;
  // The edges are inclusive: window pixel p covers rendered pixels p * n to (p + 1) * n - 1. At n
  // = 2 a right edge of 9 becomes 19; plain 9 * 2 = 18 would lose a column.
  const int right = (kWindowRight + 1) * n - 1, bottom = (kWindowBottom + 1) * n - 1;
  WindowPixels = static_cast<double>(right - left + 1) * (bottom - top + 1);
  Draws = DrawCounts{};
  Draws.area_left = left;
  Draws.area_top = top;
  Draws.area_right = right;
  Draws.area_bottom = bottom;
  Motion = FrameMotion{};
  Motion.left = left;
  Motion.top = top;
  Motion.right = right;
  Motion.bottom = bottom;
  // The tag is the running count of rendered frames. The report takes a change of tag between two
  // samples as a newly rendered scene.
  Motion.tag = &Draws.frames;
  DrawCounting = &Draws;
  MotionCounting = &Motion;
  if (!registered) {
    std::atexit(write_at_exit);
    registered = true;
  }
}

void capture_stats_write(std::FILE* out, StatsFormat format) {
  const bool csv = format == StatsFormat::Csv;
  // fps is a divisor below, so zero or less falls back to 1.
  const int fps = CaptureConfig.fps > 0 ? CaptureConfig.fps : 1;

  if (!csv)
    std::fprintf(out,
                 "Looks the faces were drawn with (the fills the draw dispatch chose), over the\n"
                 "%llu frames rendered from the show's start\n"
                 "(pixels: filled by the row walk, overdraw included; in window: of those,\n"
                 "inside the window's rectangle; window%%: in window against the window's pixels\n"
                 "in all rendered frames)\n",
                 static_cast<unsigned long long>(Draws.frames));
  write_tally_header(out, csv, "fill");
  for (int f = 0; f < kDrawFillCount; ++f)
    if (Draws.fill[f].faces > 0) write_tally_row(out, csv, look_of_fill(static_cast<DrawFill>(f)), Draws.fill[f]);

  std::fprintf(out, "\n");
  if (!csv) std::fprintf(out, "By what the faces' material holds (the look it asks for)\n");
  write_tally_header(out, csv, "material");
  // Modes that ask for the same look share a row, in the order of the
  // first mode of each.
  std::vector<const char*> names;
  // Runs parallel to names: rows[i] sums the modes whose look is names[i].
  std::vector<DrawTally> rows;
  for (int m = 0; m < 256; ++m) {
    if (Draws.mode[m].faces == 0) continue;
    const char* name = look_asked(m);
    std::size_t i = 0;
    while (i < names.size() && std::strcmp(names[i], name) != 0) ++i;
    if (i == names.size()) {
      names.push_back(name);
      rows.emplace_back();
    }
    add_tally(rows[i], Draws.mode[m]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) write_tally_row(out, csv, names[i], rows[i]);

  std::fprintf(out, "\n");
  if (!csv)
    std::fprintf(out,
                 "Window motion per second of show time (%d frames a second; changed: frames in\n"
                 "which at least %.1f%% of the window differs from the frame before; rendered:\n"
                 "frames showing a newly rendered scene)\n",
                 fps, kStatsChangedShare * 100.0);
  if (csv)
    std::fprintf(out, "second,frames,rendered,changed_frames,mean_changed_percent,max_changed_percent\n");
  else
    std::fprintf(out, "%8s %8s %9s %9s %10s %10s\n", "second", "frames", "rendered", "changed", "mean %", "max %");
  const std::size_t count = Motion.changed.size();
  const std::int64_t first = std::max<std::int64_t>(Motion.first_frame, 0);
  for (std::size_t i = 0; i < count;) {
    // Sample i is show frame first + i, so rows follow show time and not the capture's start. At
    // 20 fps with first = 50, samples 0 to 9 are frames 50 to 59 and make a short row for second
    // 2.
    const std::int64_t second = (first + static_cast<std::int64_t>(i)) / fps;
    int frames = 0, rendered = 0, changed = 0;
    double sum = 0, peak = 0;
    // Advances the outer loop's i. The first test holds by construction, so each row has at least
    // one frame and the mean's division is defined.
    for (; i < count && (first + static_cast<std::int64_t>(i)) / fps == second; ++i) {
      const double share = Motion.changed[i] / WindowPixels;
      ++frames;
      // The first sample has nothing before it to compare with and is not counted as rendered.
      if (i > 0 && Motion.tags[i] != Motion.tags[i - 1]) ++rendered;
      if (share >= kStatsChangedShare) ++changed;
      sum += share;
      peak = std::max(peak, share);
    }
    std::fprintf(out, csv ? "%lld,%d,%d,%d,%.3f,%.3f\n" : "%8lld %8d %9d %9d %10.2f %10.2f\n",
                 static_cast<long long>(second), frames, rendered, changed, 100.0 * sum / frames, 100.0 * peak);
  }
}
