// check: what the show's start-up would make of a pack and its music, told as
// things a person can fix.
#include <xmp.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "anim/anim.h"
#include "base/messages.h"
#include "base/options.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "driver/scene_prep.h"
#include "image/image.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "platform/music.h"
#include "scene/load3ds.h"
#include "scene/scene.h"
#include "tulm-pack/camera_path.h"
#include "tulm-pack/check_internal.h"
#include "tulm-pack/pack_tool.h"

namespace {

// At the start of the camera path, at least this share of the scene's bounds
// is in the window, or check says the camera opens past the scene.
constexpr double kFramedShare = 0.5;

// Where each overlay picture goes and the size it needs.
struct PictureUse {
  OverlaySize size;
  const char* use;
  bool exact_rows;  // rows beyond the size's are never shown
};
constexpr PictureUse kOverlayUses[] = {
    {kBackgroundSize, "background", true},
    {kForegroundSize, "foreground (its colour-0 pixels are the window)", false},
    {kLightMapSize, "light map of the window", false},
    {kSpriteSheetSize, "sprite sheet (6 frames of 50x120)", true},
    {kFigureSheetSize, "figure sheet (50 frames of 100x120)", true},
    {kEndPictureSize, "end picture", true},
};

// The data folder whose loose entries count, as the show reads them: set
// when the pack checked is that folder's own tulm.dat (or the folder has no
// tulm.dat, its entries all loose); empty for a pack named apart.
std::string LooseFolder;

// Opens the pack to check as the show would: with the data folder's loose
// entries beside it, when there is such a folder.
void open_checked_pack(const std::string& pack) {
  if (!LooseFolder.empty()) pack_open_folder(LooseFolder.c_str());
  else pack_open_directory_at(pack.c_str());
}

// ---- The pictures, each read on its own ----

struct PictureFacts {
  bool read = false;
  int width = 0, height = 0, colours = 0, light_max = 0;
  std::string failure;  // the reader's message when it could not be read
};

PictureFacts read_picture(const std::string& pack, const char* name) {
  const Contained c = run_contained([&] {
    open_checked_pack(pack);
    Image* image = load_image(name);
    if (image == nullptr) {
      contained_emit("missing");
      return;
    }
    int light_max = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(image->width) * image->height; ++i)
      light_max = std::max<int>(light_max, image->pixels[i]);
    contained_emit(join({std::to_string(image->width), std::to_string(image->height),
                         std::to_string(image->colour_count), std::to_string(light_max)}));
  });
  PictureFacts f;
  if (c.finished && !c.lines.empty() && c.lines[0] != "missing") {
    std::vector<std::string> v = fields(c.lines[0]);
    f.read = v.size() == 4;
    if (f.read) {
      f.width = std::stoi(v[0]);
      f.height = std::stoi(v[1]);
      f.colours = std::stoi(v[2]);
      f.light_max = std::stoi(v[3]);
    }
  } else if (c.stopped) {
    f.failure = c.message;
  } else if (c.crashed) {
    f.failure = "the reader crashed (signal " + std::to_string(c.signal) + ")";
  } else {
    f.failure = "it could not be read";
  }
  return f;
}

void check_overlays(const std::string& pack, Report& r, std::map<std::string, PictureFacts>& facts) {
  for (const PictureUse& use : kOverlayUses) {
    const OverlaySize& u = use.size;
    const PictureFacts& f = facts[u.name] = read_picture(pack, u.name);
    const std::string who = std::string(u.name) + " (" + use.use + ")";
    if (!f.read) {
      add(r, kNoStart, "the show would not start: " + who + " cannot be read: " + f.failure);
      continue;
    }
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
    const std::string need = std::to_string(u.width) + (use.exact_rows ? "x" : " wide and at least ") +
                             std::to_string(u.rows) + (use.exact_rows ? "" : " rows");
    if (f.width != u.width || f.height < u.rows) {
      add(r, kPlays, who + " is " + size + " but must be " + need +
                         ": the show would still play, without this picture");
    } else if (use.exact_rows && f.height > u.rows) {
      add(r, kPlays, who + " is " + size + " but should be " + need + ": the show would still play, and the rows below " +
                         std::to_string(u.rows) + " would never be shown");
    }
    if (std::strcmp(u.name, kLightMapSize.name) == 0 && f.light_max >= 176)
      add(r, kPlays, "the light map tulm_li1.gif has values up to " + std::to_string(f.light_max) +
                         "; values of 176 or more all give full light (the show adds half the value to 40 and "
                         "stops at level 127): the show would still play, with those parts of the window flat and bright; "
                         "keep the values below 176");
  }
}

