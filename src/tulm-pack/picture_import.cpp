/*
 * Turns a picture into an indexed GIF that fits one pack entry, and builds the 256-colour palette
 * such pictures can share. libvips decodes and scales; libimagequant picks colours and dithers.
 * import_picture asks picture_target for the entry's role and size, fits the picture to it, cuts
 * the foreground and light map to the window, then tries colour counts and dithering levels until
 * the encoded size is within the limit. Pixels travel between the steps as 8-bit RGBA, and
 * failures to read or fit a picture come back as text, not as an ended program.
 */
#include "tulm-pack/picture_import.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

extern "C" {
#include <libimagequant.h>
}

#include "image/gif_writer.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "tulm-pack/picture_import_internal.h"

namespace {

using Colours = std::vector<std::array<std::uint8_t, 3>>;

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kTextureSide = 256;
constexpr int kWindowRows = kWindowBottom;  // the foreground and light map are kept down to the window's end
constexpr int kHighestLight = 174;          // the light map value of full light (level 127)
constexpr std::uint8_t kOpaque = 128;       // alpha from which a pixel is opaque

// The colour counts tried, most first, and the dithering levels at each.
constexpr int kColourSteps[] = {256, 192, 128, 96, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
// 175 steps give each light value from 0 to 174 its own colour, so the first entry loses nothing;
// the later ones spread fewer values over the same range.
constexpr int kLightSteps[] = {175, 88, 64, 44, 32, 24, 16, 12, 8, 6, 4, 3, 2};
// Strongest first, because the search takes the first level that fits. The closing 0 ends that
// loop: the undithered attempt has been made by then.
constexpr float kDitherSteps[] = {1.0f, 0.5f, 0.0f};

// A VipsImage is a reference-counted GObject. An operation's output holds its own reference to its
// input, so a pipeline may drop each earlier image as soon as the next one exists.
struct VipsUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// Starts libvips on the first call and remembers the outcome; a failed start is not tried again.
// Each path that calls libvips must pass through here first.
bool vips_ready() {
  static const bool ready = [] {
    if (VIPS_INIT("tulm-pack") != 0) return false;
    // With the operation cache empty, a finished operation does not keep its images, or the
    // caller's buffers they point into, in use after the caller has let go of them.
    vips_cache_set_max(0);
    return true;
  }();
  return ready;
}

// Takes the first line of libvips' error text as the reason. The text is copied before the buffer
// is cleared, and the clearing matters because libvips appends: the next failure would otherwise
// repeat this one.
std::string vips_failure() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text = text.substr(0, nl);
  return text.empty() ? "unreadable" : text;
}

// An image of any bands and format as 8-bit R, G, B, A in memory.
bool vips_to_rgba(VipsImage* loaded, RgbaPicture& picture, std::string& error) {
  // The limit is on the product of the sides, not on each side. libvips has usually read only the
  // header at this point, so an oversized picture is turned away before its pixels are unpacked.
  // The casts keep the product from overflowing int.
  if (static_cast<std::size_t>(loaded->Xsize) * static_cast<std::size_t>(loaded->Ysize) > kPictureMaxPixels) {
    error = "is " + std::to_string(loaded->Xsize) + "x" + std::to_string(loaded->Ysize) +
            " pixels, more than the 8192x8192 read";
    return false;
  }
  // Asked of the loaded image, before an opaque band may be joined on below; afterwards every
  // picture would seem to have alpha.
  const bool alpha = vips_image_hasalpha(loaded);
  VipsImage* out = nullptr;
  if (vips_colourspace(loaded, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return error = vips_failure(), false;
  VipsPtr srgb(out);
  if (vips_cast_uchar(srgb.get(), &out, nullptr) != 0) return error = vips_failure(), false;
  VipsPtr bytes(out);
  // Brings the picture to exactly four bands: three gain an alpha of 255, more than four keep the
  // first four, and four pass as they are. Anything else, such as two bands, is refused below.
  if (bytes->Bands == 3) {
    if (vips_bandjoin_const1(bytes.get(), &out, 255.0, nullptr) != 0) return error = vips_failure(), false;
    bytes.reset(out);
  } else if (bytes->Bands > 4) {
    if (vips_extract_band(bytes.get(), &out, 0, "n", 4, nullptr) != 0) return error = vips_failure(), false;
    bytes.reset(out);
  }
  if (bytes->Bands != 4) return error = "has " + std::to_string(bytes->Bands) + " bands after conversion", false;
  std::size_t size = 0;
  // libvips works on demand, so the decoding and converting happen here, and damage in the pixel
  // data may show only now. The returned block belongs to this function and must go back through
  // g_free.
  void* memory = vips_image_write_to_memory(bytes.get(), &size);
  if (memory == nullptr) return error = vips_failure(), false;
  picture.width = bytes->Xsize;
  picture.height = bytes->Ysize;
  picture.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  picture.has_alpha = alpha;
  g_free(memory);
  return true;
}

// Ignores the fourth byte, so alpha plays no part in matching. The largest result is 3 * 255 * 255
// = 195075, well within int.
int squared_distance(const std::uint8_t* a, const std::array<std::uint8_t, 3>& b) {
  const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// A linear search; on a tie the lower index wins. An empty list gives 0, which is no valid index
// there, so callers must pass at least one colour.
int nearest_of(const Colours& colours, const std::uint8_t* rgb) {
  int best = 0, best_d = std::numeric_limits<int>::max();
  for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
    const int d = squared_distance(rgb, colours[static_cast<std::size_t>(i)]);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

// The pixels of `rgba` whose mask is set, as one row (for libimagequant).
std::vector<std::uint8_t> masked_pixels(std::span<const std::uint8_t> rgba, std::span<const std::uint8_t> mask) {
  // An empty mask keeps all pixels. The kept ones lose their position and become opaque, which is
  // enough for choosing colours but not for remapping.
  std::vector<std::uint8_t> out;
  out.reserve(rgba.size());
  for (std::size_t p = 0; p * 4 < rgba.size(); ++p) {
    if (!mask.empty() && !mask[p]) continue;
    out.insert(out.end(), rgba.begin() + static_cast<std::ptrdiff_t>(p * 4),
               rgba.begin() + static_cast<std::ptrdiff_t>(p * 4 + 3));
    out.push_back(255);
  }
  return out;
}

// Pastes `part` into `into` at (x, y), clipped.
void paste(RgbaPicture& into, const RgbaPicture& part, int x, int y) {
  // Copies all four bytes, replacing rather than blending, so a see-through pixel of the part
  // overwrites the bar beneath it. Negative offsets are allowed and cut the part's left or top.
  for (int r = 0; r < part.height; ++r) {
    const int ty = y + r;
    if (ty < 0 || ty >= into.height) continue;
    for (int c = 0; c < part.width; ++c) {
      const int tx = x + c;
      if (tx < 0 || tx >= into.width) continue;
      std::memcpy(&into.rgba[(static_cast<std::size_t>(ty) * into.width + tx) * 4],
                  &part.rgba[(static_cast<std::size_t>(r) * part.width + c) * 4], 4);
    }
  }
}

// The buffer holds exactly width * height * 4 bytes, the size the other helpers index by.
RgbaPicture blank(int width, int height, std::array<std::uint8_t, 4> fill) {
  RgbaPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4), true};
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) std::memcpy(&p.rgba[i], fill.data(), 4);
  return p;
}

// Cuts a rectangle by pasting the whole picture shifted by (-x, -y), letting the clipping do the
// work. Whatever lies outside the source stays see-through black.
RgbaPicture sub_picture(const RgbaPicture& from, int x, int y, int width, int height) {
  RgbaPicture p = blank(width, height, {0, 0, 0, 0});
  paste(p, from, -x, -y);
  return p;
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// How the picture was fitted, for the message.
std::string fit_text(int w, int h, int tw, int th, bool keep_aspect, PictureFit fit) {
  if (w == tw && h == th) return "kept at " + size_text(w, h);
  if (!keep_aspect) return "resampled whole from " + size_text(w, h) + " to " + size_text(tw, th);
  // Compares the aspects by cross-multiplying, which avoids rounding. For 1920x1080 into 640x480,
  // 1920 * 480 = 921600 exceeds 1080 * 640 = 691200, so the picture is wider and gets bars above
  // and below.
  const bool wider = static_cast<long>(w) * th > static_cast<long>(h) * tw;
  const bool same = static_cast<long>(w) * th == static_cast<long>(h) * tw;
  std::string text = "scaled from " + size_text(w, h) + " to " + size_text(tw, th);
  if (same) return text;
  if (fit == PictureFit::kCrop) return text + (wider ? ", its sides cut" : ", its top and bottom cut") + " to keep its aspect";
  return text + (wider ? " with bars above and below" : " with bars at the sides") + " to keep its aspect";
}

std::string dither_text(float d) {
  if (d >= 1.0f) return "full dithering";
  if (d <= 0.0f) return "no dithering";
  return "half dithering";
}

// One way of making the entry's pixels: the colours allowed, their pack
// indices (or light values), and the result.
struct Attempt {
  // The encoded file; its size is what the search compares with the limit.
  std::vector<std::uint8_t> gif;
  std::vector<std::uint8_t> indices;  // into the attempt's colours, per pixel of the remapped part
  // Colours really used, without the foreground's see-through one; may be fewer than were allowed.
  int colours = 0;
  float dithering = 0;
  // Mean RGB distance from the fitted picture over the pixels that count, for the message only;
  // the search does not look at it.
  double error = 0;
};

}  // namespace

// Chooses role and size by the name in the pack's directory when the entry is found there,
// otherwise by the name given. A name matching none of the special ones is a texture. An entry
// outside the directory gets slot 0, which import_picture takes as no limit.
PictureTarget picture_target(std::string_view entry) {
  const int index = pack_entry_index(entry);
  const std::size_t slot = index >= 0 ? static_cast<std::size_t>(PackDirectory[index].size) : 0;
  const std::string_view name = index >= 0 ? std::string_view(PackDirectory[index].name) : entry;
  if (name == "tulm1.gif") return {PictureRole::kScreen, kScreenWidth, kScreenHeight, 1, slot};
  if (name == "tulm2.gif") return {PictureRole::kForeground, kScreenWidth, kScreenHeight, 1, slot};
  if (name == "tulm_li1.gif") return {PictureRole::kLightMap, kScreenWidth, kScreenHeight, 1, slot};
  if (name == "osk.gif") return {PictureRole::kEndPicture, kScreenWidth, kScreenHeight, 1, slot};
  // The size is that of one frame, and the frames stand one below the other: 6 of 50x120 make a
  // 50x720 sheet, and the 50 of the next line make 100x6000.
  if (name == "musky.gif") return {PictureRole::kSheet, 50, 120, 6, slot};
  if (name == "clovek.gif") return {PictureRole::kSheet, 100, 120, 50, slot};
  return {PictureRole::kTexture, kTextureSide, kTextureSide, 1, slot};
}

bool read_picture_file(const std::string& path, RgbaPicture& picture, std::string& error) {
  if (!vips_ready()) return error = "the picture library could not start", false;
  VipsImage* loaded = vips_image_new_from_file(path.c_str(), nullptr);
  if (loaded == nullptr) return error = vips_failure(), false;
  // Keeps the image alive through the conversion, which may still be reading the file.
  VipsPtr hold(loaded);
  return vips_to_rgba(loaded, picture, error);
}

bool read_picture_bytes(std::span<const std::uint8_t> bytes, RgbaPicture& picture, std::string& error) {
  if (!vips_ready()) return error = "the picture library could not start", false;
  // libvips does not copy the buffer, so `bytes` must stay valid until vips_to_rgba has taken the
  // pixels.
  VipsImage* loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (loaded == nullptr) return error = vips_failure(), false;
  VipsPtr hold(loaded);
  return vips_to_rgba(loaded, picture, error);
}

RgbaPicture fit_picture(const RgbaPicture& picture, int width, int height, bool keep_aspect, PictureFit fit,
                        std::array<std::uint8_t, 4> bar) {
  // A picture already of the right size is returned untouched, alpha included. Otherwise the
  // result starts filled with `bar`, and that plain fill is also what the caller gets if a libvips
  // step fails.
  if (picture.width == width && picture.height == height) return picture;
  RgbaPicture out = blank(width, height, bar);
  if (!vips_ready()) return out;
  // The image points into picture.rgba without copying it, so the picture must outlive `source`.
  VipsImage* in = vips_image_new_from_memory(picture.rgba.data(), picture.rgba.size(), picture.width,
                                             picture.height, 4, VIPS_FORMAT_UCHAR);
  if (in == nullptr) return out;
  VipsPtr source(in);
  // Raw memory carries no colour meaning. Naming it sRGB lets the scaling treat the four bands as
  // colour plus alpha.
  source->Type = VIPS_INTERPRETATION_sRGB;
  VipsImage* scaled = nullptr;
  int result;
  // Three ways to scale: forced to the exact size, ignoring aspect; filling the box and cutting
  // around the centre; or fitting inside it, which may leave room for bars.
  if (!keep_aspect)
    result = vips_thumbnail_image(source.get(), &scaled, width, "height", height, "size", VIPS_SIZE_FORCE, nullptr);
  else if (fit == PictureFit::kCrop)
    result = vips_thumbnail_image(source.get(), &scaled, width, "height", height, "crop", VIPS_INTERESTING_CENTRE,
                                  nullptr);
  else
    result = vips_thumbnail_image(source.get(), &scaled, width, "height", height, nullptr);
  if (result != 0) {
    vips_error_clear();
    return out;
  }
  VipsPtr hold(scaled);
  RgbaPicture part;
  std::string error;
  if (!vips_to_rgba(scaled, part, error)) return out;
  // Centres the part. A 1920x1080 picture scaled into 640x480 comes out as 640x360 and lands at
  // row (480 - 360) / 2 = 60, leaving 60 rows of bar above and below.
  paste(out, part, (width - part.width) / 2, (height - part.height) / 2);
  return out;
}

std::vector<std::uint8_t> remap_to_colours(std::span<const std::uint8_t> rgba, int width, int height,
                                           const Colours& colours, float dithering) {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> out(count, 0);
  // libimagequant works with no fewer than two colours, so a shorter list gives index 0 for all
  // pixels.
  if (colours.size() < 2) return out;
  std::vector<std::uint8_t> opaque(rgba.begin(), rgba.end());
  // Alpha is set to opaque so that pixels are matched by colour alone; the caller's mask decides
  // later which of them are see-through.
  for (std::size_t p = 0; p < count; ++p) opaque[p * 4 + 3] = 255;
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, static_cast<int>(colours.size()));
  liq_image* image = liq_image_create_rgba(attr, opaque.data(), width, height, 0);
  // Fixed colours, as many as the maximum set above, leave libimagequant no room to invent its
  // own.
  for (const auto& c : colours) liq_image_add_fixed_color(image, liq_color{c[0], c[1], c[2], 255});
  liq_result* result = nullptr;
  if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
    liq_set_dithering_level(result, dithering);
    if (liq_write_remapped_image(result, image, out.data(), out.size()) == LIQ_OK) {
      // libimagequant orders its palette as it likes: back to `colours`.
      const liq_palette* palette = liq_get_palette(result);
      // Translates its palette positions to positions in `colours`. If its entry 0 is our colour
      // 5, each 0 in the output becomes 5.
      std::array<std::uint8_t, 256> to_ours{};
      for (unsigned i = 0; i < palette->count; ++i) {
        const std::uint8_t rgb[3] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
        to_ours[i] = static_cast<std::uint8_t>(nearest_of(colours, rgb));
      }
      for (auto& v : out) v = to_ours[v];
    } else {
      for (std::size_t p = 0; p < count; ++p) out[p] = static_cast<std::uint8_t>(nearest_of(colours, &rgba[p * 4]));
    }
    liq_result_destroy(result);
  } else {
    // Without a quantizer result each pixel simply takes its nearest colour, undithered, so the
    // caller still gets valid indices.
    for (std::size_t p = 0; p < count; ++p) out[p] = static_cast<std::uint8_t>(nearest_of(colours, &rgba[p * 4]));
  }
  liq_image_destroy(image);
  liq_attr_destroy(attr);
  return out;
}

