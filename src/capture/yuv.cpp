#include "capture/yuv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Y, Cb and Cr of each palette entry.
struct YuvPalette {
  std::array<std::uint8_t, 256> y, cb, cr;
};

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

YuvPalette yuv_palette(std::span<const std::uint8_t, 768> palette, bool hd) {
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  YuvPalette t;
  for (int i = 0; i < 256; ++i) {
    const double r = palette[3 * i] / 255.0, g = palette[3 * i + 1] / 255.0, b = palette[3 * i + 2] / 255.0;
    const double luma = kr * r + kg * g + kb * b;
    t.y[i] = clamp_byte(16.0 + 219.0 * luma);
    t.cb[i] = clamp_byte(128.0 + 224.0 * (b - luma) / (2.0 * (1.0 - kb)));
    t.cr[i] = clamp_byte(128.0 + 224.0 * (r - luma) / (2.0 * (1.0 - kr)));
  }
  return t;
}

// The rounded mean of four chroma values.
std::uint8_t mean4(int a, int b, int c, int d) { return static_cast<std::uint8_t>((a + b + c + d + 2) >> 2); }

}  // namespace

std::size_t yuv420_size(int width, int height) {
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return luma + 2 * (luma / 4);
}

void yuv420_from_picture(std::span<const std::uint8_t> pixels, int width, int height,
                         std::span<const std::uint8_t, 768> palette, int scale, std::vector<std::uint8_t>& out) {
  const int out_width = width * scale, out_height = height * scale;
  const YuvPalette t = yuv_palette(palette, out_height >= kYuvHdRows);
  const std::size_t luma_size = static_cast<std::size_t>(out_width) * out_height;
  out.resize(yuv420_size(out_width, out_height));
  std::uint8_t* luma = out.data();
  std::uint8_t* cb = out.data() + luma_size;
  std::uint8_t* cr = cb + luma_size / 4;
  const int chroma_width = out_width / 2;
  const std::uint8_t* source = pixels.data();
  if (scale == 1) {
    // The common case, without the column walk.
    for (std::size_t i = 0; i < luma_size; ++i) luma[i] = t.y[source[i]];
    for (int cy = 0; cy < out_height / 2; ++cy) {
      const std::uint8_t* top = source + static_cast<std::size_t>(2 * cy) * width;
      const std::uint8_t* bottom = top + width;
      for (int cx = 0; cx < chroma_width; ++cx) {
        const int a = top[2 * cx], b = top[2 * cx + 1], c = bottom[2 * cx], d = bottom[2 * cx + 1];
        cb[cx] = mean4(t.cb[a], t.cb[b], t.cb[c], t.cb[d]);
        cr[cx] = mean4(t.cr[a], t.cr[b], t.cr[c], t.cr[d]);
      }
      cb += chroma_width;
      cr += chroma_width;
    }
    return;
  }
  // Luma: the first of each `scale` rows is made from its source row, every
  // source pixel `scale` times; the others are copies of it.
  for (int y = 0; y < out_height; ++y) {
    std::uint8_t* row = luma + static_cast<std::size_t>(y) * out_width;
    if (y % scale != 0) {
      std::memcpy(row, row - out_width, static_cast<std::size_t>(out_width));
      continue;
    }
    const std::uint8_t* in = source + static_cast<std::size_t>(y / scale) * width;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = t.y[in[x]];
      for (int k = 0; k < scale; ++k) *row++ = v;
    }
  }
  // Chroma: sample (cx, cy) covers output columns 2cx, 2cx + 1 and rows 2cy,
  // 2cy + 1, whose source columns and rows are those divided by `scale`. The
  // columns are walked as 2cx = q * scale + r, so no division is needed per
  // sample.
  for (int cy = 0; cy < out_height / 2; ++cy) {
    const std::uint8_t* top = source + static_cast<std::size_t>(2 * cy / scale) * width;
    const std::uint8_t* bottom = source + static_cast<std::size_t>((2 * cy + 1) / scale) * width;
    int q = 0, r = 0;
    for (int cx = 0; cx < chroma_width; ++cx) {
      const int x0 = q, x1 = r + 1 < scale ? q : q + 1;
      const int a = top[x0], b = top[x1], c = bottom[x0], d = bottom[x1];
      cb[cx] = mean4(t.cb[a], t.cb[b], t.cb[c], t.cb[d]);
      cr[cx] = mean4(t.cr[a], t.cr[b], t.cr[c], t.cr[d]);
      r += 2;
      while (r >= scale) {
        r -= scale;
        ++q;
      }
    }
    cb += chroma_width;
    cr += chroma_width;
  }
}