// ---- The scene, its materials and its camera path ----

// In the child, with the scene read and its path linked: where the first
// camera, at the start of its path (the show's clock starts at frame 0),
// puts its target and the scene's bounds against the window. The camera
// module works in the 3DS file's axes; the scene is in the show's.
void emit_start_framing(const Scene& scene, TrackList* tracks) {
  if (scene.camera_count == 0 || scene.cameras[0] == nullptr) return;
  if (tracks->track_count > 0) anim_update(tracks, 0.0f);
  const Camera& cam = *scene.cameras[0];
  SceneBounds bounds{{1, 1, 1}, {-1, -1, -1}};
  bool any = false;
  for (int i = 0; i < scene.mesh_count; ++i) {
    const Mesh& mesh = *scene.meshes[i];
    const float* m = mesh.matrix;
    for (int k = 0; k < mesh.vertex_count; ++k) {
      const Vertex& v = mesh.vertices[k];
      const Vec3 world{v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                       v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
      const Vec3 p = swap_scene_axes(world);
      if (!any) bounds.min = bounds.max = p;
      any = true;
      bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), std::min(bounds.min.z, p.z)};
      bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), std::max(bounds.max.z, p.z)};
    }
  }
  const CameraFraming f = camera_framing(bounds, swap_scene_axes({cam.x, cam.y, cam.z}),
                                         swap_scene_axes({cam.target_x, cam.target_y, cam.target_z}));
  contained_emit(join({"framing", f.target_in_window ? "in" : "out", std::to_string(f.bounds_share),
                       cam.name != nullptr ? cam.name : "", describe_framing(f)}));
}

