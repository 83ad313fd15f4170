#include "driver/scene_prep.h"

#include <algorithm>
#include <cstring>

#include "anim/anim.h"
#include "base/memory.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "driver/frame.h"
#include "geometry/arena.h"
#include "geometry/dispatch.h"
#include "image/image.h"
#include "maths/vecmath.h"
#include "pack/pack.h"
#include "platform/music.h"
#include "platform/video.h"
#include "raster/raster.h"
#include "scene/load3ds.h"
#include "scene/scene.h"

namespace {

char* PaletteCacheName = nullptr;
char* ShadeCacheName = nullptr;

constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kShadeBytes = 32768;

// The scene's tables: room for 640 meshes and 160 cameras, as the show's own
// scene has always had, or for as many as a larger scene file can hold. A
// mesh or a camera takes at least an object chunk with a one-byte name and
// the mesh or camera chunk inside it, 13 bytes.
constexpr std::int32_t kMeshCapacity = 640;
constexpr std::int32_t kCameraCapacity = 160;
constexpr long long kLeastObjectBytes = 13;

std::int32_t table_capacity(std::int32_t least, long long file_bytes) {
  const long long most = file_bytes > 0 ? file_bytes / kLeastObjectBytes + 1 : 0;
  return static_cast<std::int32_t>(std::min<long long>(std::max<long long>(least, most), 1 << 30));
}

// The scene's name with its last three characters replaced by `ending` (a
// name shorter than three characters gets `ending` appended).
char* cache_name(const char* name, const char* ending) {
  const std::size_t n = std::strlen(name);
  const std::size_t keep = n >= 3 ? n - 3 : n;
  char* out = static_cast<char*>(mem_alloc(keep + 4));
  if (out == nullptr) fatal_error("Not enough memory.\n");
  std::memcpy(out, name, keep);
  std::memcpy(out + keep, ending, 4);
  return out;
}

// A whole table read from the pack, or null when the entry is missing or
// shorter than the table.
std::uint8_t* read_table(const char* name, std::size_t size, const char* tag) {
  std::FILE* s = pack_open(name, "rb");
  if (s == nullptr) return nullptr;
  auto* table = static_cast<std::uint8_t*>(mem_alloc_tagged(size, tag));
  if (table != nullptr && pack_read(table, size, s) != size) {
    mem_free(table);
    table = nullptr;
  }
  pack_close_entry(s);
  return table;
}

// The pack is read-only: the offer to store a generated table stores nothing.
void offer_table(const char* name, const std::uint8_t* table, std::size_t size) {
  std::FILE* s = pack_open(name, "wb");
  if (s == nullptr) return;
  pack_write(table, size, s);
  pack_close_entry(s);
}

// Keeps `image` only when it has at least the size `need` gives; otherwise
// the layer is left out and the reason noted.
Image* accept_picture(Image* image, const OverlaySize& need) {
  if (image == nullptr) {
    format_message("Picture %s left out: it could not be loaded\n", need.name);
    return nullptr;
  }
  if (image->width != need.width || image->height < need.rows) {
    format_message("Picture %s left out: it is %ix%i, the show needs %i wide and %i rows\n", need.name,
                   image->width, image->height, need.width, need.rows);
    return nullptr;
  }
  return image;
}

void load_overlay_pictures() {
  Image* end = load_image(kEndPictureSize.name);
  Image* sprite = load_image(kSpriteSheetSize.name);
  Image* figure = load_image(kFigureSheetSize.name);
  Image* light = load_image(kLightMapSize.name);
  Image* background = load_image(kBackgroundSize.name);
  Image* foreground = load_image(kForegroundSize.name);

  Overlays.end_picture = accept_picture(end, kEndPictureSize);
  Overlays.sprite = accept_picture(sprite, kSpriteSheetSize);
  Overlays.figure = accept_picture(figure, kFigureSheetSize);
  Overlays.light_map = accept_picture(light, kLightMapSize);
  Overlays.background = accept_picture(background, kBackgroundSize);
  Overlays.foreground = accept_picture(foreground, kForegroundSize);

  // The end picture keeps its own palette; the light map its raw levels.
  for (Image* image : {Overlays.background, Overlays.foreground, Overlays.sprite, Overlays.figure})
    if (image != nullptr) remap_image(image, CurrentPalette);
}

bool needs_reflection_table(const Scene* scene) {
  for (int i = 0; i < scene->material_count; ++i) {
    const Material* m = scene->materials[i];
    if (m != nullptr && m->texture != nullptr && m->reflection != nullptr) return true;
  }
  return false;
}

void add_default_camera(Scene* scene) {
  Camera* camera = scene_add_camera(scene);
  if (camera == nullptr) fatal_error("Can't add a camera to the scene.\n");
  camera->fov = 0.0f;
  camera->roll = 0.0f;
  camera->x = 0.0f;
  camera->y = 0.0f;
  camera->z = -512.0f;
  camera->target_x = camera->target_y = camera->target_z = 0.0f;
  look_at(camera);
}

}  // namespace