Colours choose_colours(std::span<const std::uint8_t> rgba, int width, int height, int count) {
  Colours out;
  std::vector<std::uint8_t> opaque(rgba.begin(), rgba.end());
  for (std::size_t p = 3; p < opaque.size(); p += 4) opaque[p] = 255;
  liq_attr* attr = liq_attr_create();
  // libimagequant accepts 2 to 256. The palette that comes back may hold fewer colours than asked,
  // and the list stays empty if quantizing fails.
  liq_set_max_colors(attr, std::clamp(count, 2, 256));
  liq_image* image = liq_image_create_rgba(attr, opaque.data(), width, height, 0);
  liq_result* result = nullptr;
  if (image != nullptr && liq_image_quantize(image, attr, &result) == LIQ_OK) {
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count; ++i)
      out.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    liq_result_destroy(result);
  }
  if (image != nullptr) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return out;
}

// Averages the straight-line RGB distance over the masked pixels: a pixel off by (3, 4, 0) adds 5.
// With no pixel to count the result is 0. Each index must be valid in `colours`.
double mean_colour_error(std::span<const std::uint8_t> rgba, std::span<const std::uint8_t> indices,
                         const Colours& colours, std::span<const std::uint8_t> mask) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t p = 0; p < indices.size() && p * 4 + 3 < rgba.size(); ++p) {
    if (!mask.empty() && !mask[p]) continue;
    sum += std::sqrt(static_cast<double>(squared_distance(&rgba[p * 4], colours[indices[p]])));
    ++n;
  }
  return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