void check_scene(const std::string& pack, Report& r, std::map<std::string, PictureFacts>& facts) {
  const Contained c = run_contained([&] {
    open_checked_pack(pack);
    Scene* scene = scene_create(640, 160);
    TrackList* tracks = track_list_create();
    if (scene == nullptr || tracks == nullptr) fatal_error("Not enough memory for the scene.\n");
    if (load_3ds("tulm.3ds", scene, tracks) != 1) fatal_error("Error in tulm.3ds !\n");
    contained_emit(join({"meshes", std::to_string(scene->mesh_count)}));
    for (int i = 0; i < scene->material_count; ++i) {
      const Material* m = scene->materials[i];
      const char* files[3] = {m->texture_file, m->bump_file, m->reflection_file};
      const char* kinds[3] = {"texture", "bump", "reflection"};
      for (int k = 0; k < 3; ++k)
        if (files[k] != nullptr) contained_emit(join({"map", m->name ? m->name : "", kinds[k], files[k]}));
    }
    for (int i = 0; i < scene->camera_count; ++i)
      contained_emit(join({"camera", scene->cameras[i]->name ? scene->cameras[i]->name : ""}));
    contained_emit(join({"frames", std::to_string(tracks->start_frame), std::to_string(tracks->end_frame)}));
    if (tracks->track_count > 0) anim_link(tracks, scene);
    for (int i = 0; i < tracks->track_count; ++i) {
      const Track* t = tracks->tracks[i];
      int eye = 0, target = 0;
      for (const PositionKey* k = t->position_keys; k; k = k->next) ++eye;
      for (const PositionKey* k = t->target_keys; k; k = k->next) ++target;
      // Linking adds the closing key to both lists of a linked track.
      const int closing = t->camera != nullptr ? 1 : 0;
      contained_emit(join({"track", t->name ? t->name : "", t->camera ? "linked" : "unlinked",
                           std::to_string(eye - (t->position_keys ? closing : 0)),
                           std::to_string(target - (t->target_keys ? closing : 0))}));
    }
    // The frame step places the camera at every show time in the range;
    // evaluate the path as it would, from the show's first time.
    // Half a frame apart, or spread over the range when it is very long; the
    // range's last frame too, where a path that ends early fails.
    contained_emit("path");
    const double first = std::max(0, tracks->start_frame), last = tracks->end_frame;
    if (last >= first) {
      const long samples = static_cast<long>(std::min(400000.0, (last - first) * 2.0));
      for (long i = 0; i <= samples; ++i)
        anim_update(tracks, static_cast<float>(samples == 0 ? first : first + (last - first) * i / samples));
    }
    contained_emit("path-ok");
    emit_start_framing(*scene, tracks);
  });
  if (c.crashed) {
    add(r, kNoStart, describe_crash(c, "reading the scene tulm.3ds"));
    return;
  }
  int meshes = 0, first_frame = 0, last_frame = 0;
  std::vector<std::string> cameras;
  bool path_started = false, path_ok = false, have_frames = false;
  struct TrackFacts {
    std::string name;
    bool linked;
    int eye, target;
  };
  std::vector<TrackFacts> tracks;
  std::vector<std::vector<std::string>> maps;
  std::vector<std::string> framing;
  for (const std::string& line : c.lines) {
    std::vector<std::string> v = fields(line);
    if (v.empty()) continue;
    if (v[0] == "meshes" && v.size() == 2) meshes = std::stoi(v[1]);
    else if (v[0] == "map" && v.size() == 4) maps.push_back(v);
    else if (v[0] == "camera" && v.size() == 2) cameras.push_back(v[1]);
    else if (v[0] == "frames" && v.size() == 3) {
      first_frame = std::stoi(v[1]);
      last_frame = std::stoi(v[2]);
      have_frames = true;
    } else if (v[0] == "track" && v.size() == 5) {
      tracks.push_back({v[1], v[2] == "linked", std::stoi(v[3]), std::stoi(v[4])});
    } else if (v[0] == "path") path_started = true;
    else if (v[0] == "path-ok") path_ok = true;
    else if (v[0] == "framing" && v.size() == 5) framing = v;
  }
  if (c.stopped && !path_started) {
    add(r, kNoStart, "the show would not start: the scene tulm.3ds: " + c.message);
    return;
  }
  if (meshes == 0) {
    add(r, kNoStart, "the show would not start: the scene tulm.3ds holds no mesh (an empty or damaged 3DS file)");
    return;
  }
  if (cameras.empty()) {
    add(r, kPlays, "the scene has no camera: the show would still play, seen by the default camera from "
                   "(0, 0, -512) towards the origin; add a camera to the scene");
  } else {
    const std::string& first = cameras[0];
    const TrackFacts* path = nullptr;
    for (const TrackFacts& t : tracks)
      if (t.name == first && t.linked) path = &t;
    if (path == nullptr || (path->eye == 0 && path->target == 0)) {
      add(r, kPlays, "the scene has no camera path for its camera \"" + first +
                         "\" (no keyframer track of that name): the show would still play, with the camera "
                         "standing still; animate the camera and its target");
    }
    for (const TrackFacts& t : tracks) {
      if (!t.linked) continue;
      // Linking gives a list without keys the closing key alone, at the
      // origin: that end of the camera stays there.
      if ((t.eye == 0) != (t.target == 0))
        add(r, kPlays, "the camera \"" + t.name + "\" has keys for its " + (t.eye == 0 ? "target" : "eye") +
                           " but none for its " + (t.eye == 0 ? "eye" : "target") +
                           ": the show would still play, with the camera " +
                           (t.eye == 0 ? "looking from" : "looking at") + " the origin (0, 0, 0) all the time; key both");
    }
  }
  if (!framing.empty()) {
    const std::string said = "at the start of its path, " + framing[4] + " (camera \"" + framing[3] + "\")";
    if (framing[1] != "in" || std::stod(framing[2]) < kFramedShare)
      r.framing_doubt = said + ": the show would still play, opening with " +
                         (framing[1] != "in" ? std::string("the camera looking away from its target")
                                             : std::string("most of the scene outside the window")) +
                         "; the camera's target shows at the view's centre (320, 240), the window's top edge, so aim "
                         "it above and to the right of what the window should show, whose middle is at (257, 335)";
    else
      r.notes.push_back(said);
  }
  if (c.stopped && path_started && !path_ok)
    add(r, kNoStart, "the show would stop when it places the camera: " + c.message);
  if (have_frames && first_frame > 0 && !tracks.empty())
    add(r, kPlays, "the animation starts at frame " + std::to_string(first_frame) +
                       ", but the show's clock starts at 0: the show would still play, with the camera frozen at "
                       "its place in the file; start the animation at frame 0");
  (void)last_frame;

  // The pictures the materials name.
  for (const std::vector<std::string>& m : maps) {
    const std::string& material = m[1];
    const std::string& kind = m[2];
    const std::string& file = m[3];
    const int index = pack_entry_index(file);
    if (kind == "bump") continue;  // the show's render modes do not draw bump maps
    if (file_kind(file.c_str()) != 2) {
      add(r, kPlays, "material \"" + material + "\" names the " + kind + " picture \"" + file +
                         "\", which is not a GIF name: the show would still play, without that picture on its faces");
      continue;
    }
    // A loose picture of the data folder counts as the show reads it.
    const bool loose = !LooseFolder.empty() && pack_plain_name(file.c_str()) &&
                       !pack_loose_path(LooseFolder.c_str(), file.c_str()).empty();
    if (!loose && (index < 0 || pack_entry_kind(index) != PackKind::kPicture)) {
      add(r, kPlays, "material \"" + material + "\" names the " + kind + " picture \"" + file +
                         "\", which the pack does not hold: the show would still play, without that picture on its "
                         "faces; name t1.gif or t2.gif (or another picture of the pack)");
      continue;
    }
    const std::string entry = index >= 0 ? std::string(PackDirectory[index].name) : file;
    if (!facts.contains(entry)) facts[entry] = read_picture(pack, entry.c_str());
    const PictureFacts& f = facts[entry];
    if (!f.read) {
      add(r, kNoStart, "the show would not start: " + entry + " (" + kind + " of material \"" + material +
                           "\") cannot be read: " + f.failure);
    } else if (f.width != 256 || f.height != 256) {
      add(r, kPlays, entry + " (" + kind + " of material \"" + material + "\") is " + std::to_string(f.width) + "x" +
                         std::to_string(f.height) + ": the show would still play, with it resampled to 256x256; "
                         "draw it at 256x256 for a sharp picture");
    }
  }
}

