// giflib in memory: encode test pictures with its EGif functions and decode
// files with DGifSlurp, to compare against.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using GifBytes = std::vector<std::uint8_t>;

// Gives tests a second GIF encoder and decoder to compare with, working in memory. giflib_encode
// takes a picture description and has giflib pass its output to a callback that appends to a
// vector; giflib_decode has giflib pull bytes through a callback that walks the caller's buffer,
// then copies the first image out. Both callbacks find their vector or reader through
// gif->UserData, so that object must stay alive until the giflib handle is closed. A failure shows
// as an empty vector from the encoder and as ok == false from the decoder.
struct GiflibPicture {
  int width = 0;
  int height = 0;
  int bits = 8;                  // global table of 2^bits colours
  int local_bits = 0;            // a local table of 2^local_bits colours, or none
  bool interlaced = false;
  int transparent = -1;          // graphic control extension when >= 0
  bool comment = false;
  bool application = false;
  bool version89 = true;
  std::vector<std::uint8_t> pixels;  // width * height, display order
};

struct GiflibDecoded {
  bool ok = false;
  int width = 0;
  int height = 0;
  int colour_count = 0;
  // -1 when the first image has no graphic control extension, or one without the transparency
  // flag.
  int transparent = -1;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> pixels;
};

inline int giflib_write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<GifBytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct GiflibReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// At the end of the buffer this copies what is left and returns the short count, which giflib
// treats as a read error. pos never passes size, so size - pos cannot wrap.
inline int giflib_read_from_memory(GifFileType* gif, GifByteType* to, int length) {
  auto* r = static_cast<GiflibReader*>(gif->UserData);
  std::size_t n = std::min(static_cast<std::size_t>(length), r->size - r->pos);
  std::memcpy(to, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// A colour map of 2^bits entries whose colours depend on `seed`.
inline ColorMapObject* giflib_map(int bits, int seed) {
  const int count = 1 << bits;
  std::vector<GifColorType> colours(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    colours[static_cast<std::size_t>(i)].Red = static_cast<GifByteType>(i * 5 + seed);
    colours[static_cast<std::size_t>(i)].Green = static_cast<GifByteType>(255 - i * 3 + seed * 7);
    colours[static_cast<std::size_t>(i)].Blue = static_cast<GifByteType>(i * i + seed * 13);
  }
  // giflib copies the colours into the new map, so the local vector may go. The map belongs to the
  // caller, who frees it with GifFreeMapObject.
  return GifMakeMapObject(count, colours.data());
}

// Writes `p` with giflib; empty on failure.
inline GifBytes giflib_encode(const GiflibPicture& p) {
  GifBytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, giflib_write_to_vector, &error);
  if (gif == nullptr) return {};
  // Must come before EGifPutScreenDesc, which writes the signature.
  EGifSetGifVersion(gif, p.version89);
  ColorMapObject* global = giflib_map(p.bits, 1);
  ColorMapObject* local = p.local_bits > 0 ? giflib_map(p.local_bits, 2) : nullptr;
  bool ok = EGifPutScreenDesc(gif, p.width, p.height, p.bits, 0, global) == GIF_OK;
  if (ok && p.comment) ok = EGifPutComment(gif, "made by the test, with a comment") == GIF_OK;
  if (ok && p.application) {
    const GifByteType loop[3] = {1, 0, 0};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  if (ok && p.transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 4;
    gcb.TransparentColor = p.transparent;
    GifByteType block[4];
    EGifGCBToExtension(&gcb, block);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
  }
  if (ok) ok = EGifPutImageDesc(gif, 0, 0, p.width, p.height, p.interlaced, local) == GIF_OK;
  // giflib writes rows in the order given: an interlaced file wants them by pass.
  std::vector<int> rows;
  if (p.interlaced) {
    // For height 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < p.height; y += step[pass]) rows.push_back(y);
  } else {
    for (int y = 0; y < p.height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(p.width));
  for (int y : rows) {
    if (!ok) break;
    // EGifPutLine takes a writable row and may mask its values, so it gets a copy and the const
    // picture stays as it was.
    std::memcpy(line.data(), p.pixels.data() + static_cast<std::size_t>(y) * p.width, line.size());
    ok = EGifPutLine(gif, line.data(), p.width) == GIF_OK;
  }
  // Closing writes the trailer, so `out` is complete only after this. It also runs after a failed
  // step, to release the handle.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(global);
  if (local != nullptr) GifFreeMapObject(local);
  return ok ? out : GifBytes{};
}

// Decodes the first image of `file` with DGifSlurp.
inline GiflibDecoded giflib_decode(const std::uint8_t* data, std::size_t size) {
  GiflibDecoded d;
  GiflibReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, giflib_read_from_memory, &error);
  if (gif == nullptr) return d;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    // A local table replaces the global one for its image; with neither, the palette stays empty
    // and colour_count 0.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    d.width = image.ImageDesc.Width;
    d.height = image.ImageDesc.Height;
    // A copy, since RasterBits is freed with the handle in DGifCloseFile.
    d.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(d.width) * d.height);
    if (map != nullptr) {
      d.colour_count = map->ColorCount;
      for (int i = 0; i < map->ColorCount; ++i) {
        d.palette.push_back(map->Colors[i].Red);
        d.palette.push_back(map->Colors[i].Green);
        d.palette.push_back(map->Colors[i].Blue);
      }
    }
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) d.transparent = gcb.TransparentColor;
    d.ok = true;
  }
  DGifCloseFile(gif, &error);
  return d;
}
