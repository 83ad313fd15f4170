#include "driver/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "colour/colour.h"
#include "driver/part_data.h"
#include "geometry/dispatch.h"
#include "geometry/render.h"
#include "image/image.h"
#include "platform/music.h"
#include "platform/video.h"
#include "raster/raster.h"
#include "scene/scene.h"

std::uint8_t* RenderBuffer = nullptr;

float AnimationTime = 0.0f;
float PlaybackSpeed = kDefaultPlaybackSpeed;
int TimeFrozen = 0;
float SpriteClock = 0.0f;
int SpriteFrame = 0;
int SequencePending = 1;
int FadeState = 1;
int FadeLevel = 0;

namespace {

// Where the layers go on the screen.
constexpr int kSpriteX = 300, kSpriteY = 40, kSpriteW = 50, kSpriteH = 120, kSpriteFrames = 6;
constexpr int kFigureX = 420, kFigureY = 330, kFigureW = 100, kFigureH = 120;
constexpr int kSequenceSteps = 150;
constexpr int kSequenceDelayMs = 40;
// While paused, a display that reads 0 (a key with no code) is looked at
// again after this wait.
constexpr int kPauseRetryMs = 10;

std::size_t screen_bytes() { return static_cast<std::size_t>(ScreenWidth) * ScreenHeight; }

// Frame `frame` of a sheet of frames `w` wide and `h` rows high, one below
// the other, copied opaque to (x, y). The loader has checked the sheet's size
// and the frame number is taken modulo the frames the sheet holds.
void copy_sheet_frame(const Image* sheet, int frame, int w, int h, int x, int y) {
  const int frames = sheet->height / h;
  const std::uint8_t* src = sheet->pixels + static_cast<std::size_t>(frame % frames) * w * h;
  for (int row = 0; row < h; ++row)
    std::memcpy(ScreenPixels + static_cast<std::size_t>(y + row) * ScreenWidth + x, src + row * w, w);
}

// The scene seen through the foreground's window, lit by the light map. The
// light level is clamped to the table's 128 levels, so no light-map value can
// read another colour's entries.
void compose_window() {
  const std::uint8_t* fg = Overlays.foreground ? Overlays.foreground->pixels : nullptr;
  const std::uint8_t* light = Overlays.light_map ? Overlays.light_map->pixels : nullptr;
  const std::uint8_t* shade = ShadeTable;
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      const std::size_t o = row + x;
      if (fg != nullptr && fg[o] != 0) {
        ScreenPixels[o] = fg[o];
        continue;
      }
      const std::uint8_t r = RenderBuffer[o];
      if (r == 0) continue;
      if (light != nullptr && shade != nullptr)
        ScreenPixels[o] = shade[r * 128 + std::min(light[o] / 2 + 40, 127)];
      else
        ScreenPixels[o] = r;
    }
  }
}

void write_faded_palette(int d) {
  const std::uint8_t* p = CurrentPalette;
  for (int i = 0; i < 256; ++i)
    set_palette_entry(i, std::max(0, p[3 * i] / 4 + d), std::max(0, p[3 * i + 1] / 4 + d),
                      std::max(0, p[3 * i + 2] / 4 + d));
}

void play_figure_sequence() {
  SequencePending = 0;
  std::memcpy(RenderBuffer, ScreenPixels, screen_bytes());
  for (int k = 0; k < kSequenceSteps; ++k) {
    SpriteFrame = k;
    std::memcpy(ScreenPixels, RenderBuffer, screen_bytes());
    if (Overlays.sprite) copy_sheet_frame(Overlays.sprite, k % kSpriteFrames, kSpriteW, kSpriteH, kSpriteX, kSpriteY);
    if (Overlays.figure) copy_sheet_frame(Overlays.figure, k / 3, kFigureW, kFigureH, kFigureX, kFigureY);
    show_frame();
    delay_ms(kSequenceDelayMs);
  }
  SpriteFrame = kSequenceSteps;
}

// Holds the show where it stands: no ticks, no sound, the last frame on the
// screen, until the pause key comes again or Escape. Returns the key the
// frame goes on with: Escape, or 0.
int hold_show() {
  music_pause();
  int key = 0;
  for (;;) {
    key = key_read() & 0xFF;
    if (key == 0) delay_ms(kPauseRetryMs);
    if (is_pause_key(key)) {
      key = 0;
      break;
    }
    if (key == 27) break;
  }
  music_resume();
  return key;
}

}  // namespace

bool is_pause_key(int key) { return key == 'p' || key == 'P' || key == kKeyPause; }

void wait_tick() {
  flush_palette();
  wait_for_tick();
}

void compose_frame() {
  // Without a background the picture starts from colour 0 every frame, so
  // nothing of an earlier frame stays where the scene now draws nothing.
  if (Overlays.background)
    std::memcpy(ScreenPixels, Overlays.background->pixels, screen_bytes());
  else
    std::memset(ScreenPixels, 0, screen_bytes());
  if (Overlays.sprite)
    copy_sheet_frame(Overlays.sprite, SpriteFrame % kSpriteFrames, kSpriteW, kSpriteH, kSpriteX, kSpriteY);
  compose_window();
}

int frame_step() {
  TickCount.store(0);

  int key = key_pressed() ? (key_read() & 0xFF) : 0;
  if (is_pause_key(key)) key = hold_show();
  if (key == 27 || music_position() > 600) FadeState = 2;
  switch (key) {
    case 13: PlaybackSpeed = 0.0f; break;
    case 32: PlaybackSpeed = kDefaultPlaybackSpeed; break;
    case 96: PlaybackSpeed = 0.5f; break;
    default: break;
  }

  if (anim_update(CurrentTracks, AnimationTime) != 1) TimeFrozen = 1;

  std::memset(RenderBuffer, 0, screen_bytes());
  sprite_request = SpritePart ? 1 : 0;
  Camera* view = CurrentScene->cameras[0];
  Camera* env = (CurrentScene->camera_count > 1 && CurrentScene->cameras[1]) ? CurrentScene->cameras[1] : view;
  render_scene(CurrentScene, view, env, RenderBuffer);

  if (OverlayPictures) compose_frame();
  show_frame();

  if (TickCount.load() == 0) wait_tick();

  if (!TimeFrozen) AnimationTime = AnimationTime + static_cast<float>(TickCount.load()) * PlaybackSpeed;
  SpriteClock = SpriteClock + static_cast<float>(TickCount.load()) * 0.25f;
  SpriteFrame = static_cast<int>(SpriteClock);

  if (AnimationTime > 240.0f && AnimationTime < 340.0f)
    PlaybackSpeed = static_cast<float>(std::fabs(std::cos((AnimationTime - 240.0f) * 0.031415926535897934)) * 0.25 + 0.005);

  if (AnimationTime > 290.0f && SequencePending == 1) play_figure_sequence();

  switch (FadeState) {
    case 1:
      if (FadeLevel > 62) {
        FadeState = 0;
      } else {
        const int d = FadeLevel - 63;
        ++FadeLevel;
        write_faded_palette(d);
      }
      break;
    case 2:
      if (FadeLevel < 1) {
        FadeState = 0;
        return 0;
      } else {
        music_set_volume(FadeLevel);
        const int d = FadeLevel - 63;
        --FadeLevel;
        write_faded_palette(d);
      }
      break;
    default: break;
  }
  return 1;
}