// ---- What the start-up itself makes of it ----

void check_startup(const std::string& pack, Report& r) {
  const Contained c = run_contained([&] {
    make_intensity_table();
    open_checked_pack(pack);
    prepare_main_scene();
    pack_close();
    if (SceneSlots[0].flat_shading) contained_emit("flat");
    // The window shows the scene where the foreground, after its remapping to
    // the palette, holds colour 0.
    if (Overlays.foreground != nullptr) {
      long open = 0;
      for (int y = kWindowTop; y <= kWindowBottom; ++y)
        for (int x = kWindowLeft; x <= kWindowRight; ++x)
          open += Overlays.foreground->pixels[static_cast<std::size_t>(y) * 640 + x] == 0;
      contained_emit(join({"window", std::to_string(open)}));
    }
  });
  if (c.crashed) {
    add(r, kNoStart, describe_crash(c, "at start-up"));
    return;
  }
  if (c.stopped) {
    // Already told in its own words when a picture or the scene could not be read.
    for (const Finding& f : r.findings)
      if (f.severity == kNoStart && f.text.find(c.message) != std::string::npos) return;
    add(r, kNoStart, "the show would not start: " + c.message);
    return;
  }
  for (const std::string& line : c.lines) {
    std::vector<std::string> v = fields(line);
    if (v.size() == 1 && v[0] == "flat")
      add(r, kPlays, "no material has a texture or reflection picture the show can load: the show would still "
                     "play, with the scene drawn flat in grey");
    if (v.size() == 2 && v[0] == "window" && v[1] == "0")
      add(r, kPlays, "the foreground tulm2.gif has no pixel of colour 0 (black after remapping) in the window "
                     "(x 0..514, y 240..429): the show would still play, but the scene would never be seen");
  }
}