PictureImport import_picture(std::span<const std::uint8_t> rgba, int width, int height, std::string_view entry,
                             std::span<const std::uint8_t, 768> palette, const PictureOptions& options,
                             bool has_alpha) {
  PictureImport result;
  const std::string name(entry);
  // The buffer must hold exactly four bytes per pixel, since everything below indexes it from
  // width and height alone.
  if (width < 1 || height < 1 || static_cast<std::size_t>(width) * height > kPictureMaxPixels ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    result.message = name + ": a picture of " + size_text(width, height) + " pixels and " +
                     std::to_string(rgba.size()) + " bytes is not a whole RGBA picture";
    return result;
  }
  const PictureTarget target = picture_target(entry);
  // A limit given in the options wins over the entry's slot, even when it is larger. With neither,
  // the largest size_t lets any result fit.
  const std::size_t limit = options.max_bytes != 0 ? options.max_bytes
                            : target.slot != 0     ? target.slot
                                                   : std::numeric_limits<std::size_t>::max();
  RgbaPicture source{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end()), has_alpha};
  const std::array<std::uint8_t, 3> colour0 = {palette[0], palette[1], palette[2]};
  const bool foreground = target.role == PictureRole::kForeground;
  std::string note;
  // Done before scaling, while the colour still matches exactly; resampling would blend it with
  // its neighbours and leave a fringe.
  if (foreground && !has_alpha) {
    long clear = 0;
    for (std::size_t p = 0; p < source.rgba.size(); p += 4)
      if (squared_distance(&source.rgba[p], colour0) == 0) source.rgba[p + 3] = 0, ++clear;
    note = "; no alpha: its " + std::to_string(clear) + " pixels of colour 0's colour are see-through";
  }

  // The picture at the entry's size.
  const std::array<std::uint8_t, 4> black = {0, 0, 0, 255}, clear = {0, 0, 0, 0};
  RgbaPicture fitted;
  std::string how;
  if (target.role == PictureRole::kTexture) {
    fitted = fit_picture(source, target.width, target.height, false, options.fit, black);
    how = fit_text(width, height, target.width, target.height, false, options.fit);
  } else if (target.role == PictureRole::kSheet) {
    // Whole rows only: a sheet of 725 rows for 6 frames gives bands of 120, and the last 5 rows
    // are not used.
    const int band = height / target.frames;
    if (band < 1) {
      result.message = name + ": a picture of " + std::to_string(height) + " rows cannot hold the sheet's " +
                       std::to_string(target.frames) + " frames one below the other";
      return result;
    }
    fitted = blank(target.width, target.height * target.frames, black);
    for (int f = 0; f < target.frames; ++f) {
      // Each frame is cut out before it is scaled, so that rows of one frame do not bleed into the
      // next.
      const RgbaPicture frame = sub_picture(source, 0, f * band, width, band);
      paste(fitted, fit_picture(frame, target.width, target.height, true, options.fit, black), 0, f * target.height);
    }
    how = "split into " + std::to_string(target.frames) + " frames of " + size_text(width, band) + ", each " +
          fit_text(width, band, target.width, target.height, true, options.fit);
  } else {
    // The foreground gets see-through bars, which end up as colour 0; black ones would cover the
    // scene.
    fitted = fit_picture(source, target.width, target.height, true, options.fit, foreground ? clear : black);
    how = fit_text(width, height, target.width, target.height, true, options.fit);
  }
  // What is remapped: the window alone for the foreground and the light map.
  const bool window_only = foreground || target.role == PictureRole::kLightMap;
  RgbaPicture part = window_only ? sub_picture(fitted, kWindowLeft, kWindowTop, kWindowRight - kWindowLeft,
                                               kWindowBottom - kWindowTop)
                                 : fitted;
  if (window_only) how += "; only the window (x 0-514, y 240-429) kept, the rest colour 0, as 640x430";
  const std::size_t pixels = static_cast<std::size_t>(part.width) * part.height;
  std::vector<std::uint8_t> mask(pixels, 1);
  for (std::size_t p = 0; p < pixels; ++p) {
    // Only the foreground keeps a mask; there, alpha becomes a yes or no at 128. Elsewhere the
    // colour is scaled by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    std::uint8_t* px = &part.rgba[p * 4];
    if (foreground) {
      mask[p] = px[3] >= kOpaque;
    } else {
      // Other entries have no see-through part: alpha is laid over black.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * px[3] + 127) / 255);
      px[3] = 255;
    }
  }
  if (target.role == PictureRole::kLightMap) {
    for (std::size_t p = 0; p < pixels; ++p) {
      std::uint8_t* px = &part.rgba[p * 4];
      // Luminance with the Rec. 709 weights, which add up to 10000, so white stays 255; the 5000
      // rounds. Pure green gives 1828760 / 10000 = 182.
      const int grey = (px[0] * 2126 + px[1] * 7152 + px[2] * 722 + 5000) / 10000;
      px[0] = px[1] = px[2] = static_cast<std::uint8_t>(grey);
    }
  }

  // The output's size and where the remapped part lies in it.
  const int out_w = window_only ? kScreenWidth : fitted.width;
  const int out_h = window_only ? kWindowRows : fitted.height;
  const int at_x = window_only ? kWindowLeft : 0, at_y = window_only ? kWindowTop : 0;

  // The colours an attempt may use, each with its index in the show's
  // palette (the light map: its value; the end picture: its own).
  Colours allowed;
  // Runs in step with `allowed`. Both stay empty for the light map and the end picture, whose
  // colours do not come from the show's palette.
  std::vector<int> allowed_index;
  if (target.role == PictureRole::kTexture || target.role == PictureRole::kScreen || foreground ||
      target.role == PictureRole::kSheet) {
    for (int i = 0; i < 256; ++i) {
      const std::array<std::uint8_t, 3> c = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
      if (foreground && c == colour0) continue;  // never see-through where the picture is opaque
      // Equal colours cannot be told apart when matching, so only the lowest index of each is
      // kept.
      if (std::find(allowed.begin(), allowed.end(), c) != allowed.end()) continue;
      allowed.push_back(c);
      allowed_index.push_back(i);
    }
  }
  // On the foreground only the opaque pixels vote for colours; hidden ones would use up places in
  // a small palette.
  const std::vector<std::uint8_t> opaque = masked_pixels(part.rgba, foreground ? mask : std::span<const std::uint8_t>{});
  const int opaque_count = static_cast<int>(opaque.size() / 4);

  // Makes the GIF with `colours` (and their output indices) at `dithering`.
  auto attempt = [&](const Colours& colours, const std::vector<int>& index, float dithering) {
    // One attempt remaps the part, measures the loss, places the result in the full-size output
    // and encodes it. The output starts as zeros, so whatever is not written, outside the window
    // or see-through, is index 0.
    Attempt a;
    a.dithering = dithering;
    a.indices = remap_to_colours(part.rgba, part.width, part.height, colours, dithering);
    a.error = mean_colour_error(part.rgba, a.indices, colours, mask);
    // The GIF's own table: the colours used (colour 0 first on the foreground,
    // for its see-through pixels), or all 256 values of the light map.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h, 0);
    std::vector<std::uint8_t> table;
    if (target.role == PictureRole::kLightMap) {
      // The pixel stored is the light value itself; the table only makes it look right as a
      // picture. Value 87 shows as (87 * 255 + 87) / 174 = 128, value 174 as 255, and the values
      // above are held at 255.
      table.resize(768);
      for (int v = 0; v < 256; ++v)
        std::fill_n(&table[static_cast<std::size_t>(v) * 3], 3,
                    static_cast<std::uint8_t>(std::min(255, (v * 255 + kHighestLight / 2) / kHighestLight)));
      for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
          out[static_cast<std::size_t>(at_y + y) * out_w + at_x + x] =
              static_cast<std::uint8_t>(index[a.indices[static_cast<std::size_t>(y) * part.width + x]]);
      std::vector<bool> seen(256, false);
      for (std::uint8_t v : a.indices) seen[v] = true;
      a.colours = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    } else {
      // Hands out table slots in the order colours are first met, so unused colours take no room
      // and the table can be as short as possible.
      std::vector<int> slot_of(colours.size(), -1);
      int used = 0;
      if (foreground) {
        table.insert(table.end(), colour0.begin(), colour0.end());
        // Slot 0 is now taken, so opaque pixels start at 1. As `allowed` leaves out colour 0's
        // colour, at most 255 others follow and the index still fits a byte.
        used = 1;
      }
      for (std::size_t p = 0; p < pixels; ++p) {
        if (!mask[p]) continue;
        int& s = slot_of[a.indices[p]];
        if (s < 0) {
          s = used++;
          table.insert(table.end(), colours[a.indices[p]].begin(), colours[a.indices[p]].end());
        }
        out[static_cast<std::size_t>(at_y + p / part.width) * out_w + at_x + p % part.width] =
            static_cast<std::uint8_t>(s);
      }
      a.colours = used - (foreground ? 1 : 0);
      // A GIF colour table has a power of two of entries, at least 2, so it is padded with black:
      // 5 colours need 8 entries, 24 bytes.
      table.resize(static_cast<std::size_t>(3) << gif_colour_bits(std::max(used, 2)), 0);
    }
    a.gif = gif_encode_indexed(out_w, out_h, out, table);
    return a;
  };

  // The ladder of colour sets, most colours first.
  std::vector<int> steps;
  if (target.role == PictureRole::kLightMap) steps.assign(std::begin(kLightSteps), std::end(kLightSteps));
  else steps.assign(std::begin(kColourSteps), std::end(kColourSteps));
  auto colours_at = [&](int count, Colours& colours, std::vector<int>& index) {
    colours.clear();
    index.clear();
    if (target.role == PictureRole::kLightMap) {
      for (int k = 0; k < count; ++k) {
        // Spreads `count` values evenly from 0 to 174, rounded. For 3 values, k = 1 gives (348 +
        // 2) / 4 = 87 and k = 2 gives 174. The step lists end at 2, so the divisor is not zero.
        const int v = (k * kHighestLight * 2 + (count - 1)) / (2 * (count - 1));
        // The same formula as in the light map's table, so matching is done against the grey that
        // will be shown: 128 for value 87.
        const auto g = static_cast<std::uint8_t>((v * 255 + kHighestLight / 2) / kHighestLight);
        colours.push_back({g, g, g});
        index.push_back(v);
      }
    } else if (target.role == PictureRole::kEndPicture) {
      // This role is free to choose its own colours, so they are used as they come and the index
      // is just the position.
      colours = choose_colours(part.rgba, part.width, part.height, count);
      for (std::size_t i = 0; i < colours.size(); ++i) index.push_back(static_cast<int>(i));
    } else if (count >= static_cast<int>(allowed.size()) || opaque_count == 0) {
      colours = allowed;
      index = allowed_index;
    } else {
      // libimagequant's best `count` colours for the picture, each moved to
      // the nearest colour the palette has.
      for (const auto& c : choose_colours(opaque, opaque_count, 1, count)) {
        const int k = nearest_of(allowed, c.data());
        // Two chosen colours can land on the same palette colour; it is added once, so a step may
        // offer fewer colours than its count.
        if (std::find(index.begin(), index.end(), allowed_index[k]) != index.end()) continue;
        colours.push_back(allowed[k]);
        index.push_back(allowed_index[k]);
      }
      if (colours.size() < 2 && allowed.size() >= 2) {
        // A picture of one colour: any second colour keeps libimagequant's two.
        const int other = allowed[0] == colours[0] ? 1 : 0;
        colours.push_back(allowed[other]);
        index.push_back(allowed_index[other]);
      }
    }
  };
  // The least loss that fits: the most colours whose undithered picture fits
  // (fewer colours pack smaller, so the steps are searched by halves), then
  // at that count the most dithering that still fits.
  Attempt best, first;
  bool found = false;
  // Results of the undithered attempts by step, filled on demand. The colours and indices are kept
  // too, since the dithered attempts reuse those of the chosen step.
  std::vector<Attempt> plain(steps.size());
  std::vector<Colours> step_colours(steps.size());
  std::vector<std::vector<int>> step_index(steps.size());
  std::vector<bool> done(steps.size(), false);
  auto fits_plain = [&](std::size_t i) {
    // An attempt means a full remap and encode, so each step is made at most once, however often
    // it is asked about.
    if (!done[i]) {
      colours_at(steps[i], step_colours[i], step_index[i]);
      plain[i] = attempt(step_colours[i], step_index[i], 0.0f);
      done[i] = true;
    }
    return plain[i].gif.size() <= limit;
  };
  // One past the last step means that nothing fits.
  std::size_t chosen = steps.size();
  if (fits_plain(0)) {
    chosen = 0;
  } else if (fits_plain(steps.size() - 1)) {
    std::size_t lo = 0, hi = steps.size() - 1;  // lo does not fit, hi fits
    // The two ends are tested already, so the loop only narrows the gap between them: with 15
    // steps, at most 4 further attempts.
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      (fits_plain(mid) ? hi : lo) = mid;
    }
    chosen = hi;
  }
  // Step 0 has been made whatever the search did, and its size is what the messages quote for the
  // full set of colours.
  first = plain[0];
  if (chosen < steps.size()) {
    found = true;
    best = plain[chosen];
    for (float d : kDitherSteps) {
      if (d == 0.0f) break;
      // Dithering breaks up runs of equal pixels and so tends to pack worse, which is why each
      // level is encoded and measured again. If neither fits, the undithered picture stands.
      Attempt a = attempt(step_colours[chosen], step_index[chosen], d);
      if (a.gif.size() <= limit) {
        best = std::move(a);
        break;
      }
    }
  }

  const std::string slot_text = limit == std::numeric_limits<std::size_t>::max()
                                    ? std::string(" (no slot limit)")
                                    : " of the " + std::to_string(limit) + "-byte " +
                                          (options.max_bytes != 0 ? "limit" : "slot");
  if (!found) {
    result.message = name + ": " + how + note + "; does not fit even at 2 colours without dithering (" +
                     std::to_string(first.gif.size()) + " bytes" + slot_text + ")";
    return result;
  }
  result.ok = true;
  result.gif = std::move(best.gif);
  result.width = out_w;
  result.height = out_h;
  result.colours = best.colours;
  result.dithering = best.dithering;
  result.mean_error = best.error;
  std::string what;
  if (target.role == PictureRole::kLightMap)
    what = "grey read as light 0-" + std::to_string(kHighestLight) + " in " + std::to_string(best.colours) + " values";
  else if (target.role == PictureRole::kEndPicture)
    what = std::to_string(best.colours) + " colours of its own palette";
  else
    what = std::to_string(best.colours) + " of the palette's colours" + (foreground ? " where opaque" : "");
  // The error is shown to one decimal by rounding to tenths and splitting the number: 2.46 becomes
  // 25 and prints as 2.5.
  result.message = name + ": " + how + note + "; " + what + ", " + dither_text(best.dithering) + "; " +
                   std::to_string(result.gif.size()) + " bytes" + slot_text + ", mean colour error " +
                   std::to_string(static_cast<int>(best.error * 10 + 0.5) / 10) + "." +
                   std::to_string(static_cast<int>(best.error * 10 + 0.5) % 10);
  if (first.gif.size() > limit)
    result.message += " (the whole palette without dithering would take " + std::to_string(first.gif.size()) +
                      " bytes)";
  return result;
}

