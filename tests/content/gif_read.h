// Decoding GIF files from memory with giflib, for checking what the
// generator writes against an independent reader.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// Turns a GIF held in memory into colour indices and RGB triples. giflib_decode passes a
// GiflibSource to giflib as user data, and giflib pulls the bytes through giflib_read, which moves
// the cursor on. Only the first image is kept, and ok turns true last, once size, pixels and
// palette are filled.
struct GiflibPicture {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;  // colour count * 3
};

struct GiflibSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

inline int giflib_read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GiflibSource*>(gif->UserData);
  std::size_t left = src->bytes.size() - src->at;
  // Capped so the cursor cannot pass the end: with 10 bytes left and n = 16, it copies and returns
  // 10.
  std::size_t take = std::min<std::size_t>(left, static_cast<std::size_t>(n));
  std::memcpy(out, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

inline GiflibPicture giflib_decode(std::span<const std::uint8_t> bytes) {
  GiflibPicture pic;
  GiflibSource src{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, giflib_read, &error);
  if (gif == nullptr) return pic;
  // The palette comes from the global table, so a file with only local ones is refused.
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr) {
    const SavedImage& image = gif->SavedImages[0];
    pic.width = image.ImageDesc.Width;
    pic.height = image.ImageDesc.Height;
    pic.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(pic.width) * pic.height);
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      pic.palette.push_back(gif->SColorMap->Colors[i].Red);
      pic.palette.push_back(gif->SColorMap->Colors[i].Green);
      pic.palette.push_back(gif->SColorMap->Colors[i].Blue);
    }
    pic.ok = true;
  }
  DGifCloseFile(gif, &error);
  return pic;
}