// ---- The music ----

}  // namespace

MusicEnd check_music(const std::string& path, Report& r) {
  MusicEnd end;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!read_whole_file(path, bytes, error) || std::filesystem::is_directory(path)) {
    add(r, kNoStart, "the show would not start: the music " + path + " " + (error.empty() ? "is a folder" : error) +
                         " (the show reads tulm.xm from the folder of its pack)");
    return end;
  }
  // The show plays only XM modules (its player refuses the other formats
  // libxmp knows), so a module of another format would not start it.
  if (!music_is_xm(bytes.data(), bytes.size())) {
    add(r, kNoStart, "the show would not start: the music " + path +
                         " is not an XM module (the show plays only XM modules: save it as XM in the tracker)");
    return end;
  }
  const Contained c = run_contained([&] {
    xmp_context x = xmp_create_context();
    const int loaded = xmp_load_module_from_memory(x, bytes.data(), static_cast<long>(bytes.size()));
    if (loaded < 0) {
      contained_emit(join({"unloadable", std::to_string(loaded)}));
      return;
    }
    xmp_module_info info;
    xmp_get_module_info(x, &info);
    contained_emit(join({"module", std::to_string(info.mod->len), info.mod->type}));
    if (xmp_start_player(x, 44100, 0) != 0) {
      contained_emit("unplayable");
      return;
    }
    // Play until the end test would come (position 6, row 1 or later), the
    // module loops, or an hour has passed.
    double seconds = 0;
    for (;;) {
      if (xmp_play_frame(x) != 0) break;
      xmp_frame_info f;
      xmp_get_frame_info(x, &f);
      if (f.loop_count > 0) break;
      if (f.pos * 100 + f.row > 600) {
        contained_emit(join({"ends", std::to_string(seconds)}));
        return;
      }
      seconds += f.frame_time / 1e6;
      if (seconds > 3600) break;
    }
    contained_emit(join({"never", std::to_string(seconds)}));
  });
  if (c.crashed) {
    add(r, kNoStart, describe_crash(c, "loading the music " + path));
    return end;
  }
  for (const std::string& line : c.lines) {
    std::vector<std::string> v = fields(line);
    if (v.empty()) continue;
    if (v[0] == "unloadable" || v[0] == "unplayable") {
      add(r, kNoStart, "the show would not start: the music " + path +
                           " is not a module libxmp can load (the show plays an XM module)");
    } else if (v[0] == "never" && v.size() == 2) {
      add(r, kPlays, "the music " + path + " never passes position 6 of its order list (it plays " +
                         std::to_string(static_cast<int>(std::stod(v[1]))) +
                         " s and then stops or loops back): the show would still play, but would not end by "
                         "itself, only on Escape; give the module more than 6 positions, all reached");
    } else if (v[0] == "ends" && v.size() == 2) {
      end.known = true;
      end.seconds = std::stod(v[1]);
      const int s = static_cast<int>(end.seconds);
      r.notes.push_back("the music reaches the end test (past position 6) after " + std::to_string(s / 60) + ":" +
                        (s % 60 < 10 ? "0" : "") + std::to_string(s % 60) + "; the show then fades out");
    }
  }
  return end;
}

namespace {

}  // namespace