PictureImport import_picture(const RgbaPicture& picture, std::string_view entry,
                             std::span<const std::uint8_t, 768> palette, const PictureOptions& options) {
  return import_picture(picture.rgba, picture.width, picture.height, entry, palette, options, picture.has_alpha);
}

// Tells whether a ready GIF could go into the entry unchanged. 13 bytes are the signature and
// screen descriptor, and the length test must come before the signature is compared. Unlike in
// PictureOptions, a `max_bytes` of 0 means no room here, not no limit.
bool gif_fits_entry(std::string_view entry, std::span<const std::uint8_t> gif, std::size_t max_bytes) {
  if (gif.size() < 13 || gif.size() > max_bytes ||
      (std::memcmp(gif.data(), "GIF87a", 6) != 0 && std::memcmp(gif.data(), "GIF89a", 6) != 0) ||
      !vips_ready())
    return false;
  VipsImage* loaded = vips_image_new_from_buffer(gif.data(), gif.size(), "", nullptr);
  if (loaded == nullptr) {
    vips_error_clear();
    return false;
  }
  VipsPtr hold(loaded);
  const PictureTarget t = picture_target(entry);
  const int w = loaded->Xsize, h = loaded->Ysize;
  switch (t.role) {
    case PictureRole::kForeground:
    // The rows below the window are optional, so both the shortened form that import_picture
    // writes and a full 640x480 picture pass.
    case PictureRole::kLightMap: return w == kScreenWidth && h >= kWindowRows;
    case PictureRole::kSheet: return w == t.width && h == t.height * t.frames;
    default: return w == t.width && h == t.height;
  }
}