void reset_render_options() {
  FlatShading = 0;
  RestrictRenderModes = 0;
  OverlayPictures = 0;
  NormalLighting = 1;
  LightFalloff = 0.1f;
  GouraudOverride = 0;
  SpritePart = 0;
  PlaybackSpeed = kDefaultPlaybackSpeed;
  AnimationTime = 0.0f;
  FadeState = 1;
  FadeLevel = 0;
  TickCount.store(0);
  PaletteCacheName = nullptr;
  ShadeCacheName = nullptr;
}

void load_scene(const char* name) {
  format_message("2");
  if (name == nullptr) fatal_error("No 3DS to load!");
  CurrentTracks = track_list_create();
  format_message("3");
  const long long file_bytes = pack_size_of(name);
  CurrentScene = scene_create(table_capacity(kMeshCapacity, file_bytes), table_capacity(kCameraCapacity, file_bytes));
  format_message("4");
  if (CurrentTracks == nullptr || CurrentScene == nullptr) fatal_error("Not enough memory for the scene.\n");

  format_message("Loading 3DS (%s)", name);
  if (load_3ds(name, CurrentScene, CurrentTracks) != 1) fatal_error("Error in %s !\n", name);
  format_message("OK\n");
  if (CurrentScene->mesh_count == 0) fatal_error("No objects in file %s !\n", name);

  if (CurrentTracks->track_count > 0) {
    format_message("Preparing and linking animation");
    anim_link(CurrentTracks, CurrentScene);
    format_message("OK\n");
  }

  format_message("Loading materials");
  load_materials(CurrentScene);
  format_message("OK\n");

  if (CurrentScene->material_count == 0) FlatShading = 1;

  CurrentPalette = nullptr;
  ShadeTable = nullptr;
  ReflectionTable = nullptr;
  if (FlatShading == 0) {
    if (PaletteCacheName == nullptr) PaletteCacheName = cache_name(name, "pal");
    if (ShadeCacheName == nullptr) ShadeCacheName = cache_name(name, "tab");

    CurrentPalette = read_table(PaletteCacheName, kPaletteBytes, "palette");
    ShadeTable = read_table(ShadeCacheName, kShadeBytes, "color-tab");

    if (CurrentPalette == nullptr) {
      format_message("Generating palette %s  (This can take VERY long time!)", PaletteCacheName);
      CurrentPalette = make_palette(CurrentScene);
      if (CurrentPalette == nullptr) {
        FlatShading = 1;
      } else {
        offer_table(PaletteCacheName, CurrentPalette, kPaletteBytes);
        format_message("\nDone!\n");
      }
    }
    if (FlatShading == 0) {
      if (ShadeTable == nullptr) {
        format_message("Generating shadow table.. (%s) ", ShadeCacheName);
        ShadeTable = make_shade_table(CurrentPalette);
        offer_table(ShadeCacheName, ShadeTable, kShadeBytes);
        format_message("..OK\n");
      }
      format_message("Remapping textures:\n");
      remap_textures(CurrentScene, CurrentPalette);
      format_message("Done!\n");
      // Faces that blend a texture with a reflection read this table.
      if (needs_reflection_table(CurrentScene)) ReflectionTable = make_reflection_table(CurrentPalette);
    }
  }

  // A scene that can only be drawn flat gets the computed ramp palette, and
  // its pictures and shade table are made for that palette.
  if (FlatShading == 1) {
    CurrentPalette = make_ramp_palette();
    ShadeTable = make_shade_table(CurrentPalette);
  }

  if (OverlayPictures == 1) load_overlay_pictures();

  assign_render_modes(CurrentScene);

  if (CurrentScene->camera_count == 0) add_default_camera(CurrentScene);

  // The renderer's arenas, for this scene's frames.
  arena_reserve(arena_sizes_for_scene(CurrentScene));
}

void prepare_main_scene() {
  reset_render_options();
  OverlayPictures = 1;
  RestrictRenderModes = 1;
  load_scene("tulm.3ds");
  SceneSlots[0] = SceneSlot{CurrentScene, CurrentPalette, ReflectionTable, CurrentTracks, ShadeTable, FlatShading};
}

void enter_part(int part) {
  const SceneSlot& slot = SceneSlots[part];
  CurrentScene = slot.scene;
  CurrentPalette = slot.palette;
  ReflectionTable = slot.reflection_table;
  CurrentTracks = slot.tracks;
  ShadeTable = slot.shade_table;

  clear_screen_bitmap();
  show_frame();

  reset_render_options();
  OverlayPictures = 1;
  RestrictRenderModes = 1;
  FlatShading = slot.flat_shading;

  // The first camera serves as both the view and the environment camera.
  if (CurrentScene->camera_capacity > 1) CurrentScene->cameras[1] = nullptr;

  for (int i = 0; i < 256; ++i) set_palette_entry(i, 0, 0, 0);
}

void run_part(int part) {
  enter_part(part);
  while (frame_step() != 0) {
  }
}