int pack_check(const std::vector<std::string>& args) {
  std::string given, music;
  constexpr OptionSpec kCheckOptions[] = {{"music", 0, OptionValue::Required}};
  OptionScan scan = option_scan(kToolName, "check: ", kCheckOptions, args);
  for (ScannedWord w; option_next(scan, w);) {
    if (option_is(w, "music")) music = w.value;
    else if (given.empty()) given = w.text;
    else usage_error(scan, "give one data folder or pack file");
  }
  if (given.empty()) usage_error(scan, "give the data folder (or its pack file)");
  namespace fs = std::filesystem;
  // A folder is a data folder, as the show's --data takes it: its pack and its
  // music by their own names.
  std::error_code ec;
  const bool folder = fs::is_directory(given, ec);
  std::string pack = folder ? (fs::path(given) / "tulm.dat").string() : given;
  const fs::path home = folder ? fs::path(given) : fs::path(pack).parent_path();
  if (music.empty()) music = (home / "tulm.xm").string();
  if (music.starts_with("/") == false && std::filesystem::path(music).parent_path().empty()) music = "./" + music;
  // The show itself runs from a folder when the pack and the music are that
  // folder's own; otherwise from the two files as named.
  ShowSource source{"", pack, music};
  if (fs::path(pack).filename() == "tulm.dat" && fs::path(music).filename() == "tulm.xm" &&
      fs::equivalent(fs::path(pack).parent_path().empty() ? "." : fs::path(pack).parent_path(),
                     fs::path(music).parent_path().empty() ? "." : fs::path(music).parent_path(), ec))
    source.folder = fs::path(pack).parent_path().empty() ? "." : fs::path(pack).parent_path().string();
  // A data folder may hold its entries loose, without tulm.dat at all, as
  // long as the scene is among them.
  const bool all_loose = folder && !fs::exists(pack, ec) && !pack_loose_path(given.c_str(), "tulm.3ds").empty();
  if (all_loose) source.folder = given;
  LooseFolder = source.folder;

  Report r;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (all_loose) {
    std::map<std::string, PictureFacts> facts;
    check_overlays(pack, r, facts);
    check_scene(pack, r, facts);
    check_startup(pack, r);
  } else if (!read_whole_file(pack, bytes, error) || std::filesystem::is_directory(pack)) {
    add(r, kNoStart, "the show would not start: the pack " + pack + " " + (error.empty() ? "is a folder" : error));
  } else if (bytes.size() < static_cast<std::size_t>(kPackTotalSize)) {
    add(r, kNoStart, "the show would not start: the pack " + pack + " holds " + std::to_string(bytes.size()) +
                         " bytes of the " + std::to_string(kPackTotalSize) + " its entries cover (build it with "
                         "tulm-pack build)");
  } else {
    std::map<std::string, PictureFacts> facts;
    check_overlays(pack, r, facts);
    check_scene(pack, r, facts);
    check_startup(pack, r);
  }
  const MusicEnd end = check_music(music, r);
  // What a person sees, once the show would start at all.
  if (!stops_the_show(r)) check_show(source, end, r);
  if (!r.framing_doubt.empty()) {
    if (r.window_seen_well)
      r.notes.push_back(r.framing_doubt.substr(0, r.framing_doubt.find(": the show would still play")) +
                        "; the scene still shows in the window all through the show");
    else
      add(r, kPlays, r.framing_doubt);
  }

  int status = kStatusGood;
  for (const Finding& f : r.findings) status = std::max(status, static_cast<int>(f.severity));
  std::printf("%s, with the music %s:\n", (folder ? given : pack).c_str(), music.c_str());
  for (const Finding& f : r.findings)
    std::printf("- %s\n", f.text.c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  if (status == kStatusGood) std::printf("the show plays as meant: nothing to fix\n");
  else if (status == kStatusFindings)
    std::printf("the show would play, with %zu thing(s) to fix\n", r.findings.size());
  else std::printf("the show would not start: fix what says so above\n");
  return status;
}
