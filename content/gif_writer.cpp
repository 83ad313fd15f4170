#include "gif_writer.h"

#include <array>
#include <cstddef>

namespace {

constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFree = kClearCode + 2;
constexpr int kMaxCodes = 4096;

struct BitWriter {
  std::vector<std::uint8_t> bytes;
  std::uint32_t accumulator = 0;
  int bits = 0;
};

void put_code(BitWriter& w, int code, int size) {
  w.accumulator |= static_cast<std::uint32_t>(code) << w.bits;
  w.bits += size;
  while (w.bits >= 8) {
    w.bytes.push_back(static_cast<std::uint8_t>(w.accumulator & 0xFF));
    w.accumulator >>= 8;
    w.bits -= 8;
  }
}

void flush_bits(BitWriter& w) {
  if (w.bits > 0) w.bytes.push_back(static_cast<std::uint8_t>(w.accumulator & 0xFF));
  w.accumulator = 0;
  w.bits = 0;
}

void put_u16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> gif_lzw_compress(std::span<const std::uint8_t> indices) {
  // The dictionary as a trie: child[code * 256 + byte] is the code of the
  // string `code` followed by `byte`, or 0 when there is none yet (0 is never
  // a valid child, since children start at kFirstFree).
  std::vector<std::uint16_t> child(static_cast<std::size_t>(kMaxCodes) * 256, 0);
  BitWriter w;
  int code_size = kMinCodeSize + 1;
  int next_code = kFirstFree;

  put_code(w, kClearCode, code_size);
  if (indices.empty()) {
    put_code(w, kEndCode, code_size);
    flush_bits(w);
    return w.bytes;
  }

  int current = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    int byte = indices[i];
    std::uint16_t& link = child[static_cast<std::size_t>(current) * 256 + byte];
    if (link != 0) {
      current = link;
      continue;
    }
    put_code(w, current, code_size);
    if (next_code < kMaxCodes) {
      link = static_cast<std::uint16_t>(next_code);
      // The decoder adds its entries one code later than we do, so it widens
      // its codes when it has assigned the code equal to 2^size; the first
      // wider code we write follows the output that assigned 2^size.
      if (next_code == (1 << code_size) && code_size < 12) ++code_size;
      ++next_code;
    } else {
      // Dictionary full: start afresh so that it follows the picture.
      put_code(w, kClearCode, code_size);
      std::fill(child.begin(), child.end(), 0);
      code_size = kMinCodeSize + 1;
      next_code = kFirstFree;
    }
    current = byte;
  }
  put_code(w, current, code_size);
  put_code(w, kEndCode, code_size);
  flush_bits(w);
  return w.bytes;
}

std::vector<std::uint8_t> gif_encode(const Canvas& picture, std::span<const std::uint8_t, kGifPaletteBytes> palette) {
  std::vector<std::uint8_t> out;
  for (char ch : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<std::uint8_t>(ch));
  put_u16(out, picture.width);
  put_u16(out, picture.height);
  out.push_back(0xF7);  // global table of 2^8 entries, 8-bit colour resolution
  out.push_back(0);     // background index
  out.push_back(0);     // aspect: none
  out.insert(out.end(), palette.begin(), palette.end());

  out.push_back(',');
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, picture.width);
  put_u16(out, picture.height);
  out.push_back(0);  // no local table, not interlaced

  out.push_back(kMinCodeSize);
  std::vector<std::uint8_t> data = gif_lzw_compress(picture.pixels);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);  // end of image data
  out.push_back(';');
  return out;
}
