// Stand-in at the importer's picture seam (texture_to_entry), until the
// picture converter joins: it does the least that keeps a scene playable.
#include <algorithm>
#include <cmath>
#include <array>
#include <unordered_map>

#include "tulm-pack/scene_import.h"

namespace {

// A GIF89a of one 256x256 image in `palette`, LZW coded (codes up to 12
// bits, a clear code when the table is full).
std::vector<std::uint8_t> gif_of(const std::vector<std::uint8_t>& pixels, int side,
                                 const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(side), u16(side);
  // 0xF7 announces a global table of 256 colours, so exactly 768 palette bytes must follow;
  // texture_to_entry checks that size before it calls.
  out.insert(out.end(), {0xF7, 0, 0});
  out.insert(out.end(), palette.begin(), palette.end());
  out.push_back(',');
  u16(0), u16(0), u16(side), u16(side);
  out.push_back(0);
  out.push_back(8);  // minimum code size
  std::vector<std::uint8_t> codes;
  std::uint32_t bits = 0;
  int count = 0, width = 9;
  // Packs codes lowest bit first and keeps the unfinished byte in bits. The clear code 256 at 9
  // bits gives the byte 0 and leaves one bit, 1; a code 5 after it makes 5 * 2 + 1 = 11, the next
  // byte, with two bits left over. At most 7 bits wait, so a 12-bit code fits easily.
  auto put = [&](int code) {
    bits |= static_cast<std::uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      codes.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  constexpr int kClear = 256, kEnd = 257;
  std::unordered_map<std::uint32_t, int> table;
  int next = kEnd + 1;
  put(kClear);
  int prefix = pixels.empty() ? -1 : pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    // A prefix code stays below 4096, so shifted past the 8-bit pixel it gives each pair its own
    // key.
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | pixels[i];
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    // Codes end at 4095. The clear code still goes out at the full 12 bits; only then does the
    // table start over at 258 with 9-bit codes, as the reader's does.
    if (next == 4096) {
      put(kClear);
      table.clear();
      next = kEnd + 1;
      width = 9;
    } else {
      table.emplace(key, next);
      // The reader adds its entries one code later, so the width grows once code 512 itself is
      // entered, not at 511; the same holds at 1024 and 2048.
      if (next == (1 << width) && width < 12) ++width;
      ++next;
    }
    prefix = pixels[i];
  }
  if (prefix >= 0) put(prefix);
  put(kEnd);
  if (count > 0) codes.push_back(static_cast<std::uint8_t>(bits));
  // Image data goes in blocks of at most 255 bytes, each led by its length: 600 bytes make 255,
  // 255 and 90. The zero length after the loop closes them.
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

}  // namespace

bool texture_to_entry(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& entry_name,
                      const std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& gif_bytes,
                      std::string& message) {
  constexpr int kSide = 256;
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    message = "the picture holds no pixels";
    return false;
  }
  if (palette.size() != 768) {
    message = "no palette to draw " + entry_name + " in";
    return false;
  }
  // Resampled whole to 256x256 (a box filter over each pixel's footprint),
  // then each pixel the palette's nearest colour.
  std::vector<std::uint8_t> picture(kSide * kSide);
  // Remembers the palette index for each averaged colour, so the search over 256 entries runs once
  // per distinct colour.
  std::unordered_map<std::uint32_t, std::uint8_t> nearest;
  for (int y = 0; y < kSide; ++y) {
    // The source rows that row y covers: at height 1024, row 1 takes rows 4 to 7. At height 100,
    // row 1 would get 0 to 0, an empty span, so max keeps one row and n below is never 0.
    const int y0 = y * height / kSide, y1 = std::max(y0 + 1, (y + 1) * height / kSide);
    for (int x = 0; x < kSide; ++x) {
      const int x0 = x * width / kSide, x1 = std::max(x0 + 1, (x + 1) * width / kSide);
      long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int k = 0; k < 3; ++k) sum[k] += rgba[(static_cast<std::size_t>(sy) * width + sx) * 4 + k];
      const long n = static_cast<long>(y1 - y0) * (x1 - x0);
      const int r = static_cast<int>(sum[0] / n), g = static_cast<int>(sum[1] / n), b = static_cast<int>(sum[2] / n);
      const std::uint32_t key = (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
      auto [it, added] = nearest.try_emplace(key, 0);
      if (added) {
        long best = -1;
        for (int i = 0; i < 256; ++i) {
          const long dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
          const long d = dr * dr + dg * dg + db * db;
          // The strict test leaves a tie to the lower index.
          if (best < 0 || d < best) {
            best = d;
            it->second = static_cast<std::uint8_t>(i);
          }
        }
      }
      picture[static_cast<std::size_t>(y) * kSide + x] = it->second;
    }
  }
  gif_bytes = gif_of(picture, kSide, palette);
  message = std::to_string(width) + "x" + std::to_string(height) + " resampled to 256x256 in the pack's palette, " +
            std::to_string(gif_bytes.size()) + " bytes";
  return true;
}
