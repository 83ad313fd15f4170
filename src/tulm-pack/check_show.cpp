// check: the whole show played on the capture backend's simulated clock, in a
// child process, and what a person would see of it. Nothing is written: the
// capture session is never opened, so no frame, sound or folder is made.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/messages.h"
#include "capture/clock.h"
#include "capture/settings.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "driver/show.h"
#include "geometry/dispatch.h"
#include "geometry/render.h"
#include "image/image.h"
#include "pack/pack.h"
#include "platform/music.h"
#include "platform/video.h"
#include "scene/scene.h"
#include "tulm-pack/check_internal.h"

namespace {

// A show whose music never reaches its end plays until Escape; the check
// plays this much of it.
constexpr double kNeverEndingSeconds = 120;
// Beyond the music's end: the closing fade and some slack.
constexpr double kAfterMusicSeconds = 30;
// The window is left dark when the scene shows at less than this share of
// its own colours' brightness.
constexpr double kDarkShare = 0.35;
// The scene is too small when it covers less than this share of the window's
// see-through part on average.
constexpr double kSmallShare = 0.10;
// The camera path may end this much before the music without a finding (the
// closing fade starts at the music's end).
constexpr double kPathSlackSeconds = 1.0;

double seconds_of(std::int64_t clock) { return static_cast<double>(clock) / kClockUnitsPerSecond; }

// Rounds through "%.1f", so 12.25 or 12.34 s reads as 12.x with one digit. For text only: the
// checks compare the unrounded values.
std::string one_decimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// The palette holds three bytes per colour, so colour 5 starts at byte 15. The weights 77, 150 and
// 29 add up to 256, which makes the shift by 8 an exact division: a grey of 200, 200, 200 gives
// 51200 >> 8 = 200, and no byte values can give more than 255.
int luma(const std::uint8_t* palette, int index) {
  const std::uint8_t* c = palette + 3 * index;
  return (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8;
}

// The start-up as the show makes it: in a data folder the show's own; for a
// pack and a module named apart, the same steps with those two files.
void start_from(const ShowSource& source) {
  // The folder wins when it is set; source.pack and source.music are then not used, so it doesn't
  // matter that chdir changes what relative paths mean. The directory changes in the child alone,
  // and the checking process keeps its own.
  if (!source.folder.empty()) {
    if (chdir(source.folder.c_str()) != 0) fatal_error("cannot enter the data folder %s\n", source.folder.c_str());
    start_show();
    return;
  }
  make_intensity_table();
  // The pack has to be open before prepare_main_scene reads the scene and pictures from it, and is
  // closed once that is done. The music comes from its own file, so it can load after the close.
  pack_open_directory_at(source.pack.c_str());
  prepare_main_scene();
  pack_close();
  render_init();
  music_load(source.music.c_str());
  music_start();
  graphics_startup();
  // One byte per pixel, in rows of ScreenWidth. play_measured reads the finished scene out of this
  // buffer by the same offsets, so the row length must stay ScreenWidth.
  RenderBuffer = static_cast<std::uint8_t*>(
      mem_alloc(static_cast<std::size_t>(ScreenWidth) * static_cast<std::size_t>(ScreenHeight)));
  if (RenderBuffer == nullptr) fatal_error("Not enough memory for the render buffer.\n");
  ScreenPixels = get_screen_pixels();
  set_palette(CurrentPalette);
}

// In the child, once the part is set up (its render options choose the
// looks): what the scene's meshes and materials are.
void emit_scene_facts() {
  const Scene* scene = CurrentScene;
  // Both lists run parallel to scene->materials. A material that no face uses keeps the count 0
  // and an empty look, and check_show tests the count first so the empty look is never printed.
  std::vector<long> faces_of(static_cast<std::size_t>(scene->material_count), 0);
  std::vector<std::string> look_of(static_cast<std::size_t>(scene->material_count));
  long bare = 0;
  for (int i = 0; i < scene->mesh_count; ++i) {
    const Mesh* mesh = scene->meshes[i];
    if (mesh == nullptr) continue;
    // A frame with determinant 0 is flat, not mirroring, and is not reported here. The face count
    // goes along so the finding can say how much vanishes.
    if (check_frame_determinant(mesh->matrix) < 0)
      contained_emit(join({"mirror", mesh->name ? mesh->name : "", std::to_string(mesh->face_count)}));
    for (int f = 0; f < mesh->face_count; ++f) {
      const Face* face = &mesh->faces[f];
      const std::string look = check_look_name(render_effective_mode(face), render_draws_outline(face) != 0);
      if (face->material == nullptr) {
        ++bare;
        continue;
      }
      // Materials are matched by address, not by name, so two materials of the same name stay
      // apart.
      for (int m = 0; m < scene->material_count; ++m)
        if (scene->materials[m] == face->material) {
          ++faces_of[static_cast<std::size_t>(m)];
          // Each face overwrites the look, so a material whose faces differ is reported with the
          // look of its last face in mesh order.
          look_of[static_cast<std::size_t>(m)] = look;
        }
    }
  }
  for (int m = 0; m < scene->material_count; ++m) {
    const Material* mat = scene->materials[m];
    // Says whether the material names a picture, not whether that picture loaded. A bump file
    // doesn't count. check_show needs this to tell an outline for want of a picture name from
    // other outlines.
    const bool pictures = mat->texture_file != nullptr || mat->reflection_file != nullptr;
    contained_emit(join({"look", mat->name ? mat->name : "", look_of[static_cast<std::size_t>(m)],
                         std::to_string(faces_of[static_cast<std::size_t>(m)]), pictures ? "named" : "none"}));
  }
  if (bare > 0) contained_emit(join({"bare", std::to_string(bare)}));
}

// In the child: the show from its fade-in to its closing fade, measured
// frame by frame, up to `limit` of show time. The part is set up.
void play_measured(double limit) {
  const Image* fg = Overlays.foreground;
  const Image* light = Overlays.light_map;
  // The brightness tables below are built once, from the palette and shade table as they stand
  // before the first frame. Palette changes during the play do not enter the light figures.
  const std::uint8_t* palette = CurrentPalette;
  const std::uint8_t* shade = ShadeTable;
  // The window's see-through pixels, where the scene shows.
  std::vector<std::uint32_t> open;
  // Both window edges are inclusive, and the extra tests against the screen size keep every offset
  // inside RenderBuffer.
  for (int y = kWindowTop; y <= kWindowBottom && y < ScreenHeight; ++y)
    for (int x = kWindowLeft; x <= kWindowRight && x < ScreenWidth; ++x) {
      const std::size_t o = static_cast<std::size_t>(y) * ScreenWidth + x;
      // Without a foreground the whole window counts as see-through. The offset is kept because it
      // indexes the foreground, the light map and RenderBuffer alike, which requires all three to
      // have rows of ScreenWidth pixels.
      if (fg == nullptr || fg->pixels[o] == 0) open.push_back(static_cast<std::uint32_t>(o));
    }
  // Brightness for every pair of scene colour and light map value, so the frame loop does lookups
  // only. The shade table has 128 levels per colour: light value 128 gives level 104, 0 gives 40,
  // and 174 and up stay at 127. For colour 2 under light 128, entry 640 here comes from shade
  // entry 360. Without a shade table or light map, each colour counts at its own brightness.
  std::vector<int> shown_luma(256 * 256), own_luma(256);
  for (int r = 0; r < 256; ++r) {
    own_luma[r] = luma(palette, r);
    for (int l = 0; l < 256; ++l)
      shown_luma[r * 256 + l] = shade != nullptr && light != nullptr
                                    ? luma(palette, shade[r * 128 + std::min(l / 2 + 40, 127)])
                                    : own_luma[r];
  }
  contained_emit(join({"open", std::to_string(open.size())}));

  const std::int64_t second = kClockUnitsPerSecond;
  // Grows as the clock advances; a second starts as 0 and turns to 1 as soon as one step that
  // touches it shows a scene pixel.
  std::vector<std::uint8_t> seen;  // per second of show: the scene showed in it
  double covered = 0, covered_time = 0;
  double shown_sum = 0, own_sum = 0;
  // Lives outside the loop on purpose: the step that plays the figure sequence doesn't count
  // pixels, and takes over the count of the frame before.
  long visible = 0;
  std::int64_t frozen_at = -1, fade_at = -1;
  float frozen_frame = 0, speed_at_freeze = 0, clock_at_fade = 0;
  bool limited = false;
  for (;;) {
    const std::int64_t t0 = CaptureClock;
    // The states must be copied before frame_step changes them, since the events below are found
    // by comparing before with after.
    const int pending = SequencePending, frozen = TimeFrozen, fade = FadeState;
    const int go = frame_step();
    const std::int64_t t1 = CaptureClock;
    // Catches the step in which the clock stops and dates it to that step's start. The playback
    // speed is kept so check_show can work out how long the path should have been.
    if (frozen == 0 && TimeFrozen != 0) {
      frozen_at = t0;
      frozen_frame = AnimationTime;
      speed_at_freeze = PlaybackSpeed;
    }
    // Only the first change to fade state 2 is kept, so a later one cannot move the time that
    // check_show takes as the music's end.
    if (fade != 2 && FadeState == 2 && fade_at < 0) {
      fade_at = t0;
      clock_at_fade = AnimationTime;
    }
    // The whole figure sequence runs inside one frame_step, so the clock before and after that
    // call gives its start and end.
    if (pending == 1 && SequencePending == 0)
      contained_emit(join({"sequence", std::to_string(t0), std::to_string(t1)}));
    else {
      // The frame's scene, as the window shows it (the figure sequence
      // keeps the frame before on the screen, and RenderBuffer holds the
      // screen then).
      visible = 0;
      long own = 0, shown = 0;
      const std::uint8_t* lm = light != nullptr ? light->pixels : nullptr;
      for (const std::uint32_t o : open) {
        const std::uint8_t r = RenderBuffer[o];
        // Colour 0 in RenderBuffer means that nothing of the scene was drawn at this pixel, so it
        // counts neither as covered nor in the brightness.
        if (r == 0) continue;
        ++visible;
        own += own_luma[r];
        // The 255 used without a light map has no effect on the result, because the table then
        // holds the same brightness for every light value.
        shown += shown_luma[r * 256 + (lm != nullptr ? lm[o] : 255)];
      }
      // The brightness sums count each measured frame once, whatever its length, unlike the
      // coverage below, which is weighted by time.
      own_sum += static_cast<double>(own);
      shown_sum += static_cast<double>(shown);
    }
    const double span = seconds_of(t1 - t0);
    // Weighting by show time keeps long steps from counting as little as short ones: 2 s at half
    // cover and 1 s at a fifth give 1.2 / 3 = 0.4. With no see-through pixel the sum stays 0 and
    // nothing is divided by zero.
    if (!open.empty()) covered += span * static_cast<double>(visible) / static_cast<double>(open.size());
    covered_time += span;
    // The step's end is exclusive. If a second had 1000 units, a step from 1900 to 2000 would mark
    // second 1 alone, and one from 1900 to 2001 would mark 1 and 2. The max lets a step that took
    // no time still mark its own second.
    for (std::int64_t s = t0 / second; s <= std::max(t0, t1 - 1) / second; ++s) {
      if (seen.size() <= static_cast<std::size_t>(s)) seen.resize(static_cast<std::size_t>(s) + 1, 0);
      if (visible > 0) seen[static_cast<std::size_t>(s)] = 1;
    }
    // Tested after the measuring, so the last step still counts in every sum.
    if (go == 0) break;
    if (seconds_of(t1) > limit) {
      limited = true;
      break;
    }
  }
  // check_show takes this line as proof that the play came to its end or its limit; without it the
  // show is reported as stopped on the way.
  contained_emit(join({"played", std::to_string(CaptureClock), limited ? "limit" : "end"}));
  contained_emit(join({"cover", std::to_string(covered_time > 0 ? covered / covered_time : 0)}));
  // If the scene never showed there is nothing to compare, and 1 keeps the dark-window finding
  // from being added on top of the empty-window one.
  contained_emit(join({"light", std::to_string(own_sum > 0 ? shown_sum / own_sum : 1)}));
  if (frozen_at >= 0)
    contained_emit(join({"frozen", std::to_string(frozen_at), std::to_string(frozen_frame),
                         std::to_string(speed_at_freeze)}));
  if (fade_at >= 0) contained_emit(join({"fade", std::to_string(fade_at), std::to_string(clock_at_fade)}));
  std::string blank;
  for (std::size_t s = 0; s < seen.size(); ++s)
    if (seen[s] == 0) blank += (blank.empty() ? "" : " ") + std::to_string(s);
  // With no blank second the line ends in its tab, and fields() drops an empty last field. The
  // line then has one field, check_show passes over it, and its list stays empty, as it should.
  contained_emit(join({"blank", blank}));
}

// "12-19 s, 30 s": whole seconds of show, runs joined.
std::string seconds_list(const std::vector<int>& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j + 1 < s.size() && s[j + 1] == s[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    // The printed end is the moment the last second is over: seconds 12 to 18 become "12-19", and
    // 30 alone becomes "30-31". An empty list would give just " s", so the caller tests for that
    // first.
    out += std::to_string(s[i]) + (j > i ? "-" + std::to_string(s[j] + 1) : "-" + std::to_string(s[i] + 1));
    i = j + 1;
  }
  return out + " s";
}

}  // namespace

// SIGALRM is told as a hang because it marks a reader that ran out of time. The text in what must
// read on after "would hang" or "would crash", as "at start-up" does.
std::string describe_crash(const Contained& c, const std::string& what) {
  if (c.signal == SIGALRM) return "the show would hang " + what + " (the reader did not finish in time)";
  return "the show would crash " + what + " (the reader ended by signal " + std::to_string(c.signal) + ")";
}

const char* check_look_name(std::int32_t effective_mode, bool outline) {
  // The outline flag overrides the mode. check_show compares the returned word with "outline", so
  // changing that word here would silently lose its finding.
  if (outline) return "outline";
  switch (effective_mode) {
    case kModeFlat: return "flat";
    case kModeTexture:
    case kModeTextureShade1: return "texture";
    case kModeReflection: return "reflection";
    case kModeTextureReflection: return "texture with reflection";
    case kModeTextureEnv: return "texture with highlight";
    case kModeTextureLit: return "lit texture";
    case kModeBumpReflection: return "bumped reflection";
    case kModeBumpEnv: return "bumped texture with highlight";
    case kModeBumpLit: return "bumped lit texture";
    case kModeAllMaps: return "bumped texture with reflection";
    default: return "outline";
  }
}

double check_frame_determinant(const float m[16]) {
  // Expansion along the first row. The rows start at 0, 4 and 8; the translation in 12 to 14 plays
  // no part. The identity gives 1 and negating one axis gives -1. Widening to double before
  // multiplying keeps rounding from deciding the sign of very small frames.
  return static_cast<double>(m[0]) * (static_cast<double>(m[5]) * m[10] - static_cast<double>(m[6]) * m[9]) -
         static_cast<double>(m[1]) * (static_cast<double>(m[4]) * m[10] - static_cast<double>(m[6]) * m[8]) +
         static_cast<double>(m[2]) * (static_cast<double>(m[4]) * m[9] - static_cast<double>(m[5]) * m[8]);
}

void check_show(const ShowSource& source, const MusicEnd& music, Report& r) {
  // Music that ends at 200 s is given 230 s of show; music with no known end is given 120 s, after
  // which the play is cut and marked as limited.
  const double limit = music.known ? music.seconds + kAfterMusicSeconds : kNeverEndingSeconds;
  const auto wall_start = std::chrono::steady_clock::now();
  const Contained c = run_contained(
      [&] {
        // The settings are reset before start_from so that the start-up already runs with all
        // output off. All this happens in the child's memory: only the emitted lines come back.
        CaptureConfig = CaptureSettings{};
        CaptureConfig.write_frames = false;
        CaptureConfig.write_audio = false;
        CaptureConfig.make_video = false;
        start_from(source);
        enter_part(0);
        emit_scene_facts();
        play_measured(limit);
      },
      300);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  // A time of -1 means the event never happened, and open at -1 that no count arrived, which is
  // different from a true count of 0.
  double cover = 0, light = 1, played = 0, sequence_from = -1, sequence_to = -1;
  double frozen_at = -1, frozen_frame = 0, frozen_speed = 0, fade_at = -1, fade_frame = 0;
  bool limited = false, finished = false;
  long open = -1;
  std::vector<int> blank;
  // Lines with an unknown first word or the wrong number of fields are skipped. The scene facts
  // are added to the report here, before the crash test, so they are still told when the play
  // itself fails.
  for (const std::string& line : c.lines) {
    const std::vector<std::string> v = fields(line);
    if (v.empty()) continue;
    const std::string& k = v[0];
    if (k == "mirror" && v.size() == 3) {
      add(r, kPlays, "the mesh \"" + v[1] + "\" has a mirroring frame (its matrix turns it inside out): its " + v[2] +
                         " faces turn their backs to the camera and vanish, so the show would still play, without "
                         "them; apply the mirroring to the mesh in the modeller (in Blender: Apply, Scale) and "
                         "export again");
    } else if (k == "look" && v.size() == 5) {
      const std::string who = "material \"" + v[1] + "\"";
      if (v[3] == "0") {
        r.notes.push_back(who + ": on no face");
      } else {
        r.notes.push_back(who + " looks: " + v[2] + " (" + v[3] + " faces)");
        // An outline material that does name a picture gets the note alone, since this advice to
        // name one would not fit it.
        if (v[2] == "outline" && v[4] == "none")
          add(r, kPlays, who + " names no texture or reflection picture, so its faces are drawn as wire "
                             "outlines: the show would still play; give it a texture (t1.gif or t2.gif)");
      }
    } else if (k == "bare" && v.size() == 2) {
      r.notes.push_back(v[1] + " faces have no material: drawn as wire outlines");
    } else if (k == "open" && v.size() == 2) {
      open = std::stol(v[1]);
    } else if (k == "sequence" && v.size() == 3) {
      sequence_from = seconds_of(std::stoll(v[1]));
      sequence_to = seconds_of(std::stoll(v[2]));
    } else if (k == "played" && v.size() == 3) {
      finished = true;
      played = seconds_of(std::stoll(v[1]));
      limited = v[2] == "limit";
    } else if (k == "cover" && v.size() == 2) {
      cover = std::stod(v[1]);
    } else if (k == "light" && v.size() == 2) {
      light = std::stod(v[1]);
    } else if (k == "frozen" && v.size() == 4) {
      frozen_at = seconds_of(std::stoll(v[1]));
      frozen_frame = std::stod(v[2]);
      frozen_speed = std::stod(v[3]);
    } else if (k == "fade" && v.size() == 3) {
      fade_at = seconds_of(std::stoll(v[1]));
      fade_frame = std::stod(v[2]);
    } else if (k == "blank" && v.size() == 2) {
      std::stringstream s(v[1]);
      for (int n; s >> n;) blank.push_back(n);
    }
  }
  if (c.crashed) {
    add(r, kNoStart, describe_crash(c, "while it plays"));
    return;
  }
  // The child ended without a crash but also without its "played" line, as after fatal_error,
  // whose message is passed on.
  if (!finished) {
    add(r, kNoStart, "the show would stop on the way (after its start-up checked here): " +
                         (c.message.empty() ? std::string("it ended without a message") : c.message));
    return;
  }
  r.notes.push_back("the show was played on a simulated clock: " + one_decimal(played) + " s of show" +
                    (limited ? " (its first " + one_decimal(played) + " s: it does not end by itself)" : "") +
                    " in " + one_decimal(wall) + " s");

  // The window.
  if (open == 0) return;  // told by the start-up check: the foreground leaves no see-through pixel
  if (!blank.empty())
    add(r, kPlays, "the window shows nothing of the scene in " + seconds_list(blank) +
                       " of show time (the camera looks past the scene, or the scene is behind it): the show "
                       "would still play, with an empty window then; aim the camera at the scene");
  // Rounded for the text only; the limit is tested on the exact share.
  const int share = static_cast<int>(std::lround(cover * 100));
  if (cover < kSmallShare)
    add(r, kPlays, "the scene covers only " + std::to_string(share) +
                       " % of the window's see-through part on average: the show would still play, with the scene "
                       "small or mostly out of sight; bring the camera closer, or aim it so the scene sits in the "
                       "window (its middle is at (257, 335), the view's centre at (320, 240))");
  else
    r.notes.push_back("the scene covers " + std::to_string(share) + " % of the window's see-through part on average");
  // pack_check reads this to decide whether framing_doubt becomes a note or a finding. The earlier
  // returns leave it false, so the doubt is then told as a finding.
  r.window_seen_well = blank.empty() && cover >= kSmallShare;
  const int bright = static_cast<int>(std::lround(light * 100));
  if (light < kDarkShare)
    add(r, kPlays, "the light map tulm_li1.gif leaves the scene nearly black: it shows at " + std::to_string(bright) +
                       " % of the brightness of its own colours: the show would still play, with a dark window; "
                       "raise the light map's values where the window shows the scene (a value of about 128 shows "
                       "the colours as drawn, 0 at about a fifth of it)");
  else
    r.notes.push_back("the light map shows the scene at " + std::to_string(bright) +
                      " % of the brightness of its own colours");

  // The camera path and the figure sequence against the music's end.
  const double music_end = fade_at >= 0 ? fade_at : -1;
  // Here the music's end is the moment the fade began. With a fade at 200 s, a path that stops at
  // 198.5 s is a finding and one that stops at 199.2 s is within the slack. If no fade was seen,
  // any stop of the path is a finding.
  if (frozen_at >= 0 && (music_end < 0 || frozen_at + kPathSlackSeconds < music_end)) {
    const double still = (music_end >= 0 ? music_end : played) - frozen_at;
    std::string text = "the camera path ends at frame " + std::to_string(static_cast<int>(frozen_frame)) + ", at " +
                       one_decimal(frozen_at) + " s of show, " + one_decimal(still) + " s before " +
                       (music_end >= 0 ? "the music ends (at " + one_decimal(music_end) + " s)" : "the show's end");
    text += ": the show would still play, with the picture standing still from then on";
    if (music_end >= 0 && frozen_speed > 0) {
      // The frames the clock would still have run: seconds times ticks per second times frames per
      // tick. With 100 ticks and a speed of 0.25, a path that stops at frame 500 with 20 s to go
      // needs frame 1000. Rounding up keeps the advice from falling short.
      const int needed = static_cast<int>(std::ceil(frozen_frame + still * kCaptureTickRate * frozen_speed));
      text += "; make the path (keys and the frame range) last to frame " + std::to_string(needed) + " or later";
    } else {
      text += "; make the path (keys and the frame range) last past the music's end";
    }
    add(r, kPlays, text);
  } else if (frozen_at >= 0) {
    r.notes.push_back("the camera path ends at " + one_decimal(frozen_at) + " s, with the music");
  } else if (music_end >= 0) {
    r.notes.push_back("the camera path lasts past the music's end (the show's clock is at frame " +
                      std::to_string(static_cast<int>(fade_frame)) + " then)");
  }
  if (sequence_from < 0) {
    // A clock that froze at frame 290 or before never passed it, so the path is to blame;
    // otherwise the music's end is given as the reason.
    std::string why = frozen_at >= 0 && frozen_frame <= 290
                          ? "the camera path ends at frame " + std::to_string(static_cast<int>(frozen_frame)) +
                                " and stops the show's clock there"
                          : "the music ends (at " + one_decimal(music_end) + " s) before the show's clock gets there";
    add(r, kPlays, "the figure sequence never plays: it comes when the show's clock passes frame 290, and " + why +
                       "; the show would still play, without it");
  } else if (music.known && music.seconds < sequence_to) {
    // The end test waits for the sequence: the fade starts right after it.
    add(r, kPlays, "the music ends (at " + one_decimal(music.seconds) + " s) during the figure sequence (" +
                       one_decimal(sequence_from) + "-" + one_decimal(sequence_to) +
                       " s): the show would still play, and fade out right after it; make the music last longer");
  } else {
    // Also reached when the music has no known end, in which case the closing words about it are
    // left out unless a fade was seen.
    r.notes.push_back("the figure sequence plays from " + one_decimal(sequence_from) + " s to " +
                      one_decimal(sequence_to) + " s" +
                      (music_end >= 0 ? ", before the music ends at " + one_decimal(music_end) + " s" : ""));
  }
}
