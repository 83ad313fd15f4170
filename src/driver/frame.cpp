#include "driver/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "anim/anim.h"
#include "base/messages.h"
#include "colour/colour.h"
#include "driver/part_data.h"
#include "geometry/dispatch.h"
#include "geometry/render.h"
#include "geometry/view.h"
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
RenderSettings RenderConfig;

namespace {

constexpr int kSpriteFrames = 6;
constexpr int kSequenceSteps = 150;
constexpr int kSequenceDelayMs = 40;
// While paused, a display that reads 0 (a key with no code) is looked at
// again after this wait.
constexpr int kPauseRetryMs = 10;

std::size_t screen_bytes() { return static_cast<std::size_t>(ScreenWidth) * ScreenHeight; }

// A picture as the frame draws it: the loaded one at 640x480, else a copy
// scaled to the frame (store).
struct ScaledPicture {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;  // of one frame of a sheet
  int frames = 0;
  std::vector<std::uint8_t> store;
};

// A run of the window's see-through pixels on one row of a scaled frame:
// columns [x0, x1) of row y, their light levels from `level` on in
// FrameLayout::levels.
struct SeeThroughRun {
  int y, x0, x1;
  std::size_t level;
};

// The pictures and the places of the layers at the frame's size, rebuilt
// whenever the frame's size or a loaded picture changes.
// At a scaled size the pictures are copies taken when the layout is built,
// so the composition also keeps what does not change from frame to frame:
// the background with the foreground over the window (still), and the
// window's see-through pixels as runs with their light levels, so that a
// frame reads only those and the rendered scene under them.
struct FrameLayout {
  int width = 0, height = 0;
  OverlaySet source{};
  ScaledPicture background, foreground, light_map, sprite, figure, end_picture;
  FrameRect window{}, sprite_at{}, figure_at{};
  std::vector<std::uint8_t> still;  // scaled sizes: ScreenWidth x ScreenHeight
  std::vector<SeeThroughRun> runs;
  std::vector<std::uint8_t> levels;  // min(light / 2 + 40, 127) per run pixel, when there is a light map
};
FrameLayout Layout;

std::vector<std::uint8_t> RenderStore;  // what RenderBuffer points into after frame_set_size

int edge_x(int x) { return frame_edge(x, Layout.width, kBaseWidth); }
int edge_y(int y) { return frame_edge(y, Layout.height, kBaseHeight); }

// `frames` frames of fw x fh pixels, one below the other, drawn with their
// top left corner at (x0, y0) of the 640x480 picture: each scaled on the
// frame's own grid of blocks, so it lines up with the background's.
void scale_picture(const Image* image, int fw, int fh, int frames, int x0, int y0, ScaledPicture& out) {
  out = ScaledPicture{};
  if (image == nullptr) return;
  out.frames = frames;
  if (Layout.width == kBaseWidth && Layout.height == kBaseHeight) {
    out.pixels = image->pixels;
    out.width = fw;
    out.height = fh;
    return;
  }
  const int left = edge_x(x0), top = edge_y(y0);
  out.width = edge_x(x0 + fw) - left;
  out.height = edge_y(y0 + fh) - top;
  std::vector<int> column(static_cast<std::size_t>(out.width));
  for (int x = 0; x < out.width; ++x)
    column[x] = static_cast<int>(static_cast<long long>(left + x) * kBaseWidth / Layout.width) - x0;
  out.store.resize(static_cast<std::size_t>(out.width) * out.height * frames);
  std::uint8_t* dst = out.store.data();
  for (int f = 0; f < frames; ++f) {
    const std::uint8_t* frame = image->pixels + static_cast<std::size_t>(f) * fw * fh;
    for (int y = 0; y < out.height; ++y) {
      const int sy = static_cast<int>(static_cast<long long>(top + y) * kBaseHeight / Layout.height) - y0;
      const std::uint8_t* src = frame + static_cast<std::size_t>(sy) * fw;
      for (int x = 0; x < out.width; ++x) *dst++ = src[column[x]];
    }
  }
  out.pixels = out.store.data();
}

// A whole picture, its first min(rows, 480) rows.
void scale_whole(const Image* image, ScaledPicture& out) {
  if (image == nullptr) {
    out = ScaledPicture{};
    return;
  }
  scale_picture(image, image->width, std::min(image->height, kBaseHeight), 1, 0, 0, out);
}

// The still picture and the see-through runs of a scaled frame (see
// FrameLayout); nothing at 640x480, where the pictures are read as loaded.
void build_still_and_runs() {
  FrameLayout& l = Layout;
  l.still.clear();
  l.runs.clear();
  l.levels.clear();
  if (l.width == kBaseWidth && l.height == kBaseHeight) return;
  const std::size_t w = static_cast<std::size_t>(l.width);
  if (l.background.pixels != nullptr)
    l.still.assign(l.background.pixels, l.background.pixels + w * l.height);
  else
    l.still.assign(w * l.height, 0);
  const std::uint8_t* fg = l.foreground.pixels;
  const std::uint8_t* light = l.light_map.pixels;
  for (int y = l.window.y0; y < l.window.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * w;
    int x = l.window.x0;
    while (x < l.window.x1) {
      if (fg != nullptr && fg[row + x] != 0) {
        l.still[row + x] = fg[row + x];
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < l.window.x1 && (fg == nullptr || fg[row + x] == 0)) ++x;
      l.runs.push_back(SeeThroughRun{y, x0, x, l.levels.size()});
      if (light != nullptr)
        for (int i = x0; i < x; ++i) l.levels.push_back(static_cast<std::uint8_t>(std::min(light[row + i] / 2 + 40, 127)));
    }
  }
}

void build_layout() {
  Layout.width = ScreenWidth;
  Layout.height = ScreenHeight;
  Layout.source = Overlays;
  scale_whole(Overlays.background, Layout.background);
  scale_whole(Overlays.foreground, Layout.foreground);
  scale_whole(Overlays.light_map, Layout.light_map);
  scale_whole(Overlays.end_picture, Layout.end_picture);
  constexpr int kSpriteX0 = 300, kSpriteY0 = 40, kFigureX0 = 420, kFigureY0 = 330;
  const auto frames = [](const Image* sheet, int h) { return sheet != nullptr ? sheet->height / h : 0; };
  scale_picture(Overlays.sprite, 50, 120, frames(Overlays.sprite, 120), kSpriteX0, kSpriteY0, Layout.sprite);
  scale_picture(Overlays.figure, 100, 120, frames(Overlays.figure, 120), kFigureX0, kFigureY0, Layout.figure);
  Layout.window = FrameRect{edge_x(kWindowLeft), edge_y(kWindowTop), edge_x(kWindowRight + 1), edge_y(kWindowBottom + 1)};
  Layout.sprite_at = FrameRect{edge_x(kSpriteX0), edge_y(kSpriteY0), edge_x(kSpriteX0 + 50), edge_y(kSpriteY0 + 120)};
  Layout.figure_at = FrameRect{edge_x(kFigureX0), edge_y(kFigureY0), edge_x(kFigureX0 + 100), edge_y(kFigureY0 + 120)};
  build_still_and_runs();
}

bool same_overlays(const OverlaySet& a, const OverlaySet& b) {
  return a.end_picture == b.end_picture && a.sprite == b.sprite && a.figure == b.figure &&
         a.light_map == b.light_map && a.background == b.background && a.foreground == b.foreground;
}

const FrameLayout& layout() {
  if (Layout.width != ScreenWidth || Layout.height != ScreenHeight || !same_overlays(Layout.source, Overlays))
    build_layout();
  return Layout;
}

// Frame `frame` (modulo the sheet's frames) of a scaled sheet, copied opaque
// to its place.
void copy_sheet_frame(const ScaledPicture& sheet, int frame, const FrameRect& at) {
  if (sheet.pixels == nullptr || sheet.frames <= 0) return;
  const std::size_t w = static_cast<std::size_t>(sheet.width);
  const std::uint8_t* src = sheet.pixels + static_cast<std::size_t>(frame % sheet.frames) * w * sheet.height;
  for (int row = 0; row < sheet.height; ++row)
    std::memcpy(ScreenPixels + static_cast<std::size_t>(at.y0 + row) * ScreenWidth + at.x0, src + row * w, w);
}

// The scene seen through the foreground's window, lit by the light map. The
// light level is clamped to the table's 128 levels, so no light-map value can
// read another colour's entries.
// At any frame size the pictures are read at the frame's size (layout), so
// the see-through test and the light level apply per rendered pixel.
void compose_window(const FrameLayout& l) {
  if (!l.still.empty()) {
    const std::uint8_t* shade = ShadeTable;
    const bool lit = !l.levels.empty() && shade != nullptr;
    for (const SeeThroughRun& run : l.runs) {
      const std::size_t row = static_cast<std::size_t>(run.y) * ScreenWidth;
      const std::uint8_t* r = RenderBuffer + row;
      std::uint8_t* out = ScreenPixels + row;
      if (lit) {
        const std::uint8_t* level = l.levels.data() + run.level - run.x0;
        for (int x = run.x0; x < run.x1; ++x)
          if (r[x] != 0) out[x] = shade[r[x] * 128 + level[x]];
      } else {
        for (int x = run.x0; x < run.x1; ++x)
          if (r[x] != 0) out[x] = r[x];
      }
    }
    return;
  }
  const std::uint8_t* fg = l.foreground.pixels;
  const std::uint8_t* light = l.light_map.pixels;
  const std::uint8_t* shade = ShadeTable;
  for (int y = l.window.y0; y < l.window.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
    for (int x = l.window.x0; x < l.window.x1; ++x) {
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
    const FrameLayout& l = layout();
    copy_sheet_frame(l.sprite, k % kSpriteFrames, l.sprite_at);
    copy_sheet_frame(l.figure, k / 3, l.figure_at);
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
  const FrameLayout& l = layout();
  if (!l.still.empty())
    std::memcpy(ScreenPixels, l.still.data(), screen_bytes());
  else if (l.background.pixels != nullptr)
    std::memcpy(ScreenPixels, l.background.pixels, screen_bytes());
  else
    std::memset(ScreenPixels, 0, screen_bytes());
  copy_sheet_frame(l.sprite, SpriteFrame % kSpriteFrames, l.sprite_at);
  compose_window(l);
}

FrameRect frame_window() { return layout().window; }

const std::uint8_t* frame_end_picture() { return layout().end_picture.pixels; }

void render_size_for(RenderFit fit, int scale, int fit_w, int fit_h, int& width, int& height) {
  const auto whole = [](int n) {
    n = std::clamp(n, 1, kMaxRenderScale);
    return n;
  };
  switch (fit) {
    case RenderFit::Fixed: {
      const int n = whole(scale);
      width = kBaseWidth * n;
      height = kBaseHeight * n;
      return;
    }
    case RenderFit::WholeScale: {
      const int n = whole(std::max((fit_w + kBaseWidth - 1) / kBaseWidth, (fit_h + kBaseHeight - 1) / kBaseHeight));
      width = kBaseWidth * n;
      height = kBaseHeight * n;
      return;
    }
    case RenderFit::ExactSize:
      // The 4:3 shape kept exactly: the height decides, the width follows.
      height = std::clamp(fit_h, kBaseHeight, kBaseHeight * kMaxRenderScale);
      width = frame_edge(height, kBaseWidth, kBaseHeight);
      return;
  }
}

void frame_set_size(int width, int height) {
  CentreX = 0.5f * static_cast<float>(width);
  CentreY = 0.5f * static_cast<float>(height);
  ScaleX = static_cast<float>(std::max(width, height));
  ScaleY = -ScaleX * Aspect;
  pipeline_set_frame_size(width, height, width);
  try {
    RenderStore.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    fatal_error("Not enough memory for the render buffer.\n");
  }
  RenderBuffer = RenderStore.data();
  try {
    layout();
  } catch (const std::bad_alloc&) {
    fatal_error("Not enough memory for the pictures at %dx%d.\n", width, height);
  }
}

void frame_follow_display() {
  if (RenderConfig.fit == RenderFit::Fixed) return;
  int fit_w = 0, fit_h = 0;
  if (display_fit_size(kBaseWidth, kBaseHeight, &fit_w, &fit_h) == 0) return;
  // The whole factor above the screen's scale leaves the scaling down to the
  // display. Where the display scales on the CPU that is a pass over a
  // picture up to twice the screen's pixels every frame (11.7 ms a frame at
  // 1080 rows, 51 ms at 2160, against 4.9 and 16.5 for the exact size), more
  // than a tick at 2160 rows: the frame is then the exact size instead.
  RenderFit fit = RenderConfig.fit;
  if (fit == RenderFit::WholeScale && display_scales_on_cpu()) fit = RenderFit::ExactSize;
  int w = 0, h = 0;
  render_size_for(fit, RenderConfig.scale, fit_w, fit_h, w, h);
  if (w == ScreenWidth && h == ScreenHeight) return;
  if (resize_graphics(w, h) == 0) return;  // the display keeps the size it has
  ScreenPixels = get_screen_pixels();
  frame_set_size(ScreenWidth, ScreenHeight);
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

  frame_follow_display();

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
