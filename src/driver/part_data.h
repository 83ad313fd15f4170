// What scene preparation makes and the frame step reads: the prepared scene
// slot, the current scene and its tracks, and the overlay pictures.
#pragma once

#include <cstdint>

struct Scene;
struct TrackList;
struct Image;

struct SceneSlot {
  Scene* scene;
  std::uint8_t* palette;           // 768 bytes
  std::uint8_t* reflection_table;  // 65536 bytes, or null
  TrackList* tracks;
  std::uint8_t* shade_table;       // 32768 bytes
  int flat_shading;                // the scene could only be prepared flat-shaded
};

extern SceneSlot SceneSlots[1];
extern Scene* CurrentScene;
extern TrackList* CurrentTracks;

// Render options of the driver itself (the others live with the layers that
// read them).
extern int OverlayPictures;

// The overlay pictures of the part. A picture that could not be loaded, or
// that is too small for the way it is copied, is null: the show goes on
// without that layer.
struct OverlaySet {
  Image* end_picture;  // "osk.gif", 640x480 with its own palette
  Image* sprite;       // "musky.gif", 50 wide, 6 frames of 120 rows
  Image* figure;       // "clovek.gif", 100 wide, 50 frames of 120 rows
  Image* light_map;    // "tulm_li1.gif", raw levels, 640 wide, >= 430 rows
  Image* background;   // "tulm1.gif", screen-sized
  Image* foreground;   // "tulm2.gif", 640 wide, >= 430 rows
};
extern OverlaySet Overlays;

// An overlay picture's entry and the least size the show keeps it at: exactly
// `width` pixels a row and at least `rows` rows.
struct OverlaySize {
  const char* name;
  int width, rows;
};
constexpr OverlaySize kEndPictureSize{"osk.gif", 640, 480};
constexpr OverlaySize kSpriteSheetSize{"musky.gif", 50, 6 * 120};
constexpr OverlaySize kFigureSheetSize{"clovek.gif", 100, 50 * 120};
constexpr OverlaySize kLightMapSize{"tulm_li1.gif", 640, 430};
constexpr OverlaySize kBackgroundSize{"tulm1.gif", 640, 480};
constexpr OverlaySize kForegroundSize{"tulm2.gif", 640, 430};