std::vector<std::uint8_t> make_pack_palette(std::span<const RgbaPicture> pictures) {
  std::vector<std::uint8_t> palette(768, 0);
  Colours colours;
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, 256);
  liq_histogram* histogram = liq_histogram_create(attr);
  // Asks for black in the palette from the start, so that a place is reserved for it before the
  // pictures' colours compete.
  liq_histogram_add_fixed_color(histogram, liq_color{0, 0, 0, 255}, 0);
  std::vector<std::vector<std::uint8_t>> kept;  // libimagequant reads the pixels until the histogram is made
  for (const RgbaPicture& p : pictures) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(p.width) * p.height);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = p.rgba[i * 4 + 3] >= kOpaque;
    // Growing the outer vector moves the inner ones but leaves their pixel memory in place, so the
    // pointers already given to libimagequant stay good.
    kept.push_back(masked_pixels(p.rgba, mask));
    const int n = static_cast<int>(kept.back().size() / 4);
    // A wholly see-through picture has no colours to add.
    if (n == 0) continue;
    liq_image* image = liq_image_create_rgba(attr, kept.back().data(), n, 1, 0);
    if (image == nullptr) continue;
    liq_histogram_add_image(histogram, attr, image);
    liq_image_destroy(image);
  }
  liq_result* result = nullptr;
  if (liq_histogram_quantize(histogram, attr, &result) == LIQ_OK) {
    const liq_palette* p = liq_get_palette(result);
    for (unsigned i = 0; i < p->count; ++i) {
      const std::array<std::uint8_t, 3> c = {p->entries[i].r, p->entries[i].g, p->entries[i].b};
      // Entries that differ only in alpha become equal once alpha is dropped, so repeats are
      // skipped.
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    liq_result_destroy(result);
  }
  liq_histogram_destroy(histogram);
  liq_attr_destroy(attr);
  // Black first: colour 0 is the foreground's see-through colour.
  const std::array<std::uint8_t, 3> black = {0, 0, 0};
  // Black may sit anywhere in the result, or be missing. Removing it and inserting it at the front
  // covers both cases and leaves exactly one.
  colours.erase(std::remove(colours.begin(), colours.end(), black), colours.end());
  colours.insert(colours.begin(), black);
  // Fewer colours than entries: the rest greys not yet there, spread over
  // the ramp (37 is prime to 256, so the steps meet every grey once).
  for (int step = 1; colours.size() < 256 && step < 256; ++step) {
    // Runs 37, 74, 111 and on, wrapping at step 7 to 259 - 256 = 3, so even a few added greys
    // cover dark and light alike.
    const auto g = static_cast<std::uint8_t>((step * 37) % 256);
    const std::array<std::uint8_t, 3> grey = {g, g, g};
    if (std::find(colours.begin(), colours.end(), grey) == colours.end()) colours.push_back(grey);
  }
  // Only ever trims: black and the 255 other greys are enough to reach 256, but putting black in
  // front of 256 other colours would make 257, and the last is then dropped.
  colours.resize(256);
  for (int i = 0; i < 256; ++i) std::memcpy(&palette[static_cast<std::size_t>(i) * 3], colours[static_cast<std::size_t>(i)].data(), 3);
  return palette;
}
